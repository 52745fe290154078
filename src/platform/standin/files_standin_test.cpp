// The Linux file system stand-ins against the outcomes of the Windows calls: wildcards and search
// order, attributes, copying over installed files, deletions, operations delayed to the restart,
// and file times. The codes both builds share are checked on both, in files_test.cpp.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "copy_engine_posix.h"
#include "temp_files_posix.h"
#include "http_transfer.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/temp_names.h"
#include "registry_standin.h"
#include "temp_folder.h"

extern char** environ;

namespace platform {
namespace {

using kestrun::testing::TempFolder;

constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;

// The names the search found for `pattern`, joined by "|", and the status that ended it.
std::string Found(const std::string& pattern, uint32_t* status = nullptr) {
  DirSearch search(pattern);
  std::string names;
  for (; search.Status() == 0; search.Next())
    names += (names.empty() ? "" : "|") + search.Current().name;
  if (status != nullptr) *status = search.Status();
  return names;
}

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

int64_t FileTimeOf(time_t seconds, long nanoseconds = 0) {
  return static_cast<int64_t>(seconds) * 10000000 + nanoseconds / 100 + kTicksFrom1601To1970;
}

// A UTC calendar time as a FILETIME.
int64_t FileTimeAt(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return FileTimeOf(::timegm(&parts)) + ms * 10000;
}

// Sets the time zone for one test and restores the one before.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

class FilesPosix : public ::testing::Test {
 protected:
  ~FilesPosix() override { PosixInjectCopyFault(-1, 0); }

  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string path = temp_.Write(name, content);
    ::chmod(path.c_str(), mode);
    return path;
  }
  void SetTime(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.Folder())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_;
};

TEST_F(FilesPosix, WildcardsMatchLongNamesByTheNtRules) {
  // The names of the Windows wildcard table; Windows finds a few more through 8.3 aliases,
  // which Linux names do not have.
  for (const char* name : {"..a", "..a.a", ".a", ".a..a", ".a.a", ".aaa", "a", "a..a", "a.a",
                           "a.a.a", "aa", "aaa", "aaaa", " .a"}) {
    Write(name, "");
  }
  const std::string all = ".|..| .a|..a|..a.a|.a|.a..a|.a.a|.aaa|a|a..a|a.a|a.a.a|aa|aaa|aaaa";
  const struct {
    const char* pattern;
    std::string found;
  } rows[] = {
      {"*", all},
      {"*.*", all},  // names without a dot too
      {"*.*.", all},
      {"*. ", all},                  // trailing blanks and dots go; the pattern ended in a blank
      {"*.", ".|..|a|aa|aaa|aaaa"},  // names without an extension
      {"* .", ".|..|a|aa|aaa|aaaa"},
      {"*..*", ".|..|..a|..a.a|.a..a|a..a"},
      {".*", ".|..|..a|..a.a|.a|.a..a|.a.a|.aaa"},
      {"..*", ".|..|..a|..a.a"},
      {"*.a", " .a|..a|..a.a|.a|.a..a|.a.a|a..a|a.a|a.a.a"},  // "a..a" as well
      {"a*.", "a|aa|aaa|aaaa"},
      {"aa.*", "aa"},      // a dot before "*" may match the end of the name
      {"aa? ", "aa|aaa"},  // "?" may match nothing at the end
      {"?", ".|..|a"},
      {"??.", ".|..|a|aa"},
      {"?.??.", ".|..| .a|.a|a|a.a"},  // "?" may match nothing before a dot
      {"AA*", "aa|aaa|aaaa"},          // without regard to case
      {"A.A", "a.a"},
      {"* *", " .a"},
      {"*aa*", ".aaa|aa|aaa|aaaa"},
      // "<", ">" and '"' in a pattern are DOS_STAR, DOS_QM and DOS_DOT themselves.
      {"<", ".|..|a|aa|aaa|aaaa"},
      {"<.<.<", "..a|..a.a|.a..a|.a.a|a..a|a.a.a"},
      {"<..<", "..a|.a..a|a..a"},
      {"..<", "..a"},
      {">.>>.", ".|..| .a|.a|a.a"},
      {"a\"*\"a", "a..a|a.a.a"},
      {"b*", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("pattern \"") + row.pattern + "\"");
    EXPECT_EQ(Found(temp_.Path(row.pattern)), row.found);
  }
  // Backslashes separate folders as slashes do.
  EXPECT_EQ(Found(Backslashed(temp_.Path("a?"))), "a|aa");
}

TEST_F(FilesPosix, SearchGivesDotsFirstThenNamesInUpperCaseOrderWithTheirStatus) {
  Write("b.txt", "bb");
  Write("A.txt", "hello");
  Write("_x", "");
  Write("Z", "");
  Write(".hidden", "");
  Write("ro.txt", "", 0444);
  std::filesystem::create_directory(temp_.Path("Sub"));
  ASSERT_EQ(::truncate(Write("big.bin", "").c_str(), int64_t{5} << 30), 0);
  SetTime(temp_.Path("A.txt"), 1686823200, 123456789);

  // "_" sorts after the letters, as in upper case.
  EXPECT_EQ(Found(temp_.Path("*")), ".|..|.hidden|A.txt|b.txt|big.bin|ro.txt|Sub|Z|_x");
  // A link shows what it leads to; a dangling one shows itself (its size is its text's).
  std::filesystem::create_symlink("A.txt", temp_.Path("to-a"));
  std::filesystem::create_directory_symlink("Sub", temp_.Path("to-sub"));
  std::filesystem::create_symlink("nowhere", temp_.Path("dangling"));
  struct Expected {
    uint32_t attributes;
    uint64_t size;
  };
  const std::map<std::string, Expected> expected = {
      {".", {kAttrDirectory, 0}},
      {"..", {kAttrDirectory, 0}},
      {".hidden", {kAttrArchive | kAttrHidden, 0}},
      {"A.txt", {kAttrArchive, 5}},
      {"ro.txt", {kAttrArchive | kAttrReadOnly, 0}},
      {"Sub", {kAttrDirectory, 0}},
      {"big.bin", {kAttrArchive, uint64_t{5} << 30}},
      {"to-a", {kAttrArchive, 5}},
      {"to-sub", {kAttrDirectory, 0}},
      {"dangling", {kAttrArchive, 7}},
  };
  size_t seen = 0;
  for (DirSearch search(temp_.Path("*")); search.Status() == 0; search.Next()) {
    const FoundFile& f = search.Current();
    SCOPED_TRACE(f.name);
    const auto it = expected.find(f.name);
    if (it == expected.end()) continue;
    ++seen;
    EXPECT_EQ(f.attributes, it->second.attributes);
    EXPECT_EQ(f.size, it->second.size);
  }
  EXPECT_EQ(seen, expected.size());
  // A name without wildcards finds the file spelled so, else the first of the names in other
  // cases, in search order.
  Write("CASE.txt", "");
  Write("case.TXT", "");
  EXPECT_EQ(Found(temp_.Path("case.TXT")), "case.TXT");
  EXPECT_EQ(Found(temp_.Path("Case.txt")), "CASE.txt");
  // A listing of the folder finds the same, without putting the folder in search order.
  Write("Case.Txt", "");
  const FolderListing listing(temp_.Path("x").substr(0, temp_.Path("x").size() - 1));
  for (const char* name :
       {"case.TXT", "Case.txt", "Case.Txt", "CASE.TXT", "cAsE.tXt", "none.txt"}) {
    SCOPED_TRACE(name);
    DirSearch cached(listing, name);
    DirSearch fresh(temp_.Path(name));
    ASSERT_EQ(cached.Status(), fresh.Status());
    if (fresh.Status() == 0) {
      EXPECT_EQ(cached.Current().name, fresh.Current().name);
    }
  }
  // The last-write time keeps its sub-second part, in 100 ns steps.
  DirSearch one(temp_.Path("a.TXT"));
  ASSERT_EQ(one.Status(), 0u);
  EXPECT_EQ(one.Current().lastWriteTime, FileTimeOf(1686823200, 123456700));
}

TEST_F(FilesPosix, AMissingNameSeesEveryChangeOfItsFolder) {
  // The names of a folder are kept for look-ups of names not spelled as on disk; every change,
  // by this process's copies or by anyone else, must still be seen.
  Write("source.txt", "data");
  const std::string target = temp_.Path("Copied.txt");
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* pattern;
    const char* found;
  };
  const Step steps[] = {
      {"nothing there yet", [] {}, "COPIED.TXT", ""},
      {"a copy of this process",
       [&] { ASSERT_EQ(CopyFileOver(temp_.Path("source.txt"), target), 0u); }, "copied.TXT",
       "Copied.txt"},
      // A folder's time moves in clock ticks; this change gets a time of its own, as a change
      // made later than in the same tick as the copy before it would.
      {"a file made by someone else",
       [&] {
         Write("OTHER.txt", "");
         const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, temp_.Folder().c_str(), later, 0), 0);
       },
       "other.TXT", "OTHER.txt"},
      {"a copy over an existing file",
       [&] { ASSERT_EQ(CopyFileOver(temp_.Path("source.txt"), target), 0u); }, "COPIED.txt",
       "Copied.txt"},
      {"a file removed by someone else", [&] { std::filesystem::remove(target); }, "copied.txt",
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(Found(temp_.Path(step.pattern)), step.found);
  }
}

