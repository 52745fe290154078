// Names found whatever their letter case on Linux: the look-up itself, and the file system
// calls that use it, against a folder whose names differ from the ones asked for only in case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/errors.h"
#include "case_path_standin.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "machine_standin.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;
namespace fs = std::filesystem;

// Sub/File.txt; dup/ holds x.txt and X.txt; the folders Two/ (a.txt) and two/ (b.txt).
class CasePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PosixCaseForgetListings();
    temp_.Write("Sub/File.txt", "file");
    temp_.Write("dup/x.txt", "lower");
    temp_.Write("dup/X.txt", "upper");
    temp_.Write("Two/a.txt", "a");
    temp_.Write("two/b.txt", "b");
    root_ = temp_.Folder();
  }
  void TearDown() override { PosixCaseForgetListings(); }

  TempFolder temp_;
  std::string root_;
};

TEST_F(CasePathTest, ResolvesEachComponentToTheSpellingOnDisk) {
  struct Row {
    const char* path;
    const char* expected;
  };
  const Row rows[] = {
      {"Sub/File.txt", "Sub/File.txt"},
      {"SUB/FILE.TXT", "Sub/File.txt"},
      {"sub", "Sub"},
      {"sub/", "Sub/"},
      {"sub/file.txt/", "Sub/File.txt/"},
      {"SUB//file.TXT", "Sub//File.txt"},
      {"./SUB/../sub/FILE.txt", "./Sub/../Sub/File.txt"},
      // From the first component that exists in no case the rest stays as written.
      {"SUB/NEW.TXT", "Sub/NEW.TXT"},
      {"SUB/Missing/FILE.TXT", "Sub/Missing/FILE.TXT"},
      {"NOWHERE/SUB", "NOWHERE/SUB"},
      // A file taken for a folder ends the look-up.
      {"SUB/FILE.TXT/X", "Sub/File.txt/X"},
      // Of two names that differ only in case the one spelled as written wins, else the first
      // in search order (byte order among case variants).
      {"dup/x.txt", "dup/x.txt"},
      {"dup/X.txt", "dup/X.txt"},
      {"DUP/X.TXT", "dup/X.txt"},
      {"two/B.TXT", "two/b.txt"},
      {"TWO/A.TXT", "Two/a.txt"},
      {"TWO/B.TXT", "Two/B.TXT"},
  };
  const std::string cwd = fs::current_path().string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(PosixResolveCase(root_ + row.path), root_ + row.expected);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    EXPECT_EQ(PosixResolveCase(row.path), row.expected);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
  }
}

TEST_F(CasePathTest, RetryOnlyAfterANameWasNotFound) {
  std::string path = root_ + "SUB/FILE.TXT";
  errno = EACCES;
  EXPECT_FALSE(PosixCaseRetry(path));
  EXPECT_EQ(errno, EACCES);
  errno = ENOENT;
  EXPECT_TRUE(PosixCaseRetry(path));
  EXPECT_EQ(path, root_ + "Sub/File.txt");
  EXPECT_EQ(errno, ENOENT);
  // Spelled as on disk already: nothing to repeat.
  errno = ENOENT;
  EXPECT_FALSE(PosixCaseRetry(path));
}

