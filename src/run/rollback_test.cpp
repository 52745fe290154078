// The roll-back of a run that was killed: the next run finds its journal and undoes it; a plan
// only says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "machine/journal_recorder.h"
#include "machine/real_machine.h"
#include "base/run_context.h"
#include "fake_console.h"
#include "machine_snapshot.h"
#include "run/status_record.h"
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

// The journals in the program folder set aside by a run: their names and contents.
testing::Snapshot SetAside(const testing::TempFolder& folder) {
  testing::Snapshot found;
  for (const auto& entry : fs::directory_iterator(folder.Path("app"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("kestrun.refused-", 0) == 0) found[name] = folder.Read("app/" + name);
  }
  return found;
}

// A journal may undo only the program folder's files and, outside it, what the installed
// script's items name; a path is compared as Windows resolves it. One that reaches further, or
// holds a record that is not sound, is refused whole: nothing of it is undone, the run sets it
// aside under another name and goes on; a plan only says so.
TEST(InterruptedRunTest, AJournalOutsideTheScriptOrNotSoundIsSetAsideWhole) {
  testing::TempFolder folder;
  const std::string app = folder.Path("app") + platform::kPathSeparator;
  const std::string inApp = Field(app);
  const std::string header = "Kestrun journal\t1\t" KESTRUN_VERSION "\t;\r\n";
  // A first record the script allows: undoing it would delete the new a.dll.
  const std::string allowed = "copy\t" + inApp + "a.dll\t\t;\r\n";
  const std::string victim = Field(folder.Path("outside/victim.txt"));
  const std::string aside = Field(folder.Path("outside/.victim.txt.kestrun-99999-000001"));
  // Hidden and system, as a planted record would set them.
  const std::string hide = "\t6\t;\r\n";
  struct Row {
    const char* name;
    std::string record;
    const char* refused;  // the start of the record the report names
  };
  const Row rows[] = {
      {"a delete outside the program folder", "copy\t" + victim + "\t\t;\r\n", "copy "},
      {"an overwrite with a kept-aside file", "copy\t" + victim + "\t" + aside + "\t;\r\n",
       "copy "},
      {"a kept-aside file in another folder", "copy\t" + inApp + "a.dll\t" + aside + "\t;\r\n",
       "copy\t"},
      {"a folder the script does not name", "mkdir\t" + Field(folder.Path("outside")) + "\t;\r\n",
       "mkdir "},
      {"the folder above, which the wildcard matches as \"..\"", "attr\t" + inApp + ".." + hide,
       "attr "},
      {"the folder above through a subfolder", "attr\t" + inApp + "sub\\..\\.." + hide, "attr "},
      {"the program folder itself as \".\"", "attr\t" + inApp + "." + hide, "attr "},
      {"the program folder itself as \"...\"", "attr\t" + inApp + "..." + hide, "attr "},
      {"a device in the program folder", "attr\t" + inApp + "CON" + hide, "attr "},
      {"a registry key the script does not name", "key+\t1\tSoftware\\Other\t;\r\n", "key+ "},
      {"attributes that are no number", "attr\t" + inApp + "a.dll\tnotanumber\t;\r\n", "attr\t"},
      {"a root that is no number", "key+\tabc\tSoftware\\KsTest\t;\r\n", "key+\t"},
      {"a root out of range", "key+\t42\tSoftware\\KsTest\t;\r\n", "key+\t"},
      {"an unknown kind", "nonsense\tx\t;\r\n", "nonsense"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The wildcard item names every file of the program folder, "." and ".." included as names.
    folder.Write("app/update.ini",
                 "[Options]\r\nRollback=1\r\n[Update]\r\nFile1=*\r\n"
                 "Reg1=HKCU\\Software\\KsTest\r\n");
    folder.Write("app/a.dll", "new");
    folder.Write("outside/victim.txt", "victim");
    folder.Write("outside/.victim.txt.kestrun-99999-000001", "attacker");
    const std::string journal = header + allowed + row.record;
    folder.Write("app/" + std::string(kJournalName), journal);
    uint32_t above = 0;
    ASSERT_EQ(platform::QueryAttributes(folder.Path(""), above), 0u);
    auto before = testing::SnapshotFiles(folder.Root());
    for (const bool plan : {true, false}) {
      SCOPED_TRACE(plan ? "plan" : "run");
      testing::ConsoleFixture console(true);
      console.ctx.ProgramFolder = app;
      console.ctx.ScriptName = "update.ini";
      console.ctx.PlanMode = plan;
      EXPECT_TRUE(RollBackInterruptedRun(console.ctx)) << console.console.Stream();
      EXPECT_TRUE(console.ctx.Success);
      const std::string report = console.console.Stream();
      EXPECT_NE(report.find("WARNING: kestrun.journal was written by another program version or "
                            "is damaged; nothing of it is undone. First record refused: " +
                            std::string(row.refused)),
                std::string::npos)
          << report;
      uint32_t after = 0;
      EXPECT_EQ(platform::QueryAttributes(folder.Path(""), after), 0u);
      EXPECT_EQ(after, above);
      // Nothing but the journal's name changed: the plan leaves it, the run sets it aside.
      auto now = testing::SnapshotFiles(folder.Root());
      const testing::Snapshot setAside = SetAside(folder);
      if (plan) {
        EXPECT_TRUE(setAside.empty());
        EXPECT_EQ(console.ctx.SetAsideJournal, "");
        EXPECT_NE(report.find("The run sets it aside and goes on."), std::string::npos);
      } else {
        ASSERT_EQ(setAside.size(), 1u);
        EXPECT_EQ(console.ctx.SetAsideJournal, setAside.begin()->first);
        EXPECT_EQ(setAside.begin()->second, journal);
        EXPECT_NE(report.find("It is kept as " + setAside.begin()->first + "; the run goes on."),
                  std::string::npos)
            << report;
        now.erase("app/" + setAside.begin()->first);
        before.erase("app/" + std::string(kJournalName));
        fs::remove(folder.Path("app/" + setAside.begin()->first));
      }
      EXPECT_EQ(now, before);
    }
  }
}

// A journal that the killed run wrote itself is undone in the program folder whatever the script
// says now: an administrator's edit of the script after the kill no longer names the files, and
// the run that finds the journal puts them back as they were.
TEST(InterruptedRunTest, AGenuineJournalInTheProgramFolderIsUndoneAfterTheScriptChanged) {
  testing::TempFolder folder;
  folder.Write("app/update.ini", "[Options]\r\nRollback=1\r\n[Update]\r\nFile1=*.dat\r\n");
  folder.Write("app/f0.dat", "old");
  const std::string source = folder.Write("source/f0.dat", "new");
  const std::string added = folder.Write("source/sub/f1.dat", "added");
  const auto before = testing::SnapshotFiles(folder.Root());
  {
    RealMachine disk;
    JournalMachine journal(disk, folder.Path("app/" + std::string(kJournalName)));
    ASSERT_EQ(journal.Start(), 0u);
    ASSERT_EQ(journal.MakeFolder(folder.Path("app/sub")), 0u);
    ASSERT_EQ(journal.CopyFileOver(added, folder.Path("app/sub/f1.dat")), 0u);
    ASSERT_EQ(journal.CopyFileOver(source, folder.Path("app/f0.dat")), 0u);
    journal.Close();
  }
  // The script no longer names any of these.
  folder.Write("app/update.ini", "[Options]\r\nRollback=1\r\n[Update]\r\nFile1=other.dll\r\n");
  auto expected = before;
  expected["app/update.ini"] = folder.Read("app/update.ini");
  testing::ConsoleFixture console(true);
  console.ctx.ProgramFolder = folder.Path("app") + platform::kPathSeparator;
  console.ctx.ScriptName = "update.ini";
  EXPECT_TRUE(RollBackInterruptedRun(console.ctx)) << console.console.Stream();
  EXPECT_TRUE(console.ctx.Success);
  EXPECT_EQ(testing::SnapshotFiles(folder.Root()), expected);
}

// The status record names the journal a run set aside, so that the fleet report can show it; a
// run that set none aside writes no such field.
TEST(InterruptedRunTest, TheStatusRecordNamesTheSetAsideJournal) {
  StatusRecord record;
  record.Computer = "PC01";
  record.Result = "ok";
  record.Ended = 1;
  EXPECT_EQ(StatusRecordText(record).find("journal="), std::string::npos);
  record.Journal = "kestrun.refused-20261218-021500.journal";
  const std::string text = StatusRecordText(record);
  EXPECT_NE(text.find("\tjournal=kestrun.refused-20261218-021500.journal"), std::string::npos);
  StatusRecord read;
  ASSERT_TRUE(ParseStatusRecord(text, read));
  EXPECT_EQ(read.Journal, record.Journal);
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