TEST_F(FilesPosix, ARootFolderHasNoDotEntries) {
  uint32_t status = 0;
  EXPECT_EQ(Found("/.", &status), "");
  EXPECT_EQ(Found("/..", &status), "");
}

TEST_F(FilesPosix, ReadOnlyAttributeIsTheOwnerWriteBit) {
  const std::string file = Write("a.txt", "", 0664);
  uint32_t attributes = 0;
  ASSERT_EQ(QueryAttributes(file, attributes), 0u);
  EXPECT_EQ(attributes, kAttrArchive);
  // Setting READONLY takes the owner's write bit and keeps the others.
  ASSERT_EQ(ChangeAttributes(file, kAttrReadOnly | kAttrArchive), 0u);
  EXPECT_EQ(Stat(file).st_mode & 07777, 0464u);
  ASSERT_EQ(QueryAttributes(Backslashed(file), attributes), 0u);
  EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
  // Without READONLY the bit comes back; HIDDEN and SYSTEM are accepted and change nothing.
  ASSERT_EQ(ChangeAttributes(file, kAttrHidden | kAttrSystem), 0u);
  EXPECT_EQ(Stat(file).st_mode & 07777, 0664u);
  ASSERT_EQ(QueryAttributes(file, attributes), 0u);
  EXPECT_EQ(attributes, kAttrArchive);
  // A name with a leading dot is hidden.
  ASSERT_EQ(QueryAttributes(Write(".profile", ""), attributes), 0u);
  EXPECT_EQ(attributes, kAttrArchive | kAttrHidden);
  // Folders ignore READONLY, as on Windows.
  ASSERT_EQ(ChangeAttributes(temp_.Folder(), kAttrReadOnly), 0u);
  EXPECT_NE(Stat(temp_.Folder()).st_mode & S_IWUSR, 0u);
  ASSERT_EQ(QueryAttributes(temp_.Folder(), attributes), 0u);
  EXPECT_EQ(attributes, kAttrDirectory);
  // Missing file, missing folder.
  EXPECT_EQ(QueryAttributes(temp_.Path("none"), attributes), 2u);
  EXPECT_EQ(QueryAttributes(temp_.Path("none/x"), attributes), 3u);
  EXPECT_EQ(ChangeAttributes(temp_.Path("none"), kAttrNormal), 2u);
  EXPECT_EQ(ChangeAttributes(temp_.Path("none/x"), kAttrNormal), 3u);
}