// A name that is not there is answered from its folder's listing; only a folder that exists
// and holds the name in no case makes the name absent. A link that leads nowhere is an entry.
TEST_F(CasePathTest, AbsentOnlyWhenTheFolderHoldsTheNameInNoCase) {
  ASSERT_EQ(::symlink("nowhere", (root_ + "Sub/Dangling").c_str()), 0);
  // A link that leads nowhere beside a file whose name differs only in case and comes first.
  ASSERT_EQ(::symlink("nowhere", (root_ + "dup/link").c_str()), 0);
  temp_.Write("dup/LINK", "file");
  struct Row {
    const char* path;
    bool follow;
    int result;
    const char* tried;  // the path tried last
    bool absent;
  };
  const Row rows[] = {
      {"Sub/File.txt", true, 0, "Sub/File.txt", false},
      {"SUB/FILE.TXT", true, 0, "Sub/File.txt", false},
      {"Sub/New.txt", true, -1, "Sub/New.txt", true},
      {"Sub/New.txt", false, -1, "Sub/New.txt", true},
      {"dup/y.txt", true, -1, "dup/y.txt", true},
      // The folder itself in another case: the name is still looked up, not answered absent.
      {"SUB/New.txt", true, -1, "Sub/New.txt", false},
      {"Nowhere/New.txt", true, -1, "Nowhere/New.txt", false},
      {"Sub/File.txt/New.txt", true, -1, "Sub/File.txt/New.txt", false},
      {"Sub/Dangling", true, -1, "Sub/Dangling", false},
      {"Sub/Dangling", false, 0, "Sub/Dangling", false},
      {"Sub/DANGLING", true, -1, "Sub/Dangling", false},
      {"Sub/DANGLING", false, 0, "Sub/Dangling", false},
      {"dup/link", true, -1, "dup/link", false},
      {"dup/Link", true, 0, "dup/LINK", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + (row.follow ? " (stat)" : " (lstat)"));
    std::string path = root_ + row.path;
    struct stat st {};
    bool absent = !row.absent;
    EXPECT_EQ(PosixStatCase(path, st, row.follow, &absent), row.result);
    EXPECT_EQ(path, root_ + row.tried);
    EXPECT_EQ(absent, row.absent);
  }
  // A search finds the link, as Windows lists it; a name that is not there is not found.
  DirSearch link(root_ + "SUB/dangling");
  ASSERT_EQ(link.Status(), 0u);
  EXPECT_EQ(link.Current().name, "Dangling");
  EXPECT_EQ(DirSearch(root_ + "Sub/New.txt").Status(), util::kErrorFileNotFound);
  EXPECT_EQ(DirSearch(root_ + "Nowhere/New.txt").Status(), util::kErrorPathNotFound);
}

// A folder listing read once is read again when another process changed the folder.
TEST_F(CasePathTest, ListingFollowsChangesOfOthers) {
  EXPECT_EQ(PosixResolveCase(root_ + "SUB/NEW.TXT"), root_ + "Sub/NEW.TXT");
  temp_.Write("Sub/new.txt", "");
  // The folder's time moved on, as it does in a later tick of the file system's clock.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "Sub").c_str(), times, 0), 0);
  EXPECT_EQ(PosixResolveCase(root_ + "SUB/NEW.TXT"), root_ + "Sub/new.txt");
}

// The program's own creations and removals are seen at once, even when the folder's time does
// not move on (two changes in one tick of the file system's clock).
TEST_F(CasePathTest, ListingFollowsOwnChanges) {
  const std::string source = temp_.Write("source.txt", "new");
  struct Row {
    const char* what;
    std::function<uint32_t()> change;
    const char* asked;
    const char* expected;
  };
  const Row rows[] = {
      {"copy", [&] { return CopyFileOver(source, root_ + "SUB/Copy.txt"); }, "SUB/COPY.TXT",
       "Sub/Copy.txt"},
      {"folder", [&] { return MakeFolder(root_ + "SUB/Made"); }, "SUB/MADE", "Sub/Made"},
      {"ini",
       [&] {
         return WriteProfileValue(root_ + "SUB/Cfg.ini", "s", std::string("k"), std::string("v"));
       },
       "SUB/CFG.INI", "Sub/Cfg.ini"},
      {"delete", [&] { return RemoveFile(root_ + "SUB/COPY.TXT"); }, "SUB/COPY.TXT",
       "Sub/COPY.TXT"},
      {"remove folder", [&] { return RemoveFolder(root_ + "sub/made"); }, "SUB/MADE", "Sub/MADE"},
  };
  const std::string folder = root_ + "Sub";
  const timespec fixed[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The listing of Sub is read first, so that the change must keep it true.
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), fixed, 0), 0);
    (void)PosixResolveCase(root_ + "SUB/UNKNOWN");
    ASSERT_EQ(row.change(), 0u);
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), fixed, 0), 0);
    EXPECT_EQ(PosixResolveCase(root_ + row.asked), root_ + row.expected);
  }
}

