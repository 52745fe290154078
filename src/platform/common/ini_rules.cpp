// The line rules of the Windows private-profile functions: line ends, blanks, comments,
// headers and entries.
#include "platform/ini_rules.h"

#include <cstring>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

size_t SkipBlanks(std::string_view line, size_t at, size_t end) {
  while (at < end && IsBlank(line[at])) ++at;
  return at;
}

size_t TrimRight(std::string_view line, size_t from, size_t to) {
  while (to > from && IsBlank(line[to - 1])) --to;
  return to;
}

}  // namespace

void IniLineBounds(std::string_view text, size_t pos, size_t& end, size_t& next) {
  // Two searches for one byte each are faster than one search for either byte.
  const char* data = text.data();
  const size_t size = text.size();
  const void* found = std::memchr(data + pos, '\n', size - pos);
  const size_t newline =
      found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
  const void* carriage = std::memchr(data + pos, '\r', newline - pos);
  end = carriage != nullptr ? static_cast<size_t>(static_cast<const char*>(carriage) - data)
                            : newline;
  next = end;
  if (end < text.size())
    next =
        (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
}

bool IsIniHeader(std::string_view line) {
  const size_t at = SkipBlanks(line, 0, line.size());
  return at < line.size() && line[at] == '[';
}

IniLineParts ClassifyIniLine(std::string_view line) {
  IniLineParts parts;
  const size_t end = line.size();
  const size_t at = SkipBlanks(line, 0, end);
  if (at == end) return parts;
  if (line[at] == ';') {
    parts.kind = IniLineParts::kComment;
  } else if (line[at] == '[') {
    // The name ends at the first "]", or at the line end when there is none.
    parts.kind = IniLineParts::kHeader;
    const size_t close = line.find(']', at + 1);
    const size_t nameEnd = close != std::string_view::npos ? close : end;
    parts.nameBegin = SkipBlanks(line, at + 1, nameEnd);
    parts.nameEnd = TrimRight(line, parts.nameBegin, nameEnd);
  } else {
    const size_t eq = line.find('=', at);
    parts.nameBegin = at;
    if (eq == std::string_view::npos) {
      parts.kind = IniLineParts::kText;
      parts.nameEnd = TrimRight(line, at, end);
      return parts;
    }
    parts.kind = IniLineParts::kEntry;
    parts.nameEnd = TrimRight(line, at, eq);
    parts.valueBegin = SkipBlanks(line, eq + 1, end);
    parts.valueEnd = TrimRight(line, parts.valueBegin, end);
    // An empty value is rewritten right after the "=".
    if (parts.valueBegin == parts.valueEnd) parts.valueBegin = parts.valueEnd = eq + 1;
  }
  return parts;
}

std::string_view UnquotedIniValue(std::string_view value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace platform
