// The File action over a published release: only the files the release names are there, and a
// copy is verified against the published hash before it replaces anything.
#include <gtest/gtest.h>

#include <memory>

#include "actions/file_action.h"
#include "actions/file_test_support.h"
#include "release/manifest.h"
#include "base/run_context.h"
#include "platform/files.h"
#include "platform/hash.h"

namespace kestrun {
namespace {

using Texts = std::vector<std::string>;

class PublishedCopyTest : public testing::FileTreeTest {
 protected:
  // Publishes the named source files as they now are; `published` replaces a file's bytes in the
  // manifest, as when the share's file was replaced after it was listed.
  void Publish(const Texts& names, const std::string& name = std::string(),
               const std::string& published = "") {
    auto release = std::make_shared<Manifest>();
    release->Release = 3;
    for (const std::string& file : names) {
      const auto found = platform::FindFileEntry(ctx.SourcePath + file);
      ASSERT_TRUE(found.has_value()) << file;
      const std::string bytes = file == name ? published : Content("source/" + file);
      release->Files.push_back({file, platform::HashBytes(bytes.data(), bytes.size()), found->size,
                                found->lastWriteTime, ""});
    }
    release->Index();
    ctx.Release = release;
  }
  std::string Label(const std::string& name, const std::string& marker) {
    return "    -> " + name + "... [" + marker + "]";
  }
  bool LeftTemporaries() const {
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "app")) {
      if (entry.path().filename().string().find("kestrun-") != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(PublishedCopyTest, FilesTheReleaseDoesNotNameAreNotThere) {
  MakeFile("source/a.dll", "aaa", 0);
  MakeFile("source/late.dll", "copied onto the share after publishing", 0);
  Publish({"a.dll"});
  // A wildcard passes over the unpublished file; its own name does not find it.
  EXPECT_TRUE(FileAction(ctx, "*.dll", "", ActionMode::Update));
  EXPECT_FALSE(FileAction(ctx, "late.dll", "", ActionMode::Update));
  EXPECT_EQ(Lines(),
            (Texts{Label("a.dll", "OK"), Label("late.dll", "FAILED"),
                   "ERROR: New version of file " + ctx.SourcePath + "late.dll not found."}));
  EXPECT_EQ(Content("app/a.dll"), "aaa");
  EXPECT_FALSE(Exists("app/late.dll"));
}

TEST_F(PublishedCopyTest, CopyWhoseBytesDifferFromTheReleaseIsNeverInstalled) {
  struct Case {
    const char* name;
    ActionMode mode;
    bool installed;  // an installed version is there
    const char* flags;
  };
  const Case cases[] = {
      {"update over an installed file", ActionMode::Update, true, ""},
      {"update of a missing file", ActionMode::Update, false, ""},
      {"insert of a missing file", ActionMode::Insert, false, ""},
      {"update that may wait for the restart", ActionMode::Update, true, "until_reboot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / "app" / "lib.dll");
    if (c.installed) MakeFile("app/lib.dll", "old", -3600);
    // The share's file was replaced by other bytes of the same size and time after the listing.
    MakeFile("source/lib.dll", "evil", 0);
    Publish({"lib.dll"}, "lib.dll", "good");
    const std::string before = testing::PendingRenameOperations();
    EXPECT_FALSE(FileAction(ctx, "lib.dll", c.flags, c.mode));
    EXPECT_EQ(Lines().back(), "ERROR: " + ctx.SourcePath +
                                  "lib.dll on the share does not match the published release.");
    EXPECT_EQ(Exists("app/lib.dll"), c.installed);
    if (c.installed) {
      EXPECT_EQ(Content("app/lib.dll"), "old");
    }
    EXPECT_FALSE(LeftTemporaries());
    // Nothing unverified waits for the restart either.
    EXPECT_EQ(testing::PendingRenameOperations(), before);

    // The published bytes themselves are installed.
    MakeFile("source/lib.dll", "good", 0);
    Publish({"lib.dll"});
    EXPECT_TRUE(FileAction(ctx, "lib.dll", c.flags, c.mode));
    EXPECT_EQ(Content("app/lib.dll"), "good");
  }
}

}  // namespace
}  // namespace kestrun
