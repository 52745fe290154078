// The roll-back of a run that was killed: the next run finds its journal and undoes it; a plan
// only says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "machine/journal_recorder.h"
#include "machine/real_machine.h"
#include "base/run_context.h"
#include "fake_console.h"
#include "machine_snapshot.h"
#include "run/update_run.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

namespace fs = std::filesystem;

TEST(InterruptedRunTest, AReadableJournalIsRolledBackByARunAndLeftAsItIsByAPlan) {
  testing::TempFolder folder;
  folder.Write("app/update.ini", "[Options]\r\nRollback=1\r\n[Update]\r\nFile1=*.dll\r\n");
  folder.Write("app/a.dll", "old");
  const std::string source = folder.Write("source/a.dll", "new");
  const std::string added = folder.Write("source/b.dll", "added");
  const auto before = testing::SnapshotFiles(folder.Root());
  // What a killed run leaves: the journal of an added and a replaced file, never committed.
  {
    RealMachine disk;
    JournalMachine journal(disk, folder.Path("app/" + std::string(kJournalName)));
    ASSERT_EQ(journal.Start(), 0u);
    ASSERT_EQ(journal.CopyFileOver(added, folder.Path("app/b.dll")), 0u);
    ASSERT_EQ(journal.CopyFileOver(source, folder.Path("app/a.dll")), 0u);
    journal.Close();
  }
  ASSERT_EQ(folder.Read("app/a.dll"), "new");
  const auto killed = testing::SnapshotFiles(folder.Root());

  for (const bool plan : {true, false}) {
    SCOPED_TRACE(plan ? "plan" : "run");
    testing::ConsoleFixture console(true);
    console.ctx.ProgramFolder = folder.Path("app") + platform::kPathSeparator;
    console.ctx.ScriptName = "update.ini";
    console.ctx.PlanMode = plan;
    EXPECT_TRUE(RollBackInterruptedRun(console.ctx)) << console.console.Stream();
    EXPECT_TRUE(console.ctx.Success);
    if (plan) {
      EXPECT_EQ(testing::SnapshotFiles(folder.Root()), killed);
      EXPECT_NE(console.console.Stream().find(
                    "=> An interrupted run is rolled back first by the next run."),
                std::string::npos);
    } else {
      // b.dll is gone, a.dll is the old version again; the journal and the kept version are gone.
      EXPECT_EQ(folder.Read("app/a.dll"), "old");
      EXPECT_FALSE(fs::exists(folder.Path("app/" + std::string(kJournalName))));
      EXPECT_EQ(testing::SnapshotFiles(folder.Root()), before);
      EXPECT_NE(console.console.Stream().find("=> Rolling back an interrupted run..."),
                std::string::npos);
    }
  }
}

// A path as a journal line holds it: its backslashes escaped.
std::string Field(const std::string& path) {
  std::string field;
  for (char c : path) field += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return field;
}