TEST_F(FilesPosix, CopyOverReadOnlyTargetNeedsTheAttributeResetFirst) {
  const std::string source = Write("new.txt", "new");
  const std::string target = Write("old.txt", "old", 0444);
  // Refused even for the superuser, whom the kernel would let write.
  EXPECT_EQ(CopyFileOver(source, target), 5u);
  EXPECT_EQ(temp_.Read("old.txt"), "old");
  ASSERT_EQ(ChangeAttributes(target, kAttrArchive), 0u);
  EXPECT_EQ(CopyFileOver(source, target), 0u);
  EXPECT_EQ(temp_.Read("old.txt"), "new");
}

TEST_F(FilesPosix, CopyCarriesLastWriteTimeAndPermissions) {
  const std::string readOnly = Write("ro.txt", "data", 0444);
  const std::string program = Write("prog", "#!/bin/sh\n", 0750);
  SetTime(readOnly, 1500000000, 987654321);
  ASSERT_EQ(CopyFileOver(readOnly, temp_.Path("ro copy.txt")), 0u);
  ASSERT_EQ(CopyFileOver(program, Backslashed(temp_.Path("prog copy"))), 0u);
  const struct stat copy = Stat(temp_.Path("ro copy.txt"));
  EXPECT_EQ(copy.st_mode & 07777, 0444u);
  EXPECT_EQ(copy.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(temp_.Read("ro copy.txt"), "data");
  EXPECT_EQ(Stat(temp_.Path("prog copy")).st_mode & 07777, 0750u);
  uint32_t attributes = 0;
  ASSERT_EQ(QueryAttributes(temp_.Path("ro copy.txt"), attributes), 0u);
  EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
}

TEST_F(FilesPosix, DownloadKeepsTheModeOfAReplacedFileAndMakesANewProgramStartable) {
  const struct {
    const char* name;
    std::string content;
    int installedMode;  // -1: no installed file
    unsigned mode;
  } rows[] = {
      {"new program", std::string("\x7f" "ELF\x02\x01\x01", 7), -1, 0755},
      {"new script", "#!/bin/sh\nexit 0\n", -1, 0755},
      {"new text", "plain text", -1, 0644},
      {"short", "#!", -1, 0644},
      {"replaced program", std::string("\x7f" "ELF\x02", 5), 0750, 0750},
      {"replaced text", "text", 0755, 0755},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.installedMode >= 0) Write(row.name, "old", static_cast<mode_t>(row.installedMode));
    const uint32_t code =
        WriteBesideAndRename(temp_.Path(row.name), 132000000000000000, [&](DownloadSink& sink) {
          return sink.Write(row.content.data(), row.content.size());
        });
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(temp_.Read(row.name), row.content);
    EXPECT_EQ(Stat(temp_.Path(row.name)).st_mode & 07777, row.mode);
  }
}

