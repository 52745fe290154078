// The [Options] section and the settings file.
#include "script/options.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths.h"
#include "base/run_context.h"
#include "platform/system.h"
#include "fake_console.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

// Each test gets its own temporary program folder; the constant table holds windir and an empty
// srcdir, so the tests can see what ReadOptions stores in srcdir.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    ctx.ProgramFolder = folder.Folder();
    ctx.ProgramFileName = "kestrun.exe";
    ctx.ConstTable = {{"windir", "W"}, {"srcdir", ""}};
  }
  std::string Constant(const std::string& name) const {
    for (const TConst& c : ctx.ConstTable) {
      if (c.Name == name) return c.Value;
    }
    return "<none>";
  }
  testing::ConsoleFixture fx;
  testing::TempFolder folder;
  // This reference is bound after fx is built, since members are initialized in declaration order
  // and fx comes first.
  RunContext& ctx = fx.ctx;
};

// The default SourcePath is the program folder, which ends in a separator, so srcdir plus one
// separator equals it; SelfPause 500 is the context's own value, because ReadOptions leaves it
// alone.
TEST_F(OptionsTest, ScriptWithoutOptionsGivesTheDefaults) {
  ReadOptions(ctx, folder.Write("update.ini", "[Insert]\r\nFile1=a\r\n"));
  EXPECT_EQ(ctx.SourcePath, folder.Folder());
  EXPECT_EQ(Constant("srcdir") + platform::kPathSeparator, folder.Folder());
  EXPECT_EQ(ctx.SettingsFileName, "");
  EXPECT_EQ(ctx.LanguageFileName, "");
  EXPECT_EQ(ctx.Pause, 0);
  EXPECT_EQ(ctx.SelfPause, 500);
  EXPECT_EQ(fx.console.Title(), "");
}

// settings.ini is loaded before WinHeader is expanded, so %who% becomes settings; $10 parses as
// 16, and -5 is stored as it is because SelfPause has no lower bound.
TEST_F(OptionsTest, ReadsEveryKey) {
  folder.Write("settings.ini", "[Constants]\r\nshare=\\\\server\\updates\r\nwho=settings\r\n");
  ReadOptions(ctx, folder.Write("update.ini",
                                "[Options]\r\n"
                                "Settings=settings.ini\r\n"
                                "WinHeader=Update of %who%\r\n"
                                "SourcePath=%share%\r\n"
                                "Language=.rus\r\n"
                                "Pause=$10\r\n"
                                "SelfPause=-5\r\n"));
  EXPECT_EQ(ctx.SettingsFileName, "settings.ini");
  EXPECT_EQ(fx.console.Title(), "Update of settings");
  // The separator is added before substitution, so the stored folder always ends with one.
  EXPECT_EQ(ctx.SourcePath, std::string("\\\\server\\updates") + platform::kPathSeparator);
  EXPECT_EQ(Constant("srcdir"), "\\\\server\\updates");
  EXPECT_EQ(ctx.LanguageFileName, "kestrun.rus");
  EXPECT_EQ(ctx.Pause, 16);
  EXPECT_EQ(ctx.SelfPause, -5);
}

TEST_F(OptionsTest, FallbacksForPausesAndLanguage) {
  // A program name without a dot is taken whole, so Language=lng is appended straight to it.
  ctx.ProgramFileName = "kestrun";
  ReadOptions(ctx, folder.Write("update.ini",
                                "[Options]\r\nPause=abc\r\nSelfPause=abc\r\nLanguage=lng\r\n"));
  EXPECT_EQ(ctx.Pause, 0);
  EXPECT_EQ(ctx.SelfPause, 500);
  EXPECT_EQ(ctx.LanguageFileName, "kestrunlng");
  // Missing keys keep the values read before.
  ctx.Pause = 7;
  ctx.SelfPause = 9;
  ReadOptions(ctx, folder.Write("other.ini", "[Options]\r\n"));
  EXPECT_EQ(ctx.Pause, 7);
  EXPECT_EQ(ctx.SelfPause, 9);
}

// The empty value and soon both get the 300-second default; only negative numbers are raised, to
// 0.
TEST_F(OptionsTest, LockWaitIsSecondsWithADefaultOfFiveMinutes) {
  const struct {
    const char* script;
    int64_t seconds;
  } cases[] = {
      {"[Insert]\r\nFile1=a\r\n", 300},        {"[Options]\r\nLockWait=12\r\n", 12},
      {"[Options]\r\nLockWait=0\r\n", 0},      {"[Options]\r\nLockWait=-5\r\n", 0},
      {"[Options]\r\nLockWait=soon\r\n", 300}, {"[Options]\r\nLockWait=\r\n", 300},
      {"[Options]\r\nLockWait=$10\r\n", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(ReadLockWait(ctx, folder.Write("update.ini", c.script)), c.seconds);
  }
}

TEST_F(OptionsTest, StartOfflineIsOnForANumberOtherThanZero) {
  // %offline% expands to 1 and turns the option on; yes is not a number and counts as 0.
  ctx.ConstTable.push_back({"offline", "1"});
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"2", true},    {"%offline%", true}, {"0", false},
               {"", false}, {"yes", false}, {"-1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string script = std::string("[Options]\r\nStartOffline=") + c.value + "\r\n";
    EXPECT_EQ(ReadStartOffline(ctx, folder.Write("update.ini", script)), c.on);
  }
}

TEST_F(OptionsTest, LogFileTakesConstantsAndEnvironmentAndLiesInTheProgramFolderWhenRelative) {
  // Both the environment variable and the constant are substituted; a result that is a full path
  // is kept, and a relative one gets the program folder in front.
  platform::SetEnvironmentValue("KESTRUN_LOG_TEST_HOST", "PC07");
  ctx.ConstTable.push_back({"logs", "\\\\server\\logs"});
  ReadOptions(ctx, folder.Write("update.ini",
                                "[Options]\r\nLogFile=%logs%\\%KESTRUN_LOG_TEST_HOST%.log\r\n"));
  EXPECT_EQ(ctx.LogFileOption, std::optional<std::string>("\\\\server\\logs\\PC07.log"));
  ReadOptions(ctx, folder.Write("update.ini", "[Options]\r\nLogFile=run.log\r\n"));
  EXPECT_EQ(ctx.LogFileOption, std::optional<std::string>(folder.Folder() + "run.log"));
  // A constant that is empty never stops the run here: the log is no reason to fail.
  ctx.ConstTable.push_back({"empty", ""});
  EXPECT_NO_THROW(
      ReadOptions(ctx, folder.Write("update.ini", "[Options]\r\nLogFile=%empty%\\run.log\r\n")));
  // A script without LogFile stores an empty value, not the program folder.
  ReadOptions(ctx, folder.Write("update.ini", "[Options]\r\n"));
  EXPECT_EQ(ctx.LogFileOption, std::optional<std::string>(""));
}

}  // namespace
}  // namespace kestrun
