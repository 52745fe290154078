// Ini files with the rules of the Windows private-profile functions: what the read functions
// return and how a write changes the text.
#include <algorithm>
#include <cstring>

#include "util/text_utils.h"
#include "ini_file.h"

namespace platform {
namespace {

// GetPrivateProfileSectionA is not documented on comments, blank lines and blanks around "=";
// Wine leaves comments and blank lines out and gives "k = v" as "k=v", and so does this
// backend. Set to true to give every non-blank line of the section exactly as written instead.
constexpr bool kSectionLinesAsWritten = false;

// Windows keeps the length of a single value in 16 bits: a value of 65,536 characters reads as
// empty, one of 65,537 as its first character.
constexpr size_t kValueLengthModulus = 65536;

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Sets the kind and the name and value positions of a line from its text.
void Classify(IniLine& line) {
  static_cast<IniLineParts&>(line) =
      ClassifyIniLine(std::string_view(line.raw).substr(0, line.end));
}

IniLine MakeLine(std::string raw, size_t end) {
  IniLine line;
  line.raw = std::move(raw);
  line.end = end;
  Classify(line);
  return line;
}

std::string NameOf(const IniLine& line) {
  return line.raw.substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

std::string_view NameView(const IniLine& line) {
  return std::string_view(line.raw).substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

bool HasLineEnd(const IniLine& line) { return line.end < line.raw.size(); }

}  // namespace

IniFile::IniFile(const std::string& text) { Parse(text); }

void IniFile::Parse(const std::string& text) {
  sections_.assign(1, IniSection{});
  sectionIndex_.Clear();
  const size_t size = text.size();
  // The lines of each section are counted first, so that each gets its room at once.
  std::vector<size_t> counts(1, 0);
  for (size_t pos = 0, end = 0, next = 0; pos < size; pos = next) {
    IniLineBounds(text, pos, end, next);
    if (IsIniHeader(std::string_view(text).substr(pos, end - pos))) {
      counts.push_back(0);
    } else {
      ++counts.back();
    }
  }
  sections_.reserve(counts.size());
  sections_.front().lines.reserve(counts.front());
  sectionIndex_.Reserve(counts.size() - 1);
  for (size_t pos = 0, end = 0, next = 0; pos < size; pos = next) {
    IniLineBounds(text, pos, end, next);
    const size_t before = sections_.size();
    AddLine(MakeLine(text.substr(pos, next - pos), end - pos));
    // A header began a section: the count says how many lines follow it.
    if (sections_.size() != before) {
      sections_.back().lines.reserve(counts[before]);
      sections_.back().keys.Reserve(counts[before]);
    }
  }
}

void IniFile::AddLine(IniLine line) {
  if (line.kind == IniLine::kHeader) {
    sectionIndex_.Add(NameIndex::Hash(NameView(line)), sections_.size());
    sections_.push_back(IniSection{});
    sections_.back().header = std::move(line);
    return;
  }
  IniSection& current = sections_.back();
  // Entries before the first header belong to no section.
  if (line.kind == IniLine::kEntry && sections_.size() > 1) {
    current.keys.Add(NameIndex::Hash(NameView(line)), current.lines.size());
  }
  current.lines.push_back(std::move(line));
}

std::string IniFile::Text() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const IniSection& section = sections_[i];
    if (i > 0 && !section.header.removed) out += section.header.raw;
    for (const IniLine& line : section.lines) {
      if (!line.removed) out += line.raw;
    }
  }
  return out;
}

std::optional<size_t> IniFile::FindSectionIndex(const std::string& section) const {
  return sectionIndex_.Find(NameIndex::Hash(section), [&](size_t at) {
    return kestrun::EqualsNoCase(NameView(sections_[at].header), section);
  });
}

const IniSection* IniFile::FindSection(const std::string& section) const {
  const auto at = FindSectionIndex(section);
  return at ? &sections_[*at] : nullptr;
}

std::optional<size_t> IniFile::FindEntryLine(const IniSection& section,
                                             const std::string& key) const {
  return section.keys.Find(NameIndex::Hash(key), [&](size_t at) {
    return kestrun::EqualsNoCase(NameView(section.lines[at]), key);
  });
}

const IniLine* IniFile::FindEntry(const IniSection& section, const std::string& key) const {
  const auto at = FindEntryLine(section, key);
  return at ? &section.lines[*at] : nullptr;
}

std::string IniFile::Value(const std::string& section, const std::string& key,
                           size_t bufferSize) const {
  const IniSection* found = FindSection(section);
  const IniLine* line = found != nullptr ? FindEntry(*found, key) : nullptr;
  if (line == nullptr || bufferSize == 0) return std::string();
  std::string value = line->raw.substr(line->valueBegin, line->valueEnd - line->valueBegin);
  value = std::string(UnquotedIniValue(value));
  value.resize(value.size() % kValueLengthModulus);
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

std::string IniFile::KeyNames(const std::string& section, size_t bufferSize) const {
  const IniSection* found = FindSection(section);
  if (found == nullptr) return std::string();
  std::string list;
  for (const IniLine& line : found->lines) {
    // An empty key name would end the list for every reader of it; it is left out.
    if (line.removed || line.kind != IniLine::kEntry || line.nameBegin == line.nameEnd) continue;
    list.append(line.raw, line.nameBegin, line.nameEnd - line.nameBegin);
    list += '\0';
  }
  return CutProfileList(std::move(list), bufferSize);
}

bool IniFile::SectionLine(const IniLine& line, std::string& out) const {
  if (line.removed || line.kind == IniLine::kBlank) return false;
  if (kSectionLinesAsWritten) {
    out.append(line.raw, 0, line.end);
    return true;
  }
  switch (line.kind) {
    case IniLine::kEntry:
      out += NameOf(line) + '=' + line.raw.substr(line.valueBegin, line.valueEnd - line.valueBegin);
      return true;
    case IniLine::kText: out += NameOf(line); return true;
    default: return false;
  }
}

std::string IniFile::SectionLines(const std::string& section, size_t bufferSize) const {
  const IniSection* found = FindSection(section);
  if (found == nullptr) return std::string();
  std::string list;
  for (const IniLine& line : found->lines) {
    if (SectionLine(line, list)) list += '\0';
    // Nothing past the buffer can be returned; stop copying once it is full.
    if (list.size() >= bufferSize) break;
  }
  return CutProfileList(std::move(list), bufferSize);
}

bool IniFile::RemoveSection(size_t index) {
  // The header and the section's entries go; its comments and blank lines stay.
  IniSection& section = sections_[index];
  section.removed = true;
  section.header.removed = true;
  for (IniLine& line : section.lines) {
    if (line.kind == IniLine::kEntry || line.kind == IniLine::kText) line.removed = true;
  }
  section.keys.Clear();
  sectionIndex_.Remove(NameIndex::Hash(NameView(section.header)), index);
  return true;
}

bool IniFile::SetValue(IniSection& section, const std::string& key, const std::string& value) {
  if (const auto at = FindEntryLine(section, key)) {
    // The key's spelling, the "=" and the blanks after it stay; the old value and the blanks
    // after it give way to the new value.
    IniLine& line = section.lines[*at];
    std::string raw = line.raw.substr(0, line.valueBegin) + value + line.raw.substr(line.end);
    if (raw == line.raw) return false;
    const size_t end = line.valueBegin + value.size();
    line = MakeLine(std::move(raw), end);
    return true;
  }
  // A new key follows the section's last entry, so comments and blank lines at the end of the
  // section stay after it; a section without entries gets it right after the header. Only
  // comments and blank lines follow the new line, so no entry moves.
  size_t at = section.lines.size();
  while (at > 0) {
    const IniLine& line = section.lines[at - 1];
    if (!line.removed && (line.kind == IniLine::kEntry || line.kind == IniLine::kText)) break;
    --at;
  }
  IniLine& before = at > 0 ? section.lines[at - 1] : section.header;
  if (!HasLineEnd(before)) before.raw += "\r\n";
  const std::string raw = key + '=' + value + "\r\n";
  IniLine line = MakeLine(raw, raw.size() - 2);
  // Only comments, blank lines and removed entries follow the new line, none of them in the
  // index, so no position in it moves.
  if (line.kind == IniLine::kEntry) section.keys.Add(NameIndex::Hash(NameView(line)), at);
  section.lines.insert(section.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  return true;
}

void IniFile::AddSection(const std::string& section, const std::string& key,
                         const std::string& value) {
  // A new section goes at the end of the file, after a line end of its own if the last line
  // has none.
  for (size_t i = sections_.size(); i-- > 0;) {
    IniSection& last = sections_[i];
    IniLine* line = nullptr;
    for (size_t j = last.lines.size(); j-- > 0 && line == nullptr;) {
      if (!last.lines[j].removed) line = &last.lines[j];
    }
    if (line == nullptr && i > 0 && !last.header.removed) line = &last.header;
    if (line == nullptr) continue;
    if (!HasLineEnd(*line)) line->raw += "\r\n";
    break;
  }
  const std::string header = '[' + section + "]\r\n";
  AddLine(MakeLine(header, header.size() - 2));
  const std::string entry = key + '=' + value + "\r\n";
  AddLine(MakeLine(entry, entry.size() - 2));
}

bool IniFile::Write(const std::string& section, const std::optional<std::string>& key,
                    const std::optional<std::string>& value) {
  const auto sectionAt = FindSectionIndex(section);
  IniSection* found = sectionAt ? &sections_[*sectionAt] : nullptr;
  if (!key) return found != nullptr && RemoveSection(*sectionAt);
  if (!value) {
    if (found == nullptr) return false;
    const auto entry = FindEntryLine(*found, *key);
    if (!entry) return false;
    found->lines[*entry].removed = true;
    found->keys.Remove(NameIndex::Hash(*key), *entry);
    return true;
  }
  bool changed = true;
  if (found != nullptr) {
    changed = SetValue(*found, *key, *value);
  } else {
    AddSection(section, *key, *value);
  }
  // Text with line breaks makes lines of its own, and a new line may not read as the entry it
  // was written as: the file is then read again from its text.
  const size_t keyStart = key->find_first_not_of(" \t\v");
  const bool keyReadsAsHeader = keyStart != std::string::npos && (*key)[keyStart] == '[';
  if (changed &&
      (keyReadsAsHeader || HasLineBreak(section) || HasLineBreak(*key) || HasLineBreak(*value))) {
    Parse(Text());
  }
  return changed;
}

std::string IniFile::Written(const std::string& section, const std::optional<std::string>& key,
                             const std::optional<std::string>& value) const {
  IniFile copy(*this);
  copy.Write(section, key, value);
  return copy.Text();
}

std::string CutProfileList(std::string list, size_t bufferSize) {
  if (list.size() + 2 <= bufferSize) return list;
  list.resize(bufferSize < 2 ? 0 : bufferSize - 2);
  if (!list.empty() && list.back() != '\0') list += '\0';
  return list;
}

}  // namespace platform