TEST_F(FilesPosix, CopyKeepsTheOwnerOfTheInstalledFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files away";
  const std::string target = Write("installed", "old");
  ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  ASSERT_EQ(CopyFileOver(Write("new", "new"), target), 0u);
  EXPECT_EQ(Stat(target).st_uid, 1234u);
  EXPECT_EQ(Stat(target).st_gid, 5678u);
}

TEST_F(FilesPosix, CopyOfLargeAndEmptyFilesIsExact) {
  std::string data(3 * 1024 * 1024 + 123, '\0');
  uint32_t x = 12345;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string source = Write("big", data);
  Write("target", "an older, shorter file");
  ASSERT_EQ(CopyFileOver(source, temp_.Path("target")), 0u);
  EXPECT_TRUE(temp_.Read("target") == data);
  ASSERT_EQ(CopyFileOver(Write("empty", ""), temp_.Path("target")), 0u);
  EXPECT_EQ(temp_.Read("target"), "");
  // Nothing but the files themselves is left in the folder.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"big", "empty", "target"}));
}

TEST_F(FilesPosix, CopyOverHiddenTargetReplacesIt) {
  // A dot name is hidden and nothing can clear that on Linux, so the CopyFileA refusal of
  // hidden targets would keep such a file out of date for ever: it is replaced.
  const std::string source = Write("settings", "new");
  const std::string target = Write(".settings", "old");
  EXPECT_EQ(CopyFileOver(source, target), 0u);
  EXPECT_EQ(temp_.Read(".settings"), "new");
}

TEST_F(FilesPosix, FileLockedByAnotherOpenFileIsInUse) {
  const std::string source = Write("new.txt", "new");
  const std::string target = Write("old.txt", "old");
  const int holder = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // Neither overwritten nor deleted while the lock is held.
  EXPECT_EQ(CopyFileOver(source, target), 32u);
  EXPECT_EQ(RemoveFile(target), 32u);
  EXPECT_EQ(temp_.Read("old.txt"), "old");
  ::close(holder);
  EXPECT_EQ(CopyFileOver(source, target), 0u);
  EXPECT_EQ(temp_.Read("old.txt"), "new");
  EXPECT_EQ(RemoveFile(target), 0u);
}

