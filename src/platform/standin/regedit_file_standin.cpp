// The Linux registry's file form: REGEDIT4 text read into the in-memory hive and written back.
#include <cstdio>

#include "util/errors.h"
#include "util/text_utils.h"
#include "regedit_file_standin.h"

namespace platform {
namespace {

// Index i of this table names hive root i: Parser::Header and PosixFormatRegedit pair hive[i] with
// kRootNames[i], and PosixRootName indexes it by the RegRoot value.
constexpr const char* kRootNames[] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

// Hex data is wrapped the way the registry editor wraps it, so that long values stay readable.
constexpr size_t kHexLineWidth = 76;

// Wraps the text in quotes and escapes only backslash, quote, CR and LF, the four escapes
// Parser::Quoted reads back; for example a"b becomes "a\"b".
std::string Escaped(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// A REG_SZ is written as text when that gives back exactly its bytes: one terminating zero and
// no other zero byte. Anything else is written as hex(1) so that no byte is lost.
bool PlainString(const PosixRegValue& value) {
  // For example, data "ab\0" is written as "ab", while "a\0b\0" fails the check because its first
  // zero is at index 1, not 3. Empty data also fails and goes to hex.
  return value.type == kRegSz && !value.data.empty() && value.data.back() == '\0' &&
         value.data.find('\0') == value.data.size() - 1;
}

// Appends the bytes as hex pairs; `column` is where the line stands so far.
void AppendHex(std::string& out, const std::string& data, size_t column) {
  // After each comma, once the line reaches 76 characters it ends with a backslash and continues
  // with a two-space indent, so the column restarts at 2. The last byte gets no comma and never
  // breaks the line, so no line ends with a dangling continuation mark.
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    column += 2;
    if (i + 1 == data.size()) break;
    out += ',';
    ++column;
    if (column >= kHexLineWidth) {
      out += "\\\n  ";
      column = 2;
    }
  }
}

// lineStart lets AppendHex count the name, '=' and type prefix already written on this line toward
// the wrap width.
void AppendValue(std::string& out, const PosixRegValue& value) {
  const size_t lineStart = out.size();
  out += value.name.empty() ? std::string("@") : Escaped(value.name);
  out += '=';
  if (PlainString(value)) {
    out += Escaped(value.data.substr(0, value.data.size() - 1));
  } else if (value.type == kRegDword && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
    out += text;
  } else {
    if (value.type == kRegBinary) {
      out += "hex:";
    } else {
      char text[24];
      std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
      out += text;
    }
    // The column passed is the length of this line so far, so wrapping accounts for a long value
    // name.
    AppendHex(out, value.data, out.size() - lineStart);
  }
  out += '\n';
}

// Writes depth-first: header, values, a blank line, then each subkey under its backslash-joined
// path. A key with no values still gets a header, so empty subkeys survive a round trip.
void AppendKey(std::string& out, const PosixRegNode& node, const std::string& path) {
  out += '[' + path + "]\n";
  for (const auto& value : node.values) AppendValue(out, value);
  out += '\n';
  for (const auto& sub : node.subkeys) AppendKey(out, *sub, path + '\\' + sub->name);
}

// Reads one REGEDIT4 text, line by line, into the hive.
class Parser {
 public:
  Parser(const std::string& text, const std::string& fileName, PosixRegHive& hive)
      : text_(text), fileName_(fileName), hive_(hive) {}

  // Leading blanks are allowed on every line. Blank lines and lines whose first non-blank is ';'
  // are skipped, and the first line only needs to read REGEDIT4 once trailing blanks are removed.
  void Run() {
    std::string line;
    if (!NextLine(line) || TrimmedRight(line) != "REGEDIT4")
      Fail("it does not begin with REGEDIT4");
    while (NextLine(line)) {
      size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos || line[at] == ';') continue;
      if (line[at] == '[') {
        Header(TrimmedRight(line).substr(at));
      } else if (line[at] == '"' || line[at] == '@') {
        Value(line, at);
      } else {
        Fail("a line must be a [key], a \"name\"=data or @=data line");
      }
    }
  }

