// How the Windows private-profile functions read the lines of an ini file. The build's own ini
// files and the script check read by these rules, so both see the lines Windows sees.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

/// The parts of one line, as offsets into the line. For a header `name` is the section name;
/// for an entry `name` is the key and `value` the text after the first "=", both without the
/// blanks around them; for text without "=" `name` is the text.
struct IniLineParts {
  enum Kind { kBlank, kComment, kHeader, kEntry, kText };
  Kind kind = kBlank;
  size_t nameBegin = 0, nameEnd = 0;
  size_t valueBegin = 0, valueEnd = 0;
};

/// Where the line that begins at `pos` ends (`end`) and where the next one begins (`next`): a
/// line ends at CR LF, at LF or at a CR alone.
void IniLineBounds(std::string_view text, size_t pos, size_t& end, size_t& next);

/// True when the line's first character after blanks is "[": it begins a section, closed by a
/// "]" or not.
bool IsIniHeader(std::string_view line);

/// The parts of a line without its line end.
IniLineParts ClassifyIniLine(std::string_view line);

/// A value as a read gives it: one pair of the same quote character around it removed.
std::string_view UnquotedIniValue(std::string_view value);

}  // namespace platform