TEST_F(FilesPosix, RunningProgramIsInUse) {
  const std::string program = temp_.Path("sleeper");
  ASSERT_EQ(CopyFileOver("/bin/sleep", program), 0u);
  ::chmod(program.c_str(), 0755);
  const std::string idle = temp_.Path("idle");
  ASSERT_EQ(CopyFileOver(program, idle), 0u);
  char arg0[] = "sleeper";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const int probe = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
  const bool denied = probe < 0 && errno == ETXTBSY;
  if (probe >= 0) ::close(probe);
  // As Windows: a running program is not overwritten (sharing violation) and not deleted (access
  // denied); the same program file that does not run is both.
  const struct {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t expected;
  } cases[] = {
      {"copy over the running program", [&] { return CopyFileOver(Write("new", "new"), program); },
       32},
      {"delete the running program", [&] { return RemoveFile(program); }, 5},
      {"delete the running program by a wildcard's path",
       [&] { return RemoveFile(Backslashed(program)); }, 5},
      {"copy over an idle program", [&] { return CopyFileOver(Write("new", "new"), idle); }, 0},
      {"delete an idle program", [&] { return RemoveFile(idle); }, 0},
  };
  std::vector<uint32_t> codes;
  if (denied) {
    for (const auto& c : cases) codes.push_back(c.call());
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (!denied) GTEST_SKIP() << "this kernel lets running programs be written";
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(codes[i], cases[i].expected);
  }
  EXPECT_TRUE(std::filesystem::exists(program));
}

TEST_F(FilesPosix, LeftOverTemporaryFilesGoWhenTheirRunHasEnded) {
  // A process that has ended, for the left-overs of a killed run.
  pid_t ended = 0;
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  ASSERT_EQ(::posix_spawn(&ended, "/bin/true", nullptr, nullptr, argv, environ), 0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {".kestrun-" + dead + "-a1b2c3", true},
      {".update.ini.kestrun-" + dead + "-a1b2c3", true},
      {".kestrun-" + alive + "-a1b2c3", false},  // its run still works
      {".kestrun-" + self + "-a1b2c3", true},    // an earlier process with this id
      {FileNamePart(KeptAsideName(temp_.Path("kept.dll"), 7)), false},  // this process keeps it
      {".held.kestrun-" + dead + "-a1b2c3", false},  // open in a run of another machine
      {".kestrun-a1b2c3", false},                    // not a name of this program
      {"kestrun-" + dead + "-a1b2c3", false},
  };
  for (const auto& c : cases) Write(c.name, "partial");
  const int holder =
      ::open(temp_.Path(".held.kestrun-" + dead + "-a1b2c3").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  RemoveStaleTemporaries(temp_.Folder());
  ::close(holder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(temp_.Path(c.name)), !c.removed);
  }
  // A copy into a folder clears it of left-overs first.
  const std::string other = temp_.Path("sub");
  std::filesystem::create_directory(other);
  Write("sub/.kestrun-" + dead + "-zzzzzz", "partial");
  ASSERT_EQ(CopyFileOver(Write("file", "data"), other + "/file"), 0u);
  EXPECT_FALSE(std::filesystem::exists(other + "/.kestrun-" + dead + "-zzzzzz"));
}

