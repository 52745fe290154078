// Ini items: the Insert, Update and Delete decisions with the exact Update comparison, the
// processing of section, name and value, and the item procedure's entry list and failures.
#include "actions/ini_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "fake_console.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "base/run_context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

using Texts = std::vector<std::string>;

// Each test gets a temporary folder as ProgramFolder and a captured console; ctx refers to the
// record held by console_, so replacing it in Fresh is what later code sees.
class IniActionTest : public ::testing::Test {
 protected:
  IniActionTest() : console_(true) { Fresh(); }

  // Resets the run record and the console so that a loop can start each case with an empty
  // transcript and no constants pushed by the previous case. The temporary folder and its files
  // are kept, so callers delete or rewrite the ini file themselves.
  void Fresh() {
    ctx = testing::NewRunRecord();
    console_.console = testing::FakeConsole(true);
    ctx.ProgramFolder = temp_.Folder();
  }

  // Flushes pending console output first, so the last printed line is part of the transcript.
  Texts Lines() {
    Flush();
    return testing::TranscriptLines(console_.console.Stream());
  }

  // Reads through platform::ReadProfileString, not through the run's machine, so the result is
  // what the file on disk holds afterwards.
  std::string Stored(const std::string& file, const std::string& section, const std::string& key) {
    return platform::ReadProfileString(temp_.Path(file), section, key);
  }

  // Builds an ItemRef of kind "Ini" for the file, from key lines written as in a script, such as
  // "Ini1Val1Name=Server".
  ItemRef Item(const std::string& file, const Texts& keys, ActionMode mode) {
    return temp_.WriteItem("Ini", file, keys, mode);
  }

  // The value line as printed, with marker "OK" or "FAILED".
  static std::string ValueLine(const std::string& name, const std::string& marker) {
    return "       value \"" + name + "\" [" + marker + "]";
  }

  testing::TempFolder temp_;
  testing::ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
};

// Each row starts from a file holding section [Main] with the given lines, or from no file.
// "Update sees 259 characters only": the stored 300-character text reads back as its first 259
// characters, which differ from the 300-character value, so the value is rewritten and again reads
// back as 259 characters. "Delete leaves a key with an empty text": an empty stored text counts as
// absent, so nothing is removed. In the escapes row, the escape is decoded first and gives the
// "A"; "%c%" then becomes "B" through the constant pushed in the loop.
TEST_F(IniActionTest, WritesRewritesAndDeletesByModeAndStoredText) {
  struct Row {
    const char* name;
    std::string file;  // the section [Main] of the file before, "" for no file
    ActionMode mode;
    std::string value;
    std::string after;  // the key's text afterwards
    bool written;       // the value line and OK were printed
  };
  const std::string long300(300, 'x');
  const Row rows[] = {
      {"Insert writes a missing key", "", ActionMode::Insert, "v", "v", true},
      {"Insert writes a key with an empty text", "Key=\r\n", ActionMode::Insert, "v", "v", true},
      {"Insert leaves a present key alone", "Key=old\r\n", ActionMode::Insert, "v", "old", false},
      {"Insert writes no empty text", "", ActionMode::Insert, "", "", false},
      {"Update rewrites a text that differs", "Key=old\r\n", ActionMode::Update, "new", "new",
       true},
      {"Update compares letter case", "Key=abc\r\n", ActionMode::Update, "ABC", "ABC", true},
      {"Update leaves an equal text alone", "Key=abc\r\n", ActionMode::Update, "abc", "abc", false},
      {"Update compares the text without quotes and blanks", "Key = \"abc\" \r\n",
       ActionMode::Update, "abc", "abc", false},
      {"Update empties a present key", "Key=abc\r\n", ActionMode::Update, "", "", true},
      {"Update writes no empty text for a missing key", "", ActionMode::Update, "", "", false},
      {"Update sees 259 characters only", "Key=" + long300 + "\r\n", ActionMode::Update, long300,
       long300.substr(0, 259), true},
      {"Delete removes a present key", "Key=abc\r\nOther=1\r\n", ActionMode::Delete, "", "", true},
      {"Delete leaves a key with an empty text", "Key=\r\n", ActionMode::Delete, "", "", false},
      {"Delete of a missing key prints nothing", "Other=1\r\n", ActionMode::Delete, "", "", false},
      {"escapes before constants", "", ActionMode::Insert, "\\65%c%", "AB", true},
      {"text after a zero byte is neither written nor compared", "Key=abc\r\n", ActionMode::Update,
       "abc\\0def", "abc", false},
      {"a text that starts with a zero byte is empty", "", ActionMode::Insert, "\\0abc", "", false},
  };
  // Fresh runs before the constant is pushed, because it clears ConstTable. Removing app.ini makes
  // an empty row.file mean that no file exists.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    ctx.ConstTable.push_back(TConst{"c", "B"});
    std::filesystem::remove(temp_.Path("app.ini"));
    if (!row.file.empty()) temp_.Write("app.ini", "[Main]\r\n" + row.file);
    ApplyIniValue(ctx, temp_.Path("app.ini"), "Main", "Key", row.value, row.mode);
    EXPECT_TRUE(ctx.Success);
    EXPECT_EQ(Stored("app.ini", "Main", "Key"), row.after);
    // A row with a write or delete prints exactly one value line marked OK. The other rows print
    // nothing at all.
    EXPECT_EQ(Lines(), row.written ? Texts{ValueLine("Key", "OK")} : Texts{});
    // Every other key stays.
    if (row.file.find("Other=1") != std::string::npos) {
      EXPECT_EQ(Stored("app.ini", "Main", "Other"), "1");
    }
  }
}

