// Text items: the prefix match, the appending rules for each way a file can end, the one pass
// over the file for all entries, and the failures of the item procedure.
#include "actions/text_action.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "util/errors.h"
#include "base/run_context.h"
#include "fake_console.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

using Texts = std::vector<std::string>;

// One entry of a Text item: the prefix looked for in the file and the full line appended when no
// line matches it.
struct Entry {
  std::string prefix;
  std::string full;
};

// The console fixture owns the context that ApplyTextLine and TextItem report into. ProgramFolder
// is the temp folder, so the relative file names of the item tests land there.
class TextActionTest : public ::testing::Test {
 protected:
  TextActionTest() : console_(true) { ctx.ProgramFolder = temp_.Folder(); }

  // The transcript is read only after Flush, and is split into lines for comparison.
  Texts Lines() {
    Flush();
    return testing::TranscriptLines(console_.console.Stream());
  }

  /// Runs the entries of one item over a file the way the item procedure does.
  void ApplyAll(const std::string& path, const std::vector<Entry>& entries,
                ActionMode mode = ActionMode::Insert) {
    // One state for all entries, as in TextItem, so every entry continues the single read of the
    // file from where the previous entry stopped.
    TextItemState state;
    uint32_t code = 0;
    state.File = Installation(ctx).OpenText(path, code);
    // A failed open would leave state.File null. ASSERT_EQ then returns from ApplyAll before any
    // entry runs.
    ASSERT_EQ(code, 0u);
    for (const Entry& entry : entries) {
      ApplyTextLine(ctx, state, entry.prefix, entry.full, mode);
      // Outside Insert the first entry already fails. Stopping here means only that entry is
      // reported, which is what the failure test expects.
      if (!ctx.Success) break;
    }
    // Appended lines reach the disk only at Close. Reading the file before this would still show
    // the old content.
    state.File->Close();
  }

  /// A script whose [Insert] (or other section) holds the given keys, and the ItemRef of Text1.
  ItemRef Item(const std::string& file, const Texts& keys, ActionMode mode = ActionMode::Insert) {
    return temp_.WriteItem("Text", file, keys, mode);
  }

  // The console line for one entry: seven spaces, the prefix after escapes and constants, and a
  // marker such as OK or FAILED.
  static std::string ValueLine(const std::string& prefix, const std::string& marker) {
    return "       value \"" + prefix + "\" [" + marker + "]";
  }

  testing::TempFolder temp_;
  testing::ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
};

TEST(TextLineMatches, ComparesTheTrimmedLineStartWithoutCase) {
  struct Row {
    const char* line;
    const char* prefix;
    bool matches;
  };
  const Row rows[] = {
      {"10.0.0.1 alpha", "10.0.0.1", true},
      {"  \t10.0.0.1 alpha  ", "10.0.0.1", true},
      {"10.0.0.1alpha", "10.0.0.1", true},
      {"SERVER=x", "Server", true},
      {"server=x", "SERVER", true},
      {"\x01\x1F"
       "abc",
       "abc", true},
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.", "10.0.0.1", false},
      {"  abc", " abc", false},  // the line is compared without its leading blanks
      {"abc  ", "abc ", false},  // nor its trailing ones
      {"x10.0.0.1", "10.0.0.1", false},
      {"", "", false},
      {"abc", "", false},  // an empty prefix never matches
      {"   ", "", false},
      {"\xE9t\xE9", "\xE9T\xE9", true},  // bytes outside ASCII compare as they are
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("line '") + row.line + "' prefix '" + row.prefix + "'");
    EXPECT_EQ(TextLineMatches(row.line, row.prefix), row.matches);
  }
}

