// The Directory action over a machine in memory: creation with missing parents, removal of an
// empty folder, the Update section's refusal of missing folders, and what each one reports.
#include "actions/dir_action.h"

#include <gtest/gtest.h>

#include "memory_machine.h"
#include "platform/paths.h"
#include "base/run_context.h"
#include "util/errors.h"
#include "platform/errors.h"

namespace kestrun {
namespace {

using Texts = std::vector<std::string>;

// The fixture's ctx, machine, Path, Lines and tree queries come from MemoryTreeTest; it adds only
// the expected report lines.
class DirActionTest : public testing::MemoryTreeTest {
 protected:
  // The line the action writes for a folder: Label("/d", "OK") gives "    -> /d... [OK]".
  std::string Label(const std::string& path, const std::string& marker) {
    return "    -> " + path + "... [" + marker + "]";
  }
  // The line that follows a FAILED label, carrying the platform's cleaned text for the code.
  std::string ErrorLine(uint32_t code) { return "ERROR: " + platform::CleanErrorText(code); }
};

TEST_F(DirActionTest, InsertCreatesEveryMissingLevelUnderOneLabel) {
  const std::string deep = Path("app/one/two/three");
  // Three missing levels are created by one call, and only the deepest folder gets a label.
  DirAction(ctx, deep, ActionMode::Insert);
  EXPECT_TRUE(IsFolder("app/one/two/three"));
  EXPECT_EQ(Lines(), (Texts{Label(deep, "OK")}));
  EXPECT_TRUE(ctx.Success);
}

TEST_F(DirActionTest, NothingToDoLeavesNoTrace) {
  // With this folder present, Insert and Update have nothing to do; the Delete row names a folder
  // that is missing.
  machine.PutFolder(Path("app/data"));
  struct Row {
    std::string folder;
    ActionMode mode;
  };
  const Row rows[] = {
      {Path("app/data"), ActionMode::Insert},
      {Path("app/data") + platform::kPathSeparator, ActionMode::Insert},
      {"data", ActionMode::Insert},  // relative to the program's folder
      {Path("app/data"), ActionMode::Update},
      {Path("app/missing"), ActionMode::Delete},
  };
  // All rows share one context, so the single check after the loop shows that no row wrote a line
  // or cleared Success.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder + " " + std::to_string(static_cast<int>(row.mode)));
    DirAction(ctx, row.folder, row.mode);
  }
  EXPECT_EQ(Lines(), Texts{});
  EXPECT_TRUE(ctx.Success);
}

TEST_F(DirActionTest, RelativeFolderAndTrailingSeparatorAreCreatedInTheProgramFolder) {
  // A relative name with a trailing separator: the label shows it joined to ProgramFolder, with
  // the separator kept.
  DirAction(ctx, std::string("logs") + platform::kPathSeparator, ActionMode::Insert);
  EXPECT_TRUE(IsFolder("app/logs"));
  EXPECT_EQ(Lines(), (Texts{Label(ctx.ProgramFolder + "logs" + platform::kPathSeparator, "OK")}));
}

TEST_F(DirActionTest, DeleteRemovesOnlyAnEmptyFolder) {
  machine.PutFolder(Path("app/empty"));
  MakeFile("app/full/keep.txt", "");
  DirAction(ctx, Path("app/empty"), ActionMode::Delete);
  EXPECT_FALSE(Exists("app/empty"));
  EXPECT_TRUE(ctx.Success);
  // The same context goes on: Success is still true here, and the non-empty folder clears it.
  DirAction(ctx, Path("app/full"), ActionMode::Delete);
  EXPECT_TRUE(Exists("app/full/keep.txt"));
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(Lines(), (Texts{Label(Path("app/empty"), "OK"), Label(Path("app/full"), "FAILED"),
                            ErrorLine(util::kErrorDirNotEmpty)}));
}

TEST_F(DirActionTest, UpdateRefusesAMissingFolder) {
  DirAction(ctx, Path("app/missing"), ActionMode::Update);
  EXPECT_FALSE(Exists("app/missing"));
  EXPECT_FALSE(ctx.Success);
  // Update never creates a folder; a missing one fails with this fixed text.
  EXPECT_EQ(Lines(),
            (Texts{Label(Path("app/missing"), "FAILED"), "ERROR: Capability not supported."}));
}

TEST_F(DirActionTest, AFileInTheWayFailsTheCreation) {
  MakeFile("app/taken", "a file");
  // The file itself, and a folder below it: both stop at the file's name.
  for (const char* folder : {"app/taken", "app/taken/sub"}) {
    SCOPED_TRACE(folder);
    // Success is reset each pass, so that each name's own failure is the one checked.
    ctx.Success = true;
    DirAction(ctx, Path(folder), ActionMode::Insert);
    EXPECT_FALSE(ctx.Success);
    // Lines accumulates over both passes, so only the newest line is compared.
    EXPECT_EQ(Lines().back(), ErrorLine(util::kErrorAlreadyExists));
  }
  EXPECT_EQ(Content("app/taken"), "a file");
}

TEST_F(DirActionTest, DirItemHandsOverValueAndMode) {
  DirItem(ctx,
          ItemRef{Path("app/update.ini"), "Insert", "Dir1", Path("app/made"), ActionMode::Insert});
  EXPECT_TRUE(IsFolder("app/made"));
  // The folder made just above is empty, so the Delete item removes it.
  DirItem(ctx,
          ItemRef{Path("app/update.ini"), "Delete", "Dir1", Path("app/made"), ActionMode::Delete});
  EXPECT_FALSE(Exists("app/made"));
}

}  // namespace
}  // namespace kestrun