// "%key%Name" expands to "ServerName". Update writes to the missing key because the text "host" is
// not empty.
TEST_F(IniActionTest, SubstitutesSectionAndNameAndShowsTheName) {
  ctx.ConstTable.push_back(TConst{"sec", "Main"});
  ctx.ConstTable.push_back(TConst{"key", "Server"});
  ApplyIniValue(ctx, temp_.Path("app.ini"), "%sec%", "%key%Name", "host", ActionMode::Update);
  EXPECT_EQ(Stored("app.ini", "Main", "ServerName"), "host");
  EXPECT_EQ(Lines(), Texts{ValueLine("ServerName", "OK")});
}

// In every mode, the first entry's name expands to nothing. The expected transcript holds one
// error, and the file stays byte for byte as it was, so the second entry (B=8) is not applied
// after the refusal either.
TEST_F(IniActionTest, NameEmptiedBySubstitutionIsRefusedAndLeavesTheFile) {
  const std::string before = "[Main]\r\nA=1\r\nB=2\r\n[Other]\r\nC=3\r\n";
  for (ActionMode mode : {ActionMode::Insert, ActionMode::Update, ActionMode::Delete}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Fresh();
    ctx.ConstTable.push_back(TConst{"none", ""});
    temp_.Write("app.ini", before);
    IniItem(ctx, Item("app.ini",
                      {"Ini1Val1Section=Main", "Ini1Val1Name=%none%", "Ini1Val1Value=x",
                       "Ini1Val2Name=B", "Ini1Val2Value=8"},
                      mode));
    EXPECT_FALSE(ctx.Success);
    EXPECT_EQ(Lines(), (Texts{"    -> app.ini...", ValueLine("", "FAILED"),
                              "ERROR: Ini1Val1Name names no key in section [Main]: the name is "
                              "empty after substitution."}));
    EXPECT_EQ(temp_.Read("app.ini"), before);
  }
}

// folder.ini is made here but used only in the second half. The first call writes into a folder
// that does not exist, which fails with path-not-found; that code also lands in LastErrorCode.
TEST_F(IniActionTest, FailedWriteReportsTheSystemTextAndClearsSuccess) {
  std::filesystem::create_directory(temp_.Path("folder.ini"));
  ApplyIniValue(ctx, temp_.Path("missing/app.ini"), "Main", "Key", "v", ActionMode::Insert);
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(ctx.LastErrorCode, static_cast<int32_t>(util::kErrorPathNotFound));
  Texts expected{ValueLine("Key", "FAILED"),
                 "ERROR: " + platform::CleanErrorText(util::kErrorPathNotFound)};
  EXPECT_EQ(Lines(), expected);

  // An ini file that is a folder reads as empty and cannot be written.
  Fresh();
  ApplyIniValue(ctx, temp_.Path("folder.ini"), "Main", "Key", "v", ActionMode::Update);
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(Lines(), (Texts{ValueLine("Key", "FAILED"),
                            "ERROR: " + platform::CleanErrorText(util::kErrorAccessDenied)}));
}

// Entry 2 has no Section line and is written to [Main], the section of entry 1. There is no entry
// 4, so entries stop there: entry 5's key B in [Late] is never written and reads back empty.
TEST_F(IniActionTest, ItemCarriesTheSectionOverAndStopsAtTheFirstMissingName) {
  temp_.Write("app.ini", "[Main]\r\nServer=old\r\n");
  IniItem(ctx, Item("app.ini",
                    {"Ini1Val1Section=Main", "Ini1Val1Name=Server", "Ini1Val1Value=new",
                     "Ini1Val2Name=Port", "Ini1Val2Value=2100", "Ini1Val3Section=Extra",
                     "Ini1Val3Name=A", "Ini1Val3Value=1", "Ini1Val5Section=Late", "Ini1Val5Name=B",
                     "Ini1Val5Value=2"},
                    ActionMode::Update));
  EXPECT_TRUE(ctx.Success);
  EXPECT_EQ(Stored("app.ini", "Main", "Server"), "new");
  EXPECT_EQ(Stored("app.ini", "Main", "Port"), "2100");
  EXPECT_EQ(Stored("app.ini", "Extra", "A"), "1");
  EXPECT_EQ(Stored("app.ini", "Late", "B"), "");
  EXPECT_EQ(Lines(), (Texts{"    -> app.ini...", ValueLine("Server", "OK"), ValueLine("Port", "OK"),
                            ValueLine("A", "OK")}));
}

// The first entry has no section, so no entry runs: only the label is ended. The label shows the
// file name part, and neither the file nor the "sub" folder is created.
TEST_F(IniActionTest, ItemWithoutFirstSectionOnlyEndsItsLabelLine) {
  IniItem(ctx,
          Item("sub\\app.ini", {"Ini1Val1Name=Server", "Ini1Val1Value=x"}, ActionMode::Insert));
  EXPECT_TRUE(ctx.Success);
  EXPECT_EQ(Lines(), Texts{"    -> app.ini..."});
  EXPECT_FALSE(std::filesystem::exists(temp_.Path("sub")));
}

// Writing into a folder fails with access denied on entry 1. Entry 2 prints no value line, so it
// is never tried.
TEST_F(IniActionTest, ItemStopsAtTheFirstFailedEntry) {
  std::filesystem::create_directory(temp_.Path("dir.ini"));
  IniItem(ctx, Item("dir.ini",
                    {"Ini1Val1Section=Main", "Ini1Val1Name=A", "Ini1Val1Value=1", "Ini1Val2Name=B",
                     "Ini1Val2Value=2"},
                    ActionMode::Insert));
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(Lines(), (Texts{"    -> dir.ini...", ValueLine("A", "FAILED"),
                            "ERROR: " + platform::CleanErrorText(util::kErrorAccessDenied)}));
}

}  // namespace
}  // namespace kestrun
