// The journal's lines: a record's kind and its fields, separated by tabs (a tab, line end or
// backslash in a field is escaped), and a last field ";" that shows the line is whole. A line cut
// short by a kill is the journal's last and stands for a change that was never begun.
#include "machine/journal_format.h"

#include <exception>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_names.h"
#include "platform/textfile.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

constexpr char kHeader[] = "Kestrun journal";
constexpr char kEnd[] = ";";
constexpr size_t kLastRoot = static_cast<size_t>(platform::RegRoot::DynData);

std::string Escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += Escaped(field) + "\t";
  return line + kEnd + "\r\n";
}

std::string Hex(const std::string& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a hex field; none when it is not one.
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// A decimal number up to `limit`; none for anything else.
std::optional<uint32_t> Number(const std::string& field, uint64_t limit) {
  if (field.empty() || field.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return static_cast<uint32_t>(value);
}

const RecordKindInfo* KindOf(const std::string& word) {
  for (const RecordKindInfo& info : kRecordKinds) {
    if (word == info.word) return &info;
  }
  return nullptr;
}

// A kept-aside name is one the recorder gives: in the target's folder, the target's name after
// a dot, then the temporary-file mark.
bool IsKeptAsideOf(const std::string& aside, const std::string& target) {
  const std::string name = platform::FileNamePart(aside);
  // Built step by step: the one-expression form trips a false restrict warning of mingw g++ 12
  // at -O3.
  std::string expected = ".";
  expected += platform::FileNamePart(target);
  expected += ".kestrun-";
  return EqualsNoCase(platform::FolderPart(aside), platform::FolderPart(target)) &&
         !platform::FileNamePart(target).empty() && platform::TemporaryOwner(name) != 0 &&
         EqualsNoCase(std::string_view(name).substr(0, expected.size()), expected);
}

bool ReadValueFields(const std::vector<std::string>& f, size_t at, RecordValue& value) {
  value.name = f[at];
  if (f[at + 1] != "1" && f[at + 1] != "0") return false;
  value.present = f[at + 1] == "1";
  const auto type = Number(f[at + 2], UINT32_MAX);
  const auto data = FromHex(f[at + 3]);
  if (!type || !data) return false;
  value.type = *type;
  value.data = *data;
  return true;
}

// The record of a whole line's fields (the closing ";" taken off); none when a field is not
// sound.
std::optional<JournalRecord> ParseRecord(const std::vector<std::string>& f) {
  const RecordKindInfo* info = KindOf(f[0]);
  if (info == nullptr) return std::nullopt;
  const size_t count = f.size() - 1;
  if (info->fields != 0 ? count != info->fields : count < 2 || (count - 2) % 4 != 0)
    return std::nullopt;
  JournalRecord record;
  record.kind = info->kind;
  switch (record.kind) {
    case RecordKind::Attributes: {
      const auto attributes = Number(f[2], UINT32_MAX);
      if (!attributes || f[1].empty()) return std::nullopt;
      record.path = f[1];
      record.attributes = *attributes;
      return record;
    }
    case RecordKind::Copy:
    case RecordKind::Delete:
    case RecordKind::SavedFile:
      record.path = f[1];
      record.other = f[2];
      if (record.path.empty()) return std::nullopt;
      if (record.kind == RecordKind::Delete && record.other.empty()) return std::nullopt;
      if (!record.other.empty() && !IsKeptAsideOf(record.other, record.path)) return std::nullopt;
      return record;
    case RecordKind::MadeFolder:
    case RecordKind::RemovedFolder:
    case RecordKind::Restart:
    case RecordKind::Unqueued:
      record.path = f[1];
      if (record.kind == RecordKind::Restart || record.kind == RecordKind::Unqueued)
        record.other = f[2];
      if (record.path.empty()) return std::nullopt;
      return record;
    case RecordKind::AddedKey:
    case RecordKind::RemovedKey:
    case RecordKind::Value: {
      const auto root = Number(f[1], kLastRoot);
      if (!root || f[2].empty()) return std::nullopt;
      record.root = static_cast<platform::RegRoot>(*root);
      record.path = f[2];
      if (record.kind == RecordKind::Value) {
        record.values.emplace_back();
        if (!ReadValueFields(f, 3, record.values.back())) return std::nullopt;
      } else if (record.kind == RecordKind::RemovedKey) {
        for (size_t at = 3; at + 3 < f.size(); at += 4) {
          record.values.emplace_back();
          if (!ReadValueFields(f, at, record.values.back()) || !record.values.back().present) {
            return std::nullopt;
          }
        }
      }
      return record;
    }
  }
  return std::nullopt;
}

std::string RootField(platform::RegRoot root) { return std::to_string(static_cast<int>(root)); }

void AddValueFields(std::vector<std::string>& fields, const RecordValue& value) {
  fields.insert(fields.end(), {value.name, value.present ? "1" : "0", std::to_string(value.type),
                               Hex(value.data)});
}

bool Whole(const std::vector<std::string>& fields) {
  return fields.size() >= 2 && fields.back() == kEnd;
}

}  // namespace

const char* RecordWord(RecordKind kind) {
  for (const RecordKindInfo& info : kRecordKinds) {
    if (info.kind == kind) return info.word;
  }
  return "";
}

std::string JournalHeaderLine() { return Line({kHeader, "1", KESTRUN_VERSION}); }

std::string RecordLine(const JournalRecord& record) {
  std::vector<std::string> fields{RecordWord(record.kind)};
  switch (record.kind) {
    case RecordKind::Attributes:
      fields.insert(fields.end(), {record.path, std::to_string(record.attributes)});
      break;
    case RecordKind::Copy:
    case RecordKind::Delete:
    case RecordKind::SavedFile:
    case RecordKind::Restart:
    case RecordKind::Unqueued: fields.insert(fields.end(), {record.path, record.other}); break;
    case RecordKind::MadeFolder:
    case RecordKind::RemovedFolder: fields.push_back(record.path); break;
    case RecordKind::AddedKey:
    case RecordKind::RemovedKey:
    case RecordKind::Value:
      fields.insert(fields.end(), {RootField(record.root), record.path});
      for (const RecordValue& value : record.values) AddValueFields(fields, value);
      break;
  }
  return Line(fields);
}

JournalText ReadJournal(const std::string& path) {
  JournalText journal;
  uint32_t attributes = 0;
  if (platform::QueryAttributes(path, attributes) != 0) return journal;
  journal.state = JournalText::State::Refused;
  platform::TextFile file;
  if (file.Open(path) != 0) return journal;
  std::vector<std::string> lines;
  try {
    for (std::string line; file.ReadLine(line);) lines.push_back(line);
  } catch (const std::exception&) {
    return journal;
  }
  // A run killed while it made the journal left it empty or its first line cut short; one
  // killed before its first change left the header alone. Neither changed anything.
  const bool headerWhole = !lines.empty() && Whole(Fields(lines[0]));
  const bool anyRecord = lines.size() > 2 || (lines.size() == 2 && Whole(Fields(lines[1])));
  if (!headerWhole ? lines.size() <= 1 : !anyRecord) {
    journal.state = JournalText::State::NeverBegan;
    return journal;
  }
  const std::vector<std::string> header = Fields(lines[0]);
  if (header.size() != 4 || header[0] != kHeader || header[2] != KESTRUN_VERSION ||
      header[3] != kEnd) {
    journal.problem = lines[0];
    return journal;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    if (!Whole(f)) {
      if (i + 1 == lines.size()) break;  // cut short by a kill: never begun
      journal.problem = lines[i];
      return journal;
    }
    f.pop_back();
    auto record = ParseRecord(f);
    if (!record) {
      journal.problem = lines[i];
      return journal;
    }
    journal.records.push_back(std::move(*record));
  }
  journal.state = JournalText::State::Readable;
  return journal;
}

}  // namespace kestrun