TEST_F(TextActionTest, AppendsByHowTheFileEnds) {
  struct Row {
    const char* name;
    std::string content;
    std::vector<Entry> entries;
    std::string result;
    Texts console;
  };
  // Its prefix occurs in no row's content unless the row puts it there, so each row shows one way
  // of appending or of finding.
  const Entry gamma{"10.0.0.3", "10.0.0.3 gamma"};
  const std::string lines = "10.0.0.1 alpha\r\n10.0.0.2 beta";
  const Row rows[] = {
      {"no final line end: CR LF before the new line, none after",
       lines,
       {gamma},
       lines + "\r\n10.0.0.3 gamma",
       {ValueLine("10.0.0.3", "OK")}},
      {"CR LF at the end: an empty line between",
       lines + "\r\n",
       {gamma},
       lines + "\r\n\r\n10.0.0.3 gamma",
       {ValueLine("10.0.0.3", "OK")}},
      {"LF alone at the end counts the same",
       "a\nb\n",
       {gamma},
       "a\nb\n\r\n10.0.0.3 gamma",
       {ValueLine("10.0.0.3", "OK")}},
      {"two line ends: directly after them",
       lines + "\r\n\r\n",
       {gamma},
       lines + "\r\n\r\n10.0.0.3 gamma",
       {ValueLine("10.0.0.3", "OK")}},
      {"empty file: the full line is the whole file",
       "",
       {gamma},
       "10.0.0.3 gamma",
       {ValueLine("10.0.0.3", "OK")}},
      {"found lines are left alone, also with other text",
       "  10.0.0.3 other  \r\n",
       {gamma},
       "  10.0.0.3 other  \r\n",
       {}},
      {"three entries not found: each on a new line",
       "x",
       {{"a", "a1"}, {"b", "b1"}, {"c", "c1"}},
       "x\r\na1\r\nb1\r\nc1",
       {ValueLine("a", "OK"), ValueLine("b", "OK"), ValueLine("c", "OK")}},
      {"three entries into an empty file",
       "",
       {{"a", "a1"}, {"b", "b1"}, {"c", "c1"}},
       "a1\r\nb1\r\nc1",
       {ValueLine("a", "OK"), ValueLine("b", "OK"), ValueLine("c", "OK")}},
      {"one pass: a line before the last match is not seen",
       "X=1\r\nY=1\r\n",
       {{"Y", "Y=2"}, {"X", "X=2"}},
       "X=1\r\nY=1\r\n\r\nX=2",
       {ValueLine("X", "OK")}},
      {"entries in file order are both found",
       "X=1\r\nY=1\r\n",
       {{"X", "X=2"}, {"Y", "Y=2"}},
       "X=1\r\nY=1\r\n",
       {}},
      {"a full line that is empty adds no line end either",
       "a",
       {{"q", ""}},
       "a",
       {ValueLine("q", "OK")}},
      {"a full line that is empty is written as nothing",
       "a",
       {{"q", ""}, {"r", "r1"}},
       "a\r\nr1",
       {ValueLine("q", "OK"), ValueLine("r", "OK")}},
      {"escapes are decoded; Ctrl-Z is text",
       "\x1A",
       {{"\\65", "\\65\\66"}},
       "\x1A\r\nAB",
       {ValueLine("A", "OK")}},
      {"zero bytes of escapes are written",
       "",
       {{"z", "a\\0b"}},
       std::string("a\0b", 3),
       {ValueLine("z", "OK")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ctx refers to the fixture's context, so this resets Success for each row. ProgramFolder is
    // not needed again because temp_.Write returns the path that is used.
    ctx = testing::NewRunRecord();
    // A fresh console, so each row's transcript holds only its own value lines.
    console_.console = testing::FakeConsole(true);
    const std::string path = temp_.Write("hosts", row.content);
    ApplyAll(path, row.entries);
    EXPECT_TRUE(ctx.Success);
    EXPECT_EQ(temp_.Read("hosts"), row.result);
    EXPECT_EQ(Lines(), row.console);
  }
}

// Six lines of 1,000,000 bytes, then 20000 short ones, then "  wanted=yes" without a line end.
// After trimming, "WANTED" matches it regardless of case.
TEST_F(TextActionTest, FindsALineAtTheEndOfALargeFile) {
  // Several megabytes in lines of up to a megabyte, the wanted line last.
  std::string content;
  for (int i = 0; i < 6; ++i) content += std::string(1000000, static_cast<char>('a' + i)) + "\r\n";
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
  content += "  wanted=yes";
  const std::string path = temp_.Write("big.txt", content);
  ApplyAll(path, {{"WANTED", "wanted=no"}});
  // A match reports nothing. The unchanged size shows that nothing was appended.
  EXPECT_EQ(Lines(), Texts{});
  EXPECT_EQ(temp_.Read("big.txt").size(), content.size());
}

TEST_F(TextActionTest, OutsideInsertFailsWithoutTouchingTheFile) {
  for (ActionMode mode : {ActionMode::Update, ActionMode::Delete}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ctx = testing::NewRunRecord();
    console_.console = testing::FakeConsole(true);
    const std::string path = temp_.Write("hosts", "a\r\n");
    // The prefix is reported exactly as it stands, and the second entry is never tried because
    // ApplyAll stops at the first failure.
    ApplyAll(path, {{"%missing%b", "b1"}, {"c", "c1"}}, mode);
    EXPECT_FALSE(ctx.Success);
    EXPECT_EQ(Lines(),
              (Texts{ValueLine("%missing%b", "FAILED"), "ERROR: Capability not supported."}));
    EXPECT_EQ(temp_.Read("hosts"), "a\r\n");
  }
}

// The first prefix matches the file's only line, so its full line is not written. The second is
// appended after a CR LF, because the last line read is not empty.
TEST_F(TextActionTest, ItemAppendsItsEntriesAndEndsTheLabelLine) {
  temp_.Write("hosts", "10.0.0.1 alpha");
  TextItem(ctx, Item("hosts", {"Text1Str1Prefix=10.0.0.1", "Text1Str1Full=10.0.0.1 other",
                               "Text1Str2Prefix=10.0.0.2", "Text1Str2Full=10.0.0.2 beta",
                               "Text1Str4Prefix=never", "Text1Str4Full=never"}));
  EXPECT_TRUE(ctx.Success);
  // Str3 is missing, so the list ends before Str4.
  EXPECT_EQ(temp_.Read("hosts"), "10.0.0.1 alpha\r\n10.0.0.2 beta");
  // The label line is ended by the value line that follows it, and only the appended entry is
  // reported.
  EXPECT_EQ(Lines(), (Texts{"    -> hosts...", ValueLine("10.0.0.2", "OK")}));
}

// TextItem opens, and if need be creates, the file before it looks at the section. The mode
// therefore does not stop the file from being made.
TEST_F(TextActionTest, ItemCreatesAMissingFileInEverySection) {
  // Without entries the label line is ended and the file is there, empty.
  TextItem(ctx, Item("new.txt", {}, ActionMode::Delete));
  EXPECT_TRUE(ctx.Success);
  EXPECT_EQ(Lines(), Texts{"    -> new.txt..."});
  EXPECT_TRUE(std::filesystem::exists(temp_.Path("new.txt")));
  ctx = testing::NewRunRecord();
  console_.console = testing::FakeConsole(true);
  // NewRunRecord clears ProgramFolder along with the rest of the context, and the next item's
  // relative name needs it.
  ctx.ProgramFolder = temp_.Folder();
  // In Update the file is created before the entry is refused.
  TextItem(ctx, Item("made.txt", {"Text1Str1Prefix=a", "Text1Str1Full=a1"}, ActionMode::Update));
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(temp_.Read("made.txt"), "");
  EXPECT_EQ(Lines(), (Texts{"    -> made.txt...", ValueLine("a", "FAILED"),
                            "ERROR: Capability not supported."}));
}

// The folder does not exist, so OpenText returns null. The failure closes the label line itself,
// and the open's error code is reported.
TEST_F(TextActionTest, ItemReportsAFileThatCannotBeOpenedOrCreated) {
  const ItemRef item = Item("missing/x.txt", {"Text1Str1Prefix=a", "Text1Str1Full=a1"});
  TextItem(ctx, item);
  EXPECT_FALSE(ctx.Success);
  const std::string path = temp_.Folder() + "missing/x.txt";
  EXPECT_EQ(Lines(), (Texts{"    -> x.txt... [FAILED]",
                            "ERROR: Can't open or create file " + path + ". Error 3."}));
}

}  // namespace
}  // namespace kestrun
