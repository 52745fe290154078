// Small text helpers of the program: fields, trimming, ASCII letter case, integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun {

/// The n-th field (from 1) of a text in which every character of `delimiters` ends a field;
/// empty when the text has fewer fields or n is below 1.
std::string FieldAt(int n, std::string_view text, std::string_view delimiters);

/// The text without leading and trailing characters of codes 0 to 32.
std::string TrimControl(std::string_view text);

/// The text as a terminal may show it: every control character (codes 0 to 31 and 127) in caret
/// notation ("^[" for the escape character), so that text read from a file cannot move the cursor
/// or rewrite the screen. With `keepLineEnds`, "\n", "\r\n" and tabs stay as they are.
std::string ShownText(std::string_view text, bool keepLineEnds = false);

/// The text up to its first zero byte (all of it when there is none).
std::string UpToZero(std::string_view text);

/// Upper and lower case of an ASCII letter; any other byte unchanged.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Upper case of the ASCII letters; other bytes unchanged.
std::string UpperAscii(std::string_view text);

/// Equality without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// Position of the first occurrence of `pattern` without regard to ASCII letter case, or npos.
size_t FindNoCase(std::string_view text, std::string_view pattern);

/// Reads a 32-bit integer: optional leading blanks, an optional sign, then decimal digits or
/// hexadecimal digits after "$", "x", "X", "0x" or "0X", nothing after them. Decimal numbers
/// must fit 32 signed bits; hexadecimal ones 32 bits ("$FFFFFFFF" is -1). False otherwise.
bool ParseInteger(std::string_view text, int32_t& value);

}  // namespace kestrun
