// Operations at the next restart: the staged name, wininit.ini entries of the 9x family and the
// delayed operations of the NT family.
#include "actions/restart.h"

#include <gtest/gtest.h>

#include "actions/file_test_support.h"
#include "util/errors.h"
#include "base/run_context.h"
#include "machine/journal_recorder.h"
#include "machine/journal_rollback.h"
#include "machine/real_machine.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace kestrun {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(Restart, StagedNameIsBesideTheTargetWithAnUnderscore) {
  struct Row {
    const char* target;
    const char* staged;
  };
  const Row rows[] = {
      {"C:\\app\\bin\\a.dll", "C:\\app\\bin\\_a.dll"},
      {"/opt/app/a.dll", "/opt/app/_a.dll"},
      {"a.dll", "_a.dll"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(StagedName(row.target), row.staged);
  }
}

class RestartTest : public testing::FileTreeTest {
 protected:
  RestartTest() {
    fs::create_directories(root_ / "windows");
    // The windows folder as the windir constant names it, without a trailing separator.
    ctx.ConstTable.push_back({"WinDir", Path("windows")});
    MakeFile("source/a.dll", "new a", 0);
    MakeFile("source/b.dll", "new b", 0);
    MakeFile("app/a.dll", "old a", 0);
    MakeFile("app/b.dll", "old b", 0);
  }
  ~RestartTest() override { platform::ResetPlatformFamily(); }

  std::string Wininit() const { return Path("windows/wininit.ini"); }

  // The strings of the NT family's list of pending operations.
  static Strings PendingOperations() {
    const std::string data = testing::PendingRenameOperations();
    Strings strings;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != '\0') continue;
      strings.push_back(data.substr(start, i - start));
      start = i + 1;
    }
    // The list ends with an empty string after its last operation.
    if (!strings.empty() && strings.back().empty() && strings.size() % 2 == 1) strings.pop_back();
    return strings;
  }
  static bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(RestartTest, NineXFamilyAppendsRenameEntriesToWininit) {
  platform::ForcePlatformFamily(false);
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), Path("app/a.dll")), 0u);
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/b.dll"), Path("app/b.dll")), 0u);
  EXPECT_EQ(Content("app/_a.dll"), "new a");
  EXPECT_EQ(Content("app/a.dll"), "old a");
  // The names in their short form, where the file system has one.
  const std::string a = platform::ShortPathName(Path("app/a.dll"));
  const std::string b = platform::ShortPathName(Path("app/b.dll"));
  const std::string stagedA = platform::ShortPathName(Path("app/_a.dll"));
  const std::string stagedB = platform::ShortPathName(Path("app/_b.dll"));
  // Every NUL line is kept, in order. The same replacement scheduled again (a second run
  // before the restart) is not added twice; a deletion is.
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), Path("app/a.dll")), 0u);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, Path("app/a.dll")), 0u);
  EXPECT_EQ(Content("windows/wininit.ini"), "[Rename]\r\nNUL=" + a + "\r\n" + a + "=" + stagedA +
                                                "\r\n" + "\r\nNUL=" + b + "\r\n" + b + "=" +
                                                stagedB + "\r\n" + "\r\nNUL=" + a + "\r\n");
}

TEST_F(RestartTest, NineXFamilyAddsItsSectionAfterOthers) {
  platform::ForcePlatformFamily(false);
  const std::string a = platform::ShortPathName(Path("app/a.dll"));
  MakeFile("windows/wininit.ini", "[Rename]\r\nNUL=x\r\n[Other]\r\nk=v", 0);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, Path("app/a.dll")), 0u);
  EXPECT_EQ(Content("windows/wininit.ini"),
            "[Rename]\r\nNUL=x\r\n[Other]\r\nk=v\r\n[Rename]\r\nNUL=" + a + "\r\n");
}

TEST_F(RestartTest, NtFamilyQueuesDeletionThenRename) {
  platform::ForcePlatformFamily(true);
  const std::string a = Path("app/a.dll"), staged = StagedName(a);
  const Strings before = PendingOperations();
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, Path("app/b.dll")), 0u);
  EXPECT_EQ(Content("app/_a.dll"), "new a");
  EXPECT_FALSE(Exists("windows/wininit.ini"));

  const Strings after = PendingOperations();
  ASSERT_EQ(after.size(), before.size() + 6);
  const Strings added(after.begin() + static_cast<long>(before.size()), after.end());
  // Each operation is a pair: a deletion has an empty second string.
  EXPECT_TRUE(EndsWith(added[0], a)) << added[0];
  EXPECT_EQ(added[1], "");
  EXPECT_TRUE(EndsWith(added[2], staged)) << added[2];
  EXPECT_TRUE(EndsWith(added[3], a)) << added[3];
  EXPECT_TRUE(EndsWith(added[4], Path("app/b.dll"))) << added[4];
  EXPECT_EQ(added[5], "");

  // The same replacement again (a second run before the restart) refreshes the staged copy
  // and queues nothing more.
  MakeFile("source/a.dll", "newer a", 0);
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  EXPECT_EQ(Content("app/_a.dll"), "newer a");
  EXPECT_EQ(PendingOperations(), after);
}

