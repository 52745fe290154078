// The [Options] section and the settings file.
#include "script/options.h"

#include <gtest/gtest.h>

#include "fake_console.h"
#include "platform/paths.h"
#include "run/context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    Ctx().ProgramFolder = folder.Folder();
    Ctx().ProgramFileName = "kestrun.exe";
    Ctx().ConstTable = {{"windir", "W"}, {"srcdir", ""}};
  }
  std::string Constant(const std::string& name) const {
    for (const TConst& c : Ctx().ConstTable) {
      if (c.Name == name) return c.Value;
    }
    return "<none>";
  }
  testing::ConsoleFixture fx;  // starts a fresh run record
  testing::TempFolder folder;
};

TEST_F(OptionsTest, ScriptWithoutOptionsGivesTheDefaults) {
  ReadOptions(folder.Write("update.ini", "[Insert]\r\nFile1=a\r\n"));
  const RunContext& ctx = Ctx();
  EXPECT_EQ(ctx.SourcePath, folder.Folder());
  EXPECT_EQ(Constant("srcdir") + platform::kPathSeparator, folder.Folder());
  EXPECT_EQ(ctx.SettingsFileName, "");
  EXPECT_EQ(ctx.LanguageFileName, "");
  EXPECT_EQ(ctx.Pause, 0);
  EXPECT_EQ(ctx.SelfPause, 500);
  EXPECT_EQ(fx.console.Title(), "");
}

TEST_F(OptionsTest, ReadsEveryKey) {
  folder.Write("settings.ini", "[Constants]\r\nshare=\\\\server\\updates\r\nwho=settings\r\n");
  ReadOptions(folder.Write("update.ini",
                           "[Options]\r\n"
                           "Settings=settings.ini\r\n"
                           "WinHeader=Update of %who%\r\n"
                           "SourcePath=%share%\r\n"
                           "Language=.rus\r\n"
                           "Pause=$10\r\n"
                           "SelfPause=-5\r\n"));
  const RunContext& ctx = Ctx();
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
  Ctx().ProgramFileName = "kestrun";
  ReadOptions(folder.Write("update.ini", "[Options]\r\nPause=abc\r\nSelfPause=abc\r\nLanguage=lng\r\n"));
  EXPECT_EQ(Ctx().Pause, 0);
  EXPECT_EQ(Ctx().SelfPause, 500);
  EXPECT_EQ(Ctx().LanguageFileName, "kestrunlng");
  // Missing keys keep the values read before.
  Ctx().Pause = 7;
  Ctx().SelfPause = 9;
  ReadOptions(folder.Write("other.ini", "[Options]\r\n"));
  EXPECT_EQ(Ctx().Pause, 7);
  EXPECT_EQ(Ctx().SelfPause, 9);
}

TEST_F(OptionsTest, LockWaitIsSecondsWithADefaultOfFiveMinutes) {
  const struct {
    const char* script;
    int64_t seconds;
  } cases[] = {
      {"[Insert]\r\nFile1=a\r\n", 300},
      {"[Options]\r\nLockWait=12\r\n", 12},
      {"[Options]\r\nLockWait=0\r\n", 0},
      {"[Options]\r\nLockWait=-5\r\n", 0},
      {"[Options]\r\nLockWait=soon\r\n", 300},
      {"[Options]\r\nLockWait=\r\n", 300},
      {"[Options]\r\nLockWait=$10\r\n", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(ReadLockWait(folder.Write("update.ini", c.script)), c.seconds);
  }
}

}  // namespace
}  // namespace kestrun
