// Text files of Text items: line reading by the line-end rules, creation of a missing file,
// open failures and appending.
#include "platform/textfile.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/errors.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;
using Lines = std::vector<std::string>;

Lines ReadAll(TextFile& file) {
  Lines lines;
  for (std::string line; file.ReadLine(line);) lines.push_back(line);
  return lines;
}

TEST(TextFile, ReadsLinesByTheLineEndRules) {
  struct Row {
    const char* name;
    std::string content;
    Lines lines;
  };
  const Row rows[] = {
      {"LF and CR LF end lines", "a\nb\r\nc", {"a", "b", "c"}},
      {"a final line end adds no empty line", "a\r\nb\r\n", {"a", "b"}},
      {"two line ends give an empty last line", "a\r\n\r\n", {"a", ""}},
      {"an empty file has no line", "", {}},
      {"a lone line end is one empty line", "\n", {""}},
      {"a lone CR is dropped", "a\rb\r\n\r", {"ab", ""}},
      {"CR CR LF ends the line once", "a\r\r\nb", {"a", "b"}},
      {"Ctrl-Z is ordinary text", "x\x1Ay\n\x1A", {"x\x1Ay", "\x1A"}},
      {"zero bytes are ordinary text", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  TempFolder temp;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextFile file;
    ASSERT_EQ(file.Open(temp.Write("t.txt", row.content)), 0u);
    EXPECT_EQ(ReadAll(file), row.lines);
    // The end stays the end.
    std::string line = "left";
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(line, "");
  }
}

TEST(TextFile, ReadsLinesLongerThanItsChunks) {
  TempFolder temp;
  // Line ends straddle the 64 KiB chunks: a CR as the last byte of one chunk, LF the first of
  // the next.
  const std::string first(65535, 'a');
  const std::string second(300000, 'b');
  TextFile file;
  ASSERT_EQ(file.Open(temp.Write("long.txt", first + "\r\n" + second + "\r\nend")), 0u);
  EXPECT_EQ(ReadAll(file), (Lines{first, second, "end"}));
}

TEST(TextFile, CreatesAMissingFileEmpty) {
  TempFolder temp;
  TextFile file;
  ASSERT_EQ(file.Open(temp.Path("new.txt")), 0u);
  EXPECT_EQ(ReadAll(file), Lines{});
  file.Close();
  std::string content = temp.Read("new.txt");
  EXPECT_EQ(content, "");
  EXPECT_TRUE(std::filesystem::exists(temp.Path("new.txt")));
}

TEST(TextFile, OpenFailsWithTheWindowsErrorCode) {
  TempFolder temp;
  std::filesystem::create_directory(temp.Path("folder"));
  TextFile file;
  // A missing folder is "path not found"; a folder cannot be opened as a file.
  EXPECT_EQ(file.Open(temp.Path("missing/x.txt")), util::kErrorPathNotFound);
  EXPECT_EQ(file.Open(temp.Path("folder")), util::kErrorAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(temp.Path("missing")));
}

TEST(TextFile, AppendsAtTheEndAfterReading) {
  TempFolder temp;
  const std::string path = temp.Write("a.txt", "one\r\ntwo");
  TextFile file;
  ASSERT_EQ(file.Open(path), 0u);
  std::string line;
  ASSERT_TRUE(file.ReadLine(line));
  // Appending goes to the end whatever was read before.
  file.ReopenForAppend();
  file.Append("\r\nthree");
  file.Flush();
  file.Append(std::string("\r\n\0four", 7));
  file.Flush();
  file.Close();
  EXPECT_EQ(temp.Read("a.txt"), std::string("one\r\ntwo\r\nthree\r\n\0four", 22));
}

TEST(TextFile, NamesRunTimeErrorsByTheirCodes) {
  EXPECT_EQ(TextFileErrorText(5), "File access denied");
  EXPECT_EQ(TextFileErrorText(112), "Disk full");
  EXPECT_EQ(TextFileErrorText(39), "Disk full");
  EXPECT_EQ(TextFileErrorText(2), "File not found");
  EXPECT_EQ(TextFileErrorText(1117), "I/O error 1117");
}

}  // namespace
}  // namespace platform