 private:
  // lineNumber_ is the line NextLine returned last, so an error inside continued hex data reports
  // the continuation line.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw util::RunError("The registry file " + fileName_ + " is damaged (line " +
                         std::to_string(lineNumber_) + ": " + reason + ").");
  }

  static std::string TrimmedRight(const std::string& line) {
    const size_t end = line.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
  }

  // Accepts LF, CRLF or a lone CR as the line end, and still returns a last line that has no
  // terminator. For "a\r\nb", the first call returns "a" and moves pos_ to 3.
  bool NextLine(std::string& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = pos_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line.assign(text_, pos_, end - pos_);
    if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() &&
        text_[end + 1] == '\n')
      ++end;
    pos_ = end + 1;
    ++lineNumber_;
    return true;
  }

  // The first segment picks a root, ignoring case. Each later segment is looked up, or created
  // when missing, so a header alone creates its whole path. An empty segment, such as a doubled or
  // trailing backslash, fails.
  void Header(const std::string& header) {
    if (header.size() < 2 || header.back() != ']') Fail("a key line must end with ]");
    const std::string path = header.substr(1, header.size() - 2);
    size_t start = 0;
    size_t slash = path.find('\\');
    const std::string rootName = path.substr(0, slash);
    current_ = nullptr;
    for (size_t i = 0; i < hive_.size(); ++i) {
      if (kestrun::EqualsNoCase(rootName, kRootNames[i])) current_ = &hive_[i];
    }
    if (current_ == nullptr) Fail("unknown root key " + rootName);
    while (slash != std::string::npos) {
      start = slash + 1;
      slash = path.find('\\', start);
      // When no further backslash exists, npos as the length takes the rest of the path.
      const std::string name =
          path.substr(start, slash == std::string::npos ? slash : slash - start);
      if (name.empty()) Fail("empty key name in " + path);
      PosixRegNode* sub = current_->FindSubkey(name);
      current_ = sub != nullptr ? sub : &current_->AddSubkey(name);
    }
  }

  // A quoted text starting at line[at] (the opening quote); `at` ends after the closing quote.
  std::string Quoted(const std::string& line, size_t& at) {
    // A backslash at the very end of the line leaves the loop and fails as a missing closing
    // quote.
    std::string out;
    for (++at; at < line.size(); ++at) {
      char c = line[at];
      if (c == '"') {
        ++at;
        return out;
      }
      if (c == '\\') {
        if (++at >= line.size()) break;
        switch (line[at]) {
          case '\\': c = '\\'; break;
          case '"': c = '"'; break;
          case 'r': c = '\r'; break;
          case 'n': c = '\n'; break;
          default: Fail(std::string("unknown escape \\") + line[at]);
        }
      }
      out += c;
    }
    Fail("missing closing quote");
  }

  static bool StartsWith(const std::string& line, size_t at, const char* word) {
    return line.compare(at, std::char_traits<char>::length(word), word) == 0;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = kestrun::LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // Up to `maxDigits` hex digits at line[at]; at least one is required.
  uint32_t HexNumber(const std::string& line, size_t& at, size_t maxDigits) {
    // Reading stops after maxDigits, so dword:123456789 takes eight digits and leaves the 9 for
    // ExpectLineEnd to reject. Eight digits always fit in 32 bits.
    uint32_t number = 0;
    size_t digits = 0;
    while (at < line.size() && HexDigit(line[at]) >= 0 && digits < maxDigits) {
      number = (number << 4) | static_cast<uint32_t>(HexDigit(line[at++]));
      ++digits;
    }
    if (digits == 0) Fail("hex digits expected");
    return number;
  }

  void ExpectLineEnd(const std::string& line, size_t at) {
    if (line.find_first_not_of(" \t", at) != std::string::npos)
      Fail("unexpected text after the data");
  }

  // Comma-separated bytes, continued on the next line after a trailing backslash.
  std::string HexBytes(std::string line, size_t at) {
    // The line is taken by value because a continuation replaces it with the next line, read from
    // column 0. A byte may be one or two digits. A trailing comma before a backslash is how
    // AppendHex writes wrapped data, and nothing at all after the prefix gives empty data.
    std::string data;
    for (;;) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string::npos) return data;
      if (line[at] == '\\') {
        ExpectLineEnd(line, at + 1);
        if (!NextLine(line)) Fail("the data ends with a continuation mark");
        at = 0;
        continue;
      }
      data += static_cast<char>(HexNumber(line, at, 2));
      at = line.find_first_not_of(" \t", at);
      if (at == std::string::npos) return data;
      if (line[at] != ',') Fail("bytes must be separated by commas");
      ++at;
    }
  }

  // @ stands for the default value with an empty name. Text gets its terminating zero appended,
  // the form PlainString writes back as text, and a dword is stored as four little-endian bytes.
  void Value(const std::string& line, size_t at) {
    if (current_ == nullptr) Fail("a value before the first [key] line");
    std::string name;
    if (line[at] == '@') {
      ++at;
    } else {
      name = Quoted(line, at);
    }
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos || line[at] != '=') Fail("= expected after the value name");
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos) Fail("data expected after =");
    PosixRegValue value;
    value.name = name;
    if (line[at] == '"') {
      value.type = kRegSz;
      value.data = Quoted(line, at) + '\0';
      ExpectLineEnd(line, at);
    } else if (StartsWith(line, at, "dword:")) {
      at += 6;
      const uint32_t number = HexNumber(line, at, 8);
      ExpectLineEnd(line, at);
      value.type = kRegDword;
      for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    } else if (StartsWith(line, at, "hex:")) {
      value.type = kRegBinary;
      value.data = HexBytes(line, at + 4);
    } else if (StartsWith(line, at, "hex(")) {
      at += 4;
      value.type = HexNumber(line, at, 8);
      if (!StartsWith(line, at, "):")) Fail("hex(type): expected");
      value.data = HexBytes(line, at + 2);
    } else {
      Fail("data must be \"text\", dword:, hex: or hex(type):");
    }
    current_->SetValue(std::move(value));
  }

  // These references must outlive the parser; PosixParseRegedit uses it only as a temporary.
  const std::string& text_;
  const std::string& fileName_;
  PosixRegHive& hive_;
  // Stays null until the first [key] line, which Value checks for.
  PosixRegNode* current_ = nullptr;
  size_t pos_ = 0;
  int lineNumber_ = 0;
};

