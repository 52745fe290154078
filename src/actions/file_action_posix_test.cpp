// The File action against faults of the Linux backend that a test can cause itself: files held
// under another open file's exclusive lock, and a copy that fails as on a full disk (the
// backend's injection point, since a real full disk needs a mount).
#include <cerrno>

#include <gtest/gtest.h>

#include "actions/file_action.h"
#include "source/source.h"
#include "actions/file_test_support.h"
#include "actions/restart.h"
#include "base/run_context.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace kestrun {
namespace {

using Texts = std::vector<std::string>;

class FileActionFaultTest : public testing::FileTreeTest {
 protected:
  ~FileActionFaultTest() override {
    platform::InjectCopyFault(-1, 0);
    platform::ResetPlatformFamily();
  }
  static std::string Label(const std::string& name, const std::string& marker) {
    return "    -> " + name + "... [" + marker + "]";
  }
  static std::string ErrorLine(uint32_t code) { return "ERROR: " + platform::CleanErrorText(code); }
  static std::string RestartLine(const std::string& path) {
    return "ERROR: Can't update or delete file " + path +
           " now. An action will done at reboot the operating system.";
  }
};

TEST_F(FileActionFaultTest, WildcardDeleteWithALockedFileFailsTheItem) {
  MakeFile("app/a.log", "a", 0);
  MakeFile("app/b.log", "b", 0);
  MakeFile("app/c.log", "c", 0);
  const platform::HeldFile lock(Path("app/b.log"));
  ASSERT_TRUE(lock.Held());
  // a.log is deleted, b.log is in use; its error code ends the item, so c.log stays, and the
  // deletion of a.log does not make the item a success.
  EXPECT_FALSE(FileAction(ctx, "*.log", "", ActionMode::Delete));
  EXPECT_EQ(Lines(), (Texts{Label("a.log", "OK"), Label("b.log", "FAILED"),
                            ErrorLine(util::kErrorSharingViolation)}));
  EXPECT_FALSE(Exists("app/a.log"));
  EXPECT_TRUE(Exists("app/b.log"));
  EXPECT_TRUE(Exists("app/c.log"));
  EXPECT_FALSE(FileAction(ctx, "b.log", "", ActionMode::Delete));
}

TEST_F(FileActionFaultTest, LockedFilesAreScheduledForTheRestartWithUntilReboot) {
  platform::ForcePlatformFamily(true);
  MakeFile("source/app.dll", "new", 0);
  MakeFile("app/app.dll", "old!", 0);
  MakeFile("app/old.log", "x", 0);
  const platform::HeldFile dll(Path("app/app.dll"));
  const platform::HeldFile log(Path("app/old.log"));
  ASSERT_TRUE(dll.Held() && log.Held());
  const std::string before = testing::PendingRenameOperations();

  // Without the flag: the system's error.
  EXPECT_FALSE(FileAction(ctx, "app.dll", "", ActionMode::Update));
  // With it: a staged copy and two delayed operations for the replacement, one for the deletion.
  EXPECT_FALSE(FileAction(ctx, "app.dll", "until_reboot", ActionMode::Update));
  EXPECT_FALSE(FileAction(ctx, "old.log", "until_reboot", ActionMode::Delete));
  EXPECT_EQ(Lines(), (Texts{Label("app.dll", "FAILED"), ErrorLine(util::kErrorSharingViolation),
                            Label("app.dll", "FAILED"), RestartLine(Path("app/app.dll")),
                            Label("old.log", "FAILED"), RestartLine(Path("app/old.log"))}));
  EXPECT_EQ(Content("app/app.dll"), "old!");
  EXPECT_EQ(Content("app/_app.dll"), "new");
  EXPECT_FALSE(Exists("app/_old.log"));
  const std::string added =
      testing::PendingRenameOperations().substr(before.empty() ? 0 : before.size() - 1);
  const std::string nt = "\\??\\";
  EXPECT_EQ(added, nt + Path("app/app.dll") + '\0' + '\0' + nt + Path("app/_app.dll") + '\0' + nt +
                       Path("app/app.dll") + '\0' + nt + Path("app/old.log") + '\0' + '\0' + '\0');
}

TEST_F(FileActionFaultTest, FullDiskFailsHonestlyAndKeepsTheInstalledFile) {
  MakeFile("source/big.dat", std::string(100000, 'n'), 0);
  MakeFile("app/big.dat", std::string(5000, 'o'), 0);
  platform::InjectCopyFault(4096, ENOSPC);
  EXPECT_FALSE(FileAction(ctx, "big.dat", "", ActionMode::Update));
  EXPECT_EQ(Lines(), (Texts{Label("big.dat", "FAILED"), ErrorLine(util::kErrorDiskFull)}));
  EXPECT_EQ(ctx.LastErrorCode, static_cast<int32_t>(util::kErrorDiskFull));
  EXPECT_EQ(Content("app/big.dat"), std::string(5000, 'o'));
  // Nothing of the failed copy is left beside it.
  size_t entries = 0;
  for (const auto& entry : testing::fs::directory_iterator(root_ / "app")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// On Linux a file may be called "..\..\keep.dat". A listing's name is a name, never a path: such
// an entry is skipped with a warning naming it, in the source and the installed folder alike,
// and nothing outside the item's folders is read, written or deleted.
TEST_F(FileActionFaultTest, ListedNamesThatAreNoFileNamesAreSkippedWithAWarning) {
  struct Row {
    const char* title;
    ActionMode mode;
    const char* listedIn;  // the folder that lists the odd name
    std::string odd;       // (a name beginning with a dot is hidden, which a copy passes over)
  };
  const Row rows[] = {
      {"delete from the installed folder", ActionMode::Delete, "app/sub", "..\\..\\keep.dat"},
      {"update from the source folder", ActionMode::Update, "source", "a\\..\\..\\keep.dat"},
      {"insert from the source folder", ActionMode::Insert, "source", "a\\..\\..\\keep.dat"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    testing::fs::remove_all(root_ / "app");
    testing::fs::remove_all(root_ / "source");
    testing::fs::create_directories(root_ / "app" / "sub");
    MakeFile("keep.dat", "keep", 0);
    MakeFile(std::string(row.listedIn) + "/" + row.odd, "odd", 0);
    MakeFile(std::string(row.listedIn) + "/ok.dat", "ok", 0);
    const size_t before = Lines().size();
    ctx.Sources.reset();

    EXPECT_TRUE(FileAction(ctx, Path("app/sub/*.dat"), "", row.mode));
    const Texts lines = Lines();
    EXPECT_EQ(Texts(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (Texts{"WARNING: The folder " + Folder(row.listedIn) + " lists \"" + row.odd +
                         "\", which is not a file name: skipped.",
                     Label("ok.dat", "OK")}));
    EXPECT_EQ(Content("keep.dat"), "keep");
    EXPECT_EQ(Content(std::string(row.listedIn) + "/" + row.odd), "odd");
    EXPECT_EQ(Exists("app/sub/ok.dat"), row.mode != ActionMode::Delete);
    EXPECT_FALSE(Exists("app/keep.dat"));
  }
}

}  // namespace
}  // namespace kestrun