// A verified copy hashes behind the copy on a second thread when the file is larger than one
// step (1 MiB): the failure must end that thread, and the disk's error wins over the digest of
// the part that was written.
TEST_F(FilesPosix, FailedCopyLeavesTheInstalledFileAsItWas) {
  const std::string data(3 << 20, 'n');
  const std::string source = Write("new.bin", data);
  const Sha256Digest digest = HashBytes(data.data(), data.size());
  for (const Sha256Digest* expected : {static_cast<const Sha256Digest*>(nullptr), &digest}) {
    SCOPED_TRACE(expected == nullptr ? "plain copy" : "verified copy");
    const std::string target = Write("installed.bin", "installed", 0640);
    SetTime(target, 1400000000, 5);
    for (const int64_t fullAfter : {int64_t{1} << 20, int64_t{0}, (int64_t{1} << 20) / 2 + 3}) {
      SCOPED_TRACE(fullAfter);
      // The disk fills up after `fullAfter` bytes.
      PosixInjectCopyFault(fullAfter, ENOSPC);
      EXPECT_EQ(CopyFileOver(source, target, expected), 112u);
      EXPECT_EQ(temp_.Read("installed.bin"), "installed");
      const struct stat st = Stat(target);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
      EXPECT_EQ(Listing(), (std::vector<std::string>{"installed.bin", "new.bin"}));
      // A new file is not left half-written either.
      EXPECT_EQ(CopyFileOver(source, temp_.Path("fresh.bin"), expected), 112u);
      EXPECT_EQ(Listing(), (std::vector<std::string>{"installed.bin", "new.bin"}));
    }
    PosixInjectCopyFault(-1, 0);
    EXPECT_EQ(CopyFileOver(source, target, expected), 0u);
    EXPECT_TRUE(temp_.Read("installed.bin") == data);
  }
  EXPECT_EQ(SystemErrorText(112), "There is not enough space on the disk.\r\n");
}