// Every file system call finds the existing entry when the path differs from the disk only in
// case, and acts on it: no second file, the real one changed.
TEST_F(CasePathTest, CallsActOnTheEntryOnDisk) {
  const std::string source = temp_.Write("SOURCE/New.txt", "new");
  struct Row {
    const char* what;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"attributes",
       [&] {
         uint32_t attributes = 0;
         EXPECT_EQ(QueryAttributes(root_ + "SUB\\FILE.TXT", attributes), 0u);
         EXPECT_EQ(attributes & kAttrDirectory, 0u);
         EXPECT_EQ(ChangeAttributes(root_ + "sub/file.txt", kAttrReadOnly), 0u);
         EXPECT_EQ(fs::status(root_ + "Sub/File.txt").permissions() & fs::perms::owner_write,
                   fs::perms::none);
         EXPECT_EQ(ChangeAttributes(root_ + "SUB/FILE.TXT", kAttrArchive), 0u);
       }},
      {"search",
       [&] {
         DirSearch search(root_ + "SUB\\*.TXT");
         ASSERT_EQ(search.Status(), 0u);
         EXPECT_EQ(search.Current().name, "File.txt");
         DirSearch one(root_ + "DUP\\X.TXT");
         ASSERT_EQ(one.Status(), 0u);
         EXPECT_EQ(one.Current().name, "X.txt");
         one.Next();
         EXPECT_EQ(one.Status(), util::kErrorNoMoreFiles);
       }},
      {"copy",
       [&] {
         EXPECT_EQ(CopyFileOver(root_ + "source/NEW.TXT", root_ + "SUB/FILE.TXT"), 0u);
         EXPECT_EQ(temp_.Read("Sub/File.txt"), "new");
         EXPECT_EQ(CopyFileOver(source, root_ + "SUB/Added.txt"), 0u);
         EXPECT_EQ(temp_.Read("Sub/Added.txt"), "new");
         EXPECT_FALSE(fs::exists(root_ + "SUB"));
       }},
      {"version",
       [&] {
         uint16_t parts[4] = {};
         EXPECT_FALSE(ReadFileVersion(root_ + "SUB/FILE.TXT", parts));
       }},
      {"not found codes",
       [&] {
         uint32_t attributes = 0;
         EXPECT_EQ(QueryAttributes(root_ + "SUB/none.txt", attributes), util::kErrorFileNotFound);
         EXPECT_EQ(QueryAttributes(root_ + "NONE/none.txt", attributes), util::kErrorPathNotFound);
         EXPECT_EQ(PosixErrorCode(ENOENT, root_ + "SUB/none.txt"), util::kErrorFileNotFound);
       }},
      {"folders",
       [&] {
         EXPECT_EQ(MakeFolder(root_ + "SUB"), util::kErrorAlreadyExists);
         EXPECT_EQ(MakeFolder(root_ + "SUB/Empty"), 0u);
         EXPECT_TRUE(fs::is_directory(root_ + "Sub/Empty"));
         EXPECT_EQ(RemoveFolder(root_ + "sub/EMPTY"), 0u);
         EXPECT_FALSE(fs::exists(root_ + "Sub/Empty"));
       }},
      {"ini",
       [&] {
         temp_.Write("Sub/App.ini", "[s]\r\nk=old\r\n");
         EXPECT_EQ(ReadProfileString(root_ + "SUB/APP.INI", "s", std::string("k")), "old");
         EXPECT_EQ(
             WriteProfileValue(root_ + "sub/app.INI", "s", std::string("k"), std::string("new")),
             0u);
         EXPECT_EQ(ReadProfileString(root_ + "Sub/App.ini", "s", std::string("k")), "new");
         EXPECT_FALSE(fs::exists(root_ + "sub"));
       }},
      {"text",
       [&] {
         TextFile text;
         ASSERT_EQ(text.Open(root_ + "SUB/FILE.TXT"), 0u);
         text.Close();
         TextFile created;
         ASSERT_EQ(created.Open(root_ + "SUB/Created.txt"), 0u);
         created.Close();
         EXPECT_TRUE(fs::exists(root_ + "Sub/Created.txt"));
       }},
      {"delete",
       [&] {
         temp_.Write("Sub/old.bak", "");
         EXPECT_EQ(RemoveFile(root_ + "SUB\\OLD.BAK"), 0u);
         EXPECT_FALSE(fs::exists(root_ + "Sub/old.bak"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.check();
  }
}

TEST(NetBiosNameTest, HostNameUpToTheFirstDotInUpperCaseCutTo15) {
  struct Row {
    const char* host;
    const char* expected;
  };
  const Row rows[] = {
      {"build-agent-17.example.org", "BUILD-AGENT-17"},
      {"workstation", "WORKSTATION"},
      {"Mixed-Case", "MIXED-CASE"},
      {"a-very-long-host-name-indeed", "A-VERY-LONG-HOS"},
      {"exactly15chars1.lan", "EXACTLY15CHARS1"},
      {"", ""},
      {".leading-dot", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(PosixNetBiosName(row.host), row.expected);
  }
}

}  // namespace
}  // namespace platform