// A journal may undo only what the installed script's items name; one that reaches further, or
// holds a record that is not sound, is kept and nothing at all is undone.
TEST(InterruptedRunTest, AJournalOutsideTheScriptOrNotSoundIsRefusedWhole) {
  testing::TempFolder folder;
  const std::string app = folder.Path("app") + platform::kPathSeparator;
  const std::string inApp = Field(app);
  const std::string header = "Kestrun journal\t1\t" KESTRUN_VERSION "\t;\r\n";
  // A first record the script allows: undoing it would delete the new a.dll.
  const std::string allowed = "copy\t" + inApp + "a.dll\t\t;\r\n";
  const std::string victim = Field(folder.Path("outside/victim.txt"));
  const std::string aside = Field(folder.Path("outside/.victim.txt.kestrun-99999-000001"));
  struct Row {
    const char* name;
    std::string record;
  };
  const Row rows[] = {
      {"a delete outside the program folder", "copy\t" + victim + "\t\t;\r\n"},
      {"an overwrite with a kept-aside file", "copy\t" + victim + "\t" + aside + "\t;\r\n"},
      {"a kept-aside file in another folder", "copy\t" + inApp + "a.dll\t" + aside + "\t;\r\n"},
      {"a folder the script does not name", "mkdir\t" + Field(folder.Path("outside")) + "\t;\r\n"},
      {"a registry key the script does not name", "key+\t1\tSoftware\\Other\t;\r\n"},
      {"attributes that are no number", "attr\t" + inApp + "a.dll\tnotanumber\t;\r\n"},
      {"a root that is no number", "key+\tabc\tSoftware\\KsTest\t;\r\n"},
      {"a root out of range", "key+\t42\tSoftware\\KsTest\t;\r\n"},
      {"an unknown kind", "nonsense\tx\t;\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    folder.Write("app/update.ini",
                 "[Options]\r\nRollback=1\r\n[Update]\r\nFile1=a.dll\r\n"
                 "Reg1=HKCU\\Software\\KsTest\r\n");
    folder.Write("app/a.dll", "new");
    folder.Write("outside/victim.txt", "victim");
    folder.Write("outside/.victim.txt.kestrun-99999-000001", "attacker");
    folder.Write("app/" + std::string(kJournalName), header + allowed + row.record);
    const auto before = testing::SnapshotFiles(folder.Root());
    for (const bool plan : {true, false}) {
      testing::ConsoleFixture console(true);
      console.ctx.ProgramFolder = app;
      console.ctx.ScriptName = "update.ini";
      console.ctx.PlanMode = plan;
      // The run and the plan end alike: refused, kept, nothing changed.
      EXPECT_FALSE(RollBackInterruptedRun(console.ctx));
      EXPECT_FALSE(console.ctx.Success);
      EXPECT_EQ(testing::SnapshotFiles(folder.Root()), before);
      EXPECT_NE(console.console.Stream().find(
                    "it is kept and nothing is changed. First record refused: "),
                std::string::npos)
          << console.console.Stream();
    }
  }
}

// What a run killed as it made its journal leaves holds no change: the next run removes it and
// goes on; a plan leaves it to the run.
TEST(InterruptedRunTest, AJournalCutShortBeforeItsFirstRecordIsRemoved) {
  const std::string header = "Kestrun journal\t1\t" KESTRUN_VERSION "\t;\r\n";
  const std::string journals[] = {"", "Kestrun jour", header, header + "copy\t/x",
                                  "Kestrun journal\t1\t0.9\t;\r\n"};
  for (const std::string& journal : journals) {
    SCOPED_TRACE(journal);
    testing::TempFolder folder;
    folder.Write("app/update.ini", "[Options]\r\nRollback=1\r\n");
    folder.Write("app/" + std::string(kJournalName), journal);
    for (const bool plan : {true, false}) {
      testing::ConsoleFixture console(true);
      console.ctx.ProgramFolder = folder.Path("app") + platform::kPathSeparator;
      console.ctx.ScriptName = "update.ini";
      console.ctx.PlanMode = plan;
      EXPECT_TRUE(RollBackInterruptedRun(console.ctx)) << console.console.Stream();
      EXPECT_EQ(fs::exists(folder.Path("app/" + std::string(kJournalName))), plan);
    }
  }
}

// An undo that fails keeps the journal for the next run and fails the run; a journal found while
// the script does not ask for roll-backs is left alone.
TEST(InterruptedRunTest, AFailedUndoKeepsTheJournalAndAScriptWithoutRollbackLeavesItAlone) {
  testing::TempFolder folder;
  const std::string app = folder.Path("app") + platform::kPathSeparator;
  // The folder's parent is gone, so it cannot be made again.
  const std::string journal =
      "Kestrun journal\t1\t" KESTRUN_VERSION "\t;\r\nrmdir\t" + Field(app) + "gone/sub\t;\r\n";
  folder.Write("app/" + std::string(kJournalName), journal);
  for (const char* rollback : {"1", "0"}) {
    SCOPED_TRACE(rollback);
    folder.Write("app/update.ini", std::string("[Options]\r\nRollback=") + rollback +
                                       "\r\n[Delete]\r\nDir1=gone\\sub\r\n");
    testing::ConsoleFixture console(true);
    console.ctx.ProgramFolder = app;
    console.ctx.ScriptName = "update.ini";
    EXPECT_EQ(RollBackInterruptedRun(console.ctx), rollback[0] == '0') << console.console.Stream();
    EXPECT_EQ(console.ctx.Success, rollback[0] == '0');
    EXPECT_EQ(folder.Read("app/" + std::string(kJournalName)), journal);
  }
}

}  // namespace
}  // namespace kestrun
