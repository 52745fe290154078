// Ini files on Linux with the rules of the Windows private-profile functions: how a file is read
// line by line, what the read functions return and how a write changes the text.
#include <cstring>

#include "base/text_utils.h"
#include "platform/ini_file_posix.h"

namespace platform {
namespace {

// GetPrivateProfileSectionA is not documented on comments, blank lines and blanks around "=";
// Wine leaves comments and blank lines out and gives "k = v" as "k=v", and so does this
// backend. Set to true to give every non-blank line of the section exactly as written instead.
constexpr bool kSectionLinesAsWritten = false;

// Windows keeps the length of a single value in 16 bits: a value of 65,536 characters reads as
// empty, one of 65,537 as its first character.
constexpr size_t kValueLengthModulus = 65536;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string Folded(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    c = kestrun::LowerAscii(c);
  }
  return out;
}

}  // namespace

IniFile::IniFile(std::string text) : text_(std::move(text)) {
  const size_t size = text_.size();
  const char* data = text_.data();
  size_t pos = 0;
  IniSection* current = nullptr;
  while (pos < size) {
    IniLine line;
    line.begin = pos;
    size_t end = pos;
    while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
    line.end = end;
    line.next = end;
    if (end < size) line.next = (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? end + 2 : end + 1;
    Classify(line);
    const size_t index = lines_.size();
    lines_.push_back(line);
    if (line.kind == IniLine::kHeader) {
      if (current != nullptr) current->last = index;
      sections_.push_back(IniSection{index, index + 1, index + 1, {}});
      current = &sections_.back();
      sectionIndex_.emplace(Folded(Part(line.nameBegin, line.nameEnd)), sections_.size() - 1);
    } else if (line.kind == IniLine::kEntry && current != nullptr) {
      // emplace keeps the first entry of a name: the first of duplicate keys wins.
      current->keys.emplace(Folded(Part(line.nameBegin, line.nameEnd)), index);
    }
    pos = line.next;
  }
  if (current != nullptr) current->last = lines_.size();
}

void IniFile::Classify(IniLine& line) const {
  const char* data = text_.data();
  size_t at = line.begin;
  while (at < line.end && IsBlank(data[at])) ++at;
  if (at == line.end) return;
  auto trimRight = [&](size_t from, size_t to) {
    while (to > from && IsBlank(data[to - 1])) --to;
    return to;
  };
  if (data[at] == ';') {
    line.kind = IniLine::kComment;
  } else if (data[at] == '[') {
    // The name ends at the first "]", or at the line end when there is none.
    line.kind = IniLine::kHeader;
    const void* close = std::memchr(data + at + 1, ']', line.end - at - 1);
    size_t nameEnd = close != nullptr ? static_cast<size_t>(static_cast<const char*>(close) - data) : line.end;
    line.nameBegin = at + 1;
    while (line.nameBegin < nameEnd && IsBlank(data[line.nameBegin])) ++line.nameBegin;
    line.nameEnd = trimRight(line.nameBegin, nameEnd);
  } else {
    const void* equal = std::memchr(data + at, '=', line.end - at);
    line.nameBegin = at;
    if (equal == nullptr) {
      line.kind = IniLine::kText;
      line.nameEnd = trimRight(at, line.end);
      return;
    }
    line.kind = IniLine::kEntry;
    const size_t eq = static_cast<size_t>(static_cast<const char*>(equal) - data);
    line.nameEnd = trimRight(at, eq);
    line.valueBegin = eq + 1;
    while (line.valueBegin < line.end && IsBlank(data[line.valueBegin])) ++line.valueBegin;
    line.valueEnd = trimRight(line.valueBegin, line.end);
    // An empty value is rewritten right after the "=".
    if (line.valueBegin == line.valueEnd) line.valueBegin = line.valueEnd = eq + 1;
  }
}

const IniSection* IniFile::FindSection(const std::string& section) const {
  const auto it = sectionIndex_.find(Folded(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniLine* IniFile::FindEntry(const IniSection& section, const std::string& key) const {
  const auto it = section.keys.find(Folded(key));
  return it == section.keys.end() ? nullptr : &lines_[it->second];
}

std::string IniFile::Value(const std::string& section, const std::string& key,
                           size_t bufferSize) const {
  const IniSection* found = FindSection(section);
  const IniLine* line = found != nullptr ? FindEntry(*found, key) : nullptr;
  if (line == nullptr || bufferSize == 0) return std::string();
  std::string value = Part(line->valueBegin, line->valueEnd);
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  value.resize(value.size() % kValueLengthModulus);
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

std::string IniFile::KeyNames(const std::string& section, size_t bufferSize) const {
  const IniSection* found = FindSection(section);
  if (found == nullptr) return std::string();
  std::string list;
  for (size_t i = found->first; i < found->last; ++i) {
    const IniLine& line = lines_[i];
    // An empty key name would end the list for every reader of it; it is left out.
    if (line.kind != IniLine::kEntry || line.nameBegin == line.nameEnd) continue;
    list.append(text_, line.nameBegin, line.nameEnd - line.nameBegin);
    list += '\0';
  }
  return CutProfileList(std::move(list), bufferSize);
}

bool IniFile::SectionLine(const IniLine& line, std::string& out) const {
  if (line.kind == IniLine::kBlank) return false;
  if (kSectionLinesAsWritten) {
    out += Part(line.begin, line.end);
    return true;
  }
  switch (line.kind) {
    case IniLine::kEntry:
      out += Part(line.nameBegin, line.nameEnd) + '=' + Part(line.valueBegin, line.valueEnd);
      return true;
    case IniLine::kText:
      out += Part(line.nameBegin, line.nameEnd);
      return true;
    default:
      return false;
  }
}

std::string IniFile::SectionLines(const std::string& section, size_t bufferSize) const {
  const IniSection* found = FindSection(section);
  if (found == nullptr) return std::string();
  std::string list;
  for (size_t i = found->first; i < found->last; ++i) {
    if (SectionLine(lines_[i], list)) list += '\0';
    // Nothing past the buffer can be returned; stop copying once it is full.
    if (list.size() >= bufferSize) break;
  }
  return CutProfileList(std::move(list), bufferSize);
}

std::string IniFile::WithoutSection(const IniSection& section) const {
  // The header and the section's entries go; its comments and blank lines stay.
  std::string out = text_.substr(0, lines_[section.header].begin);
  for (size_t i = section.first; i < section.last; ++i) {
    const IniLine& line = lines_[i];
    if (line.kind == IniLine::kBlank || line.kind == IniLine::kComment) out += Part(line.begin, line.next);
  }
  const size_t rest = section.last < lines_.size() ? lines_[section.last].begin : text_.size();
  return out + text_.substr(rest);
}

std::string IniFile::WithValue(const IniSection& section, const std::string& key,
                               const std::string& value) const {
  if (const IniLine* line = FindEntry(section, key)) {
    // The key's spelling, the "=" and the blanks after it stay; the old value and the blanks
    // after it give way to the new value.
    return text_.substr(0, line->valueBegin) + value + text_.substr(line->end);
  }
  // A new key follows the section's last entry, so comments and blank lines at the end of the
  // section stay after it; a section without entries gets it right after the header.
  size_t after = section.header;
  for (size_t i = section.first; i < section.last; ++i) {
    if (lines_[i].kind == IniLine::kEntry || lines_[i].kind == IniLine::kText) after = i;
  }
  const IniLine& line = lines_[after];
  std::string out = text_.substr(0, line.next);
  if (line.next == line.end) out += "\r\n";
  return out + key + '=' + value + "\r\n" + text_.substr(line.next);
}

std::string IniFile::Written(const std::string& section, const std::optional<std::string>& key,
                             const std::optional<std::string>& value) const {
  const IniSection* found = FindSection(section);
  if (!key) return found != nullptr ? WithoutSection(*found) : text_;
  if (!value) {
    const IniLine* line = found != nullptr ? FindEntry(*found, *key) : nullptr;
    if (line == nullptr) return text_;
    return text_.substr(0, line->begin) + text_.substr(line->next);
  }
  if (found != nullptr) return WithValue(*found, *key, *value);
  // A new section goes at the end of the file, after a line end of its own if the last line
  // has none.
  std::string out = text_;
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
  return out + '[' + section + "]\r\n" + *key + '=' + *value + "\r\n";
}

std::string CutProfileList(std::string list, size_t bufferSize) {
  if (list.size() + 2 <= bufferSize) return list;
  list.resize(bufferSize < 2 ? 0 : bufferSize - 2);
  if (!list.empty() && list.back() != '\0') list += '\0';
  return list;
}

}  // namespace platform
