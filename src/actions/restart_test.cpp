// Operations at the next restart: the staged name, wininit.ini entries of the 9x family and the
// delayed operations of the NT family.
#include "actions/restart.h"

#include <gtest/gtest.h>

#include "actions/file_test_support.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "base/run_context.h"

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
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(RestartTest, NineXFamilyWritesRenameEntriesToWininit) {
  platform::ForcePlatformFamily(false);
  const std::string a = Path("app/a.dll"), b = Path("app/b.dll");
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), a), 0u);
  EXPECT_EQ(Content("app/_a.dll"), "new a");
  EXPECT_EQ(Content("app/a.dll"), "old a");
  EXPECT_EQ(platform::ReadProfileString(Wininit(), "Rename", std::string("NUL")), a);
  EXPECT_EQ(platform::ReadProfileString(Wininit(), "Rename", a), StagedName(a));
  // The deletion entry comes before the rename entry.
  const std::string text = Content("windows/wininit.ini");
  EXPECT_LT(text.find("NUL="), text.find(a + "="));

  // A second file: one "NUL" key per section, so its deletion entry replaces the first one,
  // whose rename entry stays.
  ASSERT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/b.dll"), b), 0u);
  EXPECT_EQ(platform::ReadProfileString(Wininit(), "Rename", std::string("NUL")), b);
  EXPECT_EQ(platform::ReadProfileString(Wininit(), "Rename", a), StagedName(a));
  EXPECT_EQ(platform::ReadProfileString(Wininit(), "Rename", b), StagedName(b));

  ASSERT_EQ(ScheduleDeleteAtRestart(ctx, a), 0u);
  EXPECT_EQ(platform::ReadProfileString(Wininit(), "Rename", std::string("NUL")), a);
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
}

TEST_F(RestartTest, FailedStagingSchedulesNothing) {
  for (const bool nt : {false, true}) {
    SCOPED_TRACE(nt ? "NT" : "9x");
    platform::ForcePlatformFamily(nt);
    const Strings before = PendingOperations();
    EXPECT_EQ(ScheduleReplaceAtRestart(ctx, Path("source/a.dll"), Path("nofolder/a.dll")),
              platform::kErrorPathNotFound);
    EXPECT_EQ(PendingOperations(), before);
    EXPECT_FALSE(Exists("windows/wininit.ini"));
  }
}

}  // namespace
}  // namespace kestrun
