// Fields, trimming and integer reading.
#include "util/text_utils.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

// The rows cover empty fields between adjacent delimiters, n of zero or below, empty text, and a
// field that simply ends at the next delimiter, as "C:\a" does before "=b".
TEST(FieldAt, EveryDelimiterEndsAField) {
  struct Row {
    int n;
    const char* text;
    const char* delimiters;
    const char* field;
  };
  const Row rows[] = {
      {1, "a;b;c", ";", "a"}, {3, "a;b;c", ";", "c"}, {4, "a;b;c", ";", ""},
      {2, "a;;c", ";", ""},   {3, "a;;c", ";", "c"},  {0, "a;b", ";", ""},
      {-1, "a", ";", ""},     {1, "", ";", ""},       {2, "path=C:\\a=b", "=", "C:\\a"},
      {2, "x=", "=", ""},     {1, "=v", "=", ""},     {2, "1.2.3", ".", "2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.n) + " of " + row.text);
    EXPECT_EQ(FieldAt(row.n, row.text, row.delimiters), row.field);
  }
}

// The rows mark the edges: the largest and smallest decimal values and one past each, hexadecimal
// past 32 bits, a bare sign or prefix, and trailing text (a blank included), which fails the whole
// read.
TEST(ParseInteger, DecimalHexSignAndRejects) {
  struct Row {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Row rows[] = {
      {"12", true, 12},
      {"+12", true, 12},
      {"$C", true, 12},
      {"0xC", true, 12},
      {"x0c", true, 12},
      {"  -7", true, -7},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"12 ", false, 0},
      {"1x", false, 0},
      {"-", false, 0},
      {"$", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int32_t value = 0;
    EXPECT_EQ(ParseInteger(row.text, value), row.ok);
    // The value is compared only on success, since a failed read does not write it.
    if (row.ok) {
      EXPECT_EQ(value, row.value);
    }
  }
}

// TrimControl strips tabs, blanks, carriage returns, line feeds and the byte 0x01 alike, because
// all of them are at or below code 32.
TEST(TextHelpers, CaseInsensitiveSearchAndTrim) {
  EXPECT_EQ(FindNoCase("a%WinDir%b", "%windir%"), 1u);
  EXPECT_EQ(FindNoCase("abc", "abcd"), std::string::npos);
  EXPECT_TRUE(EqualsNoCase("Update.pc7", "UPDATE.PC7"));
  EXPECT_EQ(TrimControl(std::string(" \t\x01 name \r\n")), "name");
}

// Each row shows control bytes in caret notation. Escape sequences that would clear a line or move
// the cursor come out as inert text, and with keepLineEnds only a carriage return inside a CRLF
// pair is spared.
TEST(ShownText, ControlCharactersCannotReachTheTerminal) {
  const struct {
    std::string text;
    bool keepLineEnds;
    const char* shown;
  } rows[] = {
      {"PC01\x1b[2K\x1b[1APC99", false, "PC01^[[2K^[[1APC99"},
      {"a\rb\x7f\x07", false, "a^Mb^?^G"},
      {std::string("nul\0here", 8), false, "nul^@here"},
      {"line\r\nnext\n\tcol", true, "line\r\nnext\n\tcol"},
      // A lone carriage return would send the cursor back over the line.
      {"over\rwrite\x1b]0;title\x07", true, "over^Mwrite^[]0;title^G"},
      {"line\r\n\t", false, "line^M^J^I"},
      {"caf\xc3\xa9 100%", false, "caf\xc3\xa9 100%"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(ShownText(row.text, row.keepLineEnds), row.shown);
  }
}

}  // namespace
}  // namespace kestrun
