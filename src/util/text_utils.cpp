// Small text helpers of the program: fields, trimming, ASCII letter case, integers.
#include "util/text_utils.h"

namespace kestrun {
namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other byte, which
// ParseInteger treats as a reject.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Walks the text once and counts delimiters. Each delimiter closes the field before it, so
// adjacent delimiters make an empty field, and the text after the last delimiter is the final
// field; empty text still has one empty field.
std::string FieldAt(int n, std::string_view text, std::string_view delimiters) {
  if (n < 1) return std::string();
  int field = 1;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (delimiters.find(text[i]) == std::string_view::npos) continue;
    if (field == n) return std::string(text.substr(start, i - start));
    ++field;
    start = i + 1;
  }
  return field == n ? std::string(text.substr(start)) : std::string();
}

std::string TrimControl(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string ShownText(std::string_view text, bool keepLineEnds) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A carriage return counts as a line end only right before a line feed, so a lone one still
    // turns into ^M.
    const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    // Bytes from 0x80 up count as printable, so UTF-8 text passes through whole.
    if ((c >= 0x20 && c != 0x7F) || (keepLineEnds && (lineEnd || c == '\t'))) {
      shown += static_cast<char>(c);
    } else {
      shown += '^';
      // Caret notation adds 0x40: escape 0x1B becomes '[' and zero becomes '@'. 0x7F has no such
      // partner and shows as '?'.
      shown += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
    }
  }
  return shown;
}

std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

size_t FindNoCase(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, pattern.size()), pattern)) return i;
  }
  return std::string_view::npos;
}

bool ParseInteger(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  // The one-character prefixes are checked before "0x", so "x0c" reads as hexadecimal 12.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Stopping as soon as the magnitude passes 32 bits keeps a long digit string from overflowing
    // the 64-bit sum.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    const auto bits = static_cast<uint32_t>(magnitude);
    const auto signedValue = static_cast<int32_t>(bits);
    // Hexadecimal text is a bit pattern: "$FFFFFFFF" keeps its bits and reads as -1, and a minus
    // sign takes the two's complement, so "-$1" also gives -1.
    value = negative ? static_cast<int32_t>(0u - bits) : signedValue;
    return true;
  }
  // A minus sign allows one more, 2147483648, which the 64-bit negation turns into INT32_MIN
  // without overflow.
  if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                   : static_cast<int32_t>(magnitude);
  return true;
}

}  // namespace kestrun