TEST_F(RestartTest, FailedStagingSchedulesNothing) {
  for (const bool nt : {false, true}) {
    SCOPED_TRACE(nt ? "NT" : "9x");
    platform::ForcePlatformFamily(nt);
    const Strings before = PendingOperations();
    EXPECT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), Path("nofolder/a.dll")),
              util::kErrorPathNotFound);
    EXPECT_EQ(PendingOperations(), before);
    EXPECT_FALSE(Exists("windows/wininit.ini"));
  }
}

}  // namespace
}  // namespace kestrun

namespace kestrun {
namespace {

// A replacement or deletion queued by an earlier run, then the target copied or deleted by a
// later one: at the restart the older staged copy would replace the newer file, or the deleted
// file come back.
TEST_F(RestartTest, NtFamilyWithdrawsWhatEarlierRunsQueuedForTheTarget) {
  platform::ForcePlatformFamily(true);
  const std::string a = Path("app/a.dll"), b = Path("app/b.dll");
  const Strings before = PendingOperations();
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, b), 0u);
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  const Strings queued = PendingOperations();

  // Another target's entries stay, and a target with nothing queued changes nothing.
  ASSERT_EQ(WithdrawRestart(ctx, Path("app/c.dll")), 0u);
  EXPECT_EQ(PendingOperations(), queued);
  ASSERT_EQ(WithdrawRestart(ctx, a), 0u);
  EXPECT_FALSE(Exists("app/_a.dll"));
  EXPECT_EQ(Content("app/a.dll"), "old a");
  Strings left = before;
  left.insert(left.end(), {queued[before.size() + 4], ""});
  EXPECT_EQ(PendingOperations(), left);
  ASSERT_EQ(WithdrawRestart(ctx, b), 0u);
  EXPECT_EQ(PendingOperations(), before);
  EXPECT_EQ(Content("app/b.dll"), "old b");
}

TEST_F(RestartTest, NineXFamilyWithdrawsWhatEarlierRunsQueuedForTheTarget) {
  platform::ForcePlatformFamily(false);
  const std::string a = Path("app/a.dll"), b = Path("app/b.dll");
  const std::string shortB = platform::ShortPathName(b);
  MakeFile("windows/wininit.ini", "[Other]\r\nk=v\r\n", 0);
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, b), 0u);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, a), 0u);
  const std::string queued = Content("windows/wininit.ini");

  // Another target's entries stay, and a target with nothing queued changes nothing.
  ASSERT_EQ(WithdrawRestart(ctx, Path("app/c.dll")), 0u);
  EXPECT_EQ(Content("windows/wininit.ini"), queued);
  // Every line that ends at the target goes, its staged copy with them; the rest of the file
  // stays as it was, line ends included.
  ASSERT_EQ(WithdrawRestart(ctx, a), 0u);
  EXPECT_FALSE(Exists("app/_a.dll"));
  EXPECT_EQ(Content("app/a.dll"), "old a");
  EXPECT_EQ(Content("windows/wininit.ini"),
            "[Other]\r\nk=v\r\n\r\n[Rename]\r\n\r\nNUL=" + shortB + "\r\n\r\n");
  ASSERT_EQ(WithdrawRestart(ctx, b), 0u);
  EXPECT_EQ(Content("windows/wininit.ini"), "[Other]\r\nk=v\r\n\r\n[Rename]\r\n\r\n\r\n");
  EXPECT_EQ(Content("app/b.dll"), "old b");
}

// A run with Rollback=1 that takes a target's entries out of wininit.ini and is then undone
// leaves the file as it found it, the other entries in their places.
TEST_F(RestartTest, NineXFamilyWithdrawalIsRolledBack) {
  platform::ForcePlatformFamily(false);
  const std::string a = Path("app/a.dll");
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, Path("app/b.dll")), 0u);
  const std::string queued = Content("windows/wininit.ini");
  const std::string journalPath = Path("app/kestrun.journal");
  {
    RealMachine disk;
    JournalMachine journal(disk, journalPath);
    ASSERT_EQ(journal.Start(), 0u);
    ctx.Installation = &journal;
    ASSERT_EQ(WithdrawRestart(ctx, a), 0u);
    ctx.Installation = nullptr;
    journal.Close();
  }
  ASSERT_NE(Content("windows/wininit.ini"), queued);
  RollBackJournal(journalPath, nullptr, [](const std::string& what, uint32_t code) {
    ADD_FAILURE() << what << ": " << code;
  });
  EXPECT_EQ(Content("windows/wininit.ini"), queued);
  EXPECT_EQ(Content("app/_a.dll"), "new a");
}

}  // namespace
}  // namespace kestrun