// Only ASCII letters are folded, so lookups ignore ASCII case and compare every other byte
// exactly.
std::string FoldedName(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = kestrun::LowerAscii(c);
  return out;
}

}  // namespace

// The index maps each folded name to that subkey's position in subkeys. Those positions must stay
// valid while other entries are added or removed.
PosixRegNode* PosixRegNode::FindSubkey(const std::string& key) {
  const auto it = subkeyIndex_.find(FoldedName(key));
  return it == subkeyIndex_.end() ? nullptr : it->second->get();
}

PosixRegValue* PosixRegNode::FindValue(const std::string& value) {
  const auto it = valueIndex_.find(FoldedName(value));
  return it == valueIndex_.end() ? nullptr : &*it->second;
}

// Duplicates are not checked here; Header calls this only after FindSubkey found nothing. The name
// keeps its given case for the file writer.
PosixRegNode& PosixRegNode::AddSubkey(const std::string& key) {
  subkeys.push_back(std::make_unique<PosixRegNode>());
  subkeys.back()->name = key;
  subkeyIndex_[FoldedName(key)] = std::prev(subkeys.end());
  return *subkeys.back();
}

// An existing value, matched ignoring case, keeps its position and its original name spelling;
// only its type and data are replaced.
void PosixRegNode::SetValue(PosixRegValue value) {
  const std::string folded = FoldedName(value.name);
  if (const auto it = valueIndex_.find(folded); it != valueIndex_.end()) {
    it->second->type = value.type;
    it->second->data = std::move(value.data);
    return;
  }
  values.push_back(std::move(value));
  valueIndex_.emplace(folded, std::prev(values.end()));
}

// Drops both the list entry and its index entry so that the two stay in step.
bool PosixRegNode::RemoveValue(const std::string& value) {
  const auto it = valueIndex_.find(FoldedName(value));
  if (it == valueIndex_.end()) return false;
  values.erase(it->second);
  valueIndex_.erase(it);
  return true;
}

// Through next, gives the position that followed the taken key, so PutBackSubkey can restore it in
// the same place. When the key is missing, it returns null and leaves next as it was.
std::unique_ptr<PosixRegNode> PosixRegNode::TakeSubkey(const std::string& key,
                                                       Subkeys::iterator& next) {
  const auto it = subkeyIndex_.find(FoldedName(key));
  if (it == subkeyIndex_.end()) return nullptr;
  std::unique_ptr<PosixRegNode> taken = std::move(*it->second);
  next = subkeys.erase(it->second);
  subkeyIndex_.erase(it);
  return taken;
}

// Inserts before next and indexes the key again under its folded name.
void PosixRegNode::PutBackSubkey(Subkeys::iterator next, std::unique_ptr<PosixRegNode> key) {
  const std::string folded = FoldedName(key->name);
  subkeyIndex_[folded] = subkeys.insert(next, std::move(key));
}

const char* PosixRootName(RegRoot root) { return kRootNames[static_cast<size_t>(root)]; }

// Every root is cleared first, so a file replaces the hive rather than merging into it. If parsing
// throws, the hive keeps only what was read before the error.
void PosixParseRegedit(const std::string& text, const std::string& fileName, PosixRegHive& hive) {
  for (auto& root : hive) root = PosixRegNode{};
  Parser(text, fileName, hive).Run();
}

// A root gets its own header only when it has values. Its subkeys carry full paths, which the
// parser resolves from the root name anyway.
std::string PosixFormatRegedit(const PosixRegHive& hive) {
  std::string out = "REGEDIT4\n\n";
  for (size_t i = 0; i < hive.size(); ++i) {
    const PosixRegNode& root = hive[i];
    if (!root.values.empty()) {
      out += '[' + std::string(kRootNames[i]) + "]\n";
      for (const auto& value : root.values) AppendValue(out, value);
      out += '\n';
    }
    for (const auto& sub : root.subkeys)
      AppendKey(out, *sub, std::string(kRootNames[i]) + '\\' + sub->name);
  }
  return out;
}

}  // namespace platform