// A file that is not there yet is written without a name and named when complete: nothing is
// left of a write that fails, and a file of that name that appeared meanwhile is left to the
// other way of writing, with the source read again from its start.
TEST_F(FilesPosix, ANewFileGetsItsNameOnlyWhenComplete) {
  const std::string source = Write("source.bin", "0123456789");
  const std::string target = temp_.Path("new.bin");
  struct Row {
    const char* what;
    bool appeared;  // the target is there before the name is given
    int fillError;
    int expected;
    std::vector<std::string> listing;
  };
  const Row rows[] = {
      {"written", false, 0, 0, {"new.bin", "source.bin"}},
      {"failed", false, ENOSPC, ENOSPC, {"source.bin"}},
      {"appeared", true, 0, kPosixWriteOtherWay, {"new.bin", "source.bin"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(target);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    const int result = PosixWriteNewFile(target, in, [&](int out) {
      if (row.appeared) Write("new.bin", "other");
      // Listed only once named: the file being written is not in the folder.
      const std::vector<std::string> writing =
          row.appeared ? std::vector<std::string>{"new.bin", "source.bin"}
                       : std::vector<std::string>{"source.bin"};
      EXPECT_EQ(Listing(), writing) << "while writing";
      char data[10];
      if (::read(in, data, sizeof data) != 10 || ::write(out, data, sizeof data) != 10) return EIO;
      return row.fillError;
    });
    const off_t offset = ::lseek(in, 0, SEEK_CUR);
    ::close(in);
    if (result == kPosixWriteOtherWay && !row.appeared)
      GTEST_SKIP() << "no files without a name here";
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(Listing(), row.listing);
    if (row.appeared) {
      EXPECT_EQ(temp_.Read("new.bin"), "other");
      EXPECT_EQ(offset, 0);
    } else if (row.expected == 0) {
      EXPECT_EQ(temp_.Read("new.bin"), "0123456789");
    }
  }
}

TEST_F(FilesPosix, RemoveFileRefusesAReadOnlyFileEvenToTheSuperuserAndTakesALinkOnly) {
  const std::string readOnly = Write("ro.txt", "", 0444);
  EXPECT_EQ(RemoveFile(readOnly), 5u);  // even for the superuser
  EXPECT_TRUE(std::filesystem::exists(readOnly));
  // A symbolic link goes, not the file it leads to.
  const std::string file = Write("file", "x", 0444);
  std::filesystem::create_symlink(file, temp_.Path("link"));
  EXPECT_EQ(RemoveFile(temp_.Path("link")), 0u);
  EXPECT_EQ(temp_.Read("file"), "x");
}

TEST(FileTimesPosix, DosDateTimeHasTwoSecondStepsFrom1980To2107) {
  const TimeZone utc("UTC0");
  const struct {
    const char* what;
    int64_t time;
    bool valid;
    uint16_t date, clock;
  } rows[] = {
      {"first DOS time", FileTimeAt(1980, 1, 1, 0, 0, 0), true, 0x0021, 0x0000},
      {"before 1980", FileTimeAt(1979, 12, 31, 23, 59, 59), false, 0, 0},
      {"last DOS time", FileTimeAt(2107, 12, 31, 23, 59, 59), true, 0xFF9F, 0xBF7D},
      {"after 2107", FileTimeAt(2108, 1, 1, 0, 0, 0), false, 0, 0},
      {"odd second rounds down", FileTimeAt(2023, 6, 15, 10, 20, 57, 999), true,
       (43 << 9) | (6 << 5) | 15, (10 << 11) | (20 << 5) | 28},
      {"before 1601", -1, false, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    uint16_t date = 0;
    uint16_t clock = 0;
    ASSERT_EQ(FileTimeToDos(row.time, date, clock), row.valid);
    if (!row.valid) continue;
    EXPECT_EQ(date, row.date);
    EXPECT_EQ(clock, row.clock);
  }
  LocalTime local;
  ASSERT_TRUE(FileTimeToLocal(FileTimeAt(2023, 6, 15, 10, 20, 57, 999), local));
  EXPECT_EQ(local.year, 2023);
  EXPECT_EQ(local.month, 6);
  EXPECT_EQ(local.day, 15);
  EXPECT_EQ(local.hour, 10);
  EXPECT_EQ(local.minute, 20);
  EXPECT_EQ(local.second, 57);
  EXPECT_EQ(local.millisecond, 999);
}

TEST(FileTimesPosix, LocalTimeUsesTheBiasInForceNowForEveryTime) {
  LocalTime local;
  {
    // Three hours east of UTC: the local date of a DOS time counts, not the UTC date.
    const TimeZone east("XYZ-3");
    ASSERT_TRUE(FileTimeToLocal(FileTimeAt(2023, 12, 31, 22, 0, 0), local));
    EXPECT_EQ(local.year, 2024);
    EXPECT_EQ(local.hour, 1);
    uint16_t date = 0;
    uint16_t clock = 0;
    EXPECT_TRUE(FileTimeToDos(FileTimeAt(1979, 12, 31, 22, 0, 0), date, clock));
    EXPECT_EQ(date, 0x0021);
  }
  {
    // With daylight saving time, a winter and a summer time get the same bias, whichever season
    // it is now, as FileTimeToLocalFileTime does.
    const TimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    LocalTime summer;
    ASSERT_TRUE(FileTimeToLocal(FileTimeAt(2023, 1, 15, 12, 0, 0), local));
    ASSERT_TRUE(FileTimeToLocal(FileTimeAt(2023, 7, 15, 12, 0, 0), summer));
    EXPECT_EQ(local.hour, summer.hour);
    EXPECT_TRUE(local.hour == 13 || local.hour == 14);
  }
}

class MoveAtRestartPosix : public FilesPosix {
 protected:
  MoveAtRestartPosix() { PosixUseRegistryFile(temp_.Path("registry.reg")); }
  ~MoveAtRestartPosix() override { PosixUseRegistryFile(""); }

  static std::string Pending() {
    RegKey key = kNoKey;
    if (RegOpen(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                kKeyRead, key) != 0) {
      return "(no key)";
    }
    uint32_t type = 0;
    std::string data;
    const uint32_t rc = RegQuery(key, "PendingFileRenameOperations", type, data, 1 << 20);
    RegClose(key);
    if (rc != 0) return "(error " + std::to_string(rc) + ")";
    EXPECT_EQ(type, kRegMultiSz);
    return data;
  }
};

TEST_F(MoveAtRestartPosix, RecordsOperationsAsNtDoes) {
  const std::string cwd = std::filesystem::current_path().string();
  // A deletion: the file, then an empty string.
  ASSERT_EQ(MoveAtRestart("old.dll", std::nullopt), 0u);
  std::string expected = "\\??\\" + cwd + "/old.dll" + std::string("\0\0\0", 3);
  EXPECT_EQ(Pending(), expected);
  // A rename, appended: source then target, absolute, without "." and "..", no "!" prefix; the
  // value keeps its final NUL.
  ASSERT_EQ(MoveAtRestart("\\opt\\app\\.\\_a.dll", std::string("/opt/lib/../app/a.dll")), 0u);
  expected.pop_back();
  expected += std::string("\\??\\/opt/app/_a.dll\0\\??\\/opt/app/a.dll\0\0", 40);
  EXPECT_EQ(Pending(), expected);
}

}  // namespace
}  // namespace platform
