// The roll-back of a run that was killed: the next run finds its journal and undoes it; a plan
// only says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actions/journal_machine.h"
#include "base/paths.h"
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
  folder.Write("app/a.dll", "old");
  const std::string source = folder.Write("source/a.dll", "new");
  const std::string added = folder.Write("source/b.dll", "added");
  const auto before = testing::SnapshotFiles(folder.Root());
  // What a killed run leaves: the journal of an added and a replaced file, never committed.
  {
    JournalMachine journal(folder.Path("app/" + std::string(kJournalName)));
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
    console.ctx.PlanMode = plan;
    EXPECT_TRUE(RollBackInterruptedRun(console.ctx)) << console.console.Stream();
    EXPECT_TRUE(console.ctx.Success);
    if (plan) {
      EXPECT_EQ(testing::SnapshotFiles(folder.Root()), killed);
      EXPECT_NE(console.console.Stream().find("=> An interrupted run is rolled back first by the next run."),
                std::string::npos);
    } else {
      // b.dll is gone, a.dll is the old version again; the journal and the kept version are gone.
      EXPECT_EQ(folder.Read("app/a.dll"), "old");
      EXPECT_FALSE(fs::exists(folder.Path("app/" + std::string(kJournalName))));
      EXPECT_EQ(testing::SnapshotFiles(folder.Root()), before);
      EXPECT_NE(console.console.Stream().find("=> Rolling back an interrupted run..."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestrun
