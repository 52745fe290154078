// The file calls as both builds give them: search statuses and entries, copies that keep their
// time, the copy, delete and folder codes, and the DOS date-time range. Cases where Wine departs
// from Windows (wildcards, read-only targets, locks) are tested on the Linux build only, or skip
// their rows under Wine.
#include "platform/files.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "util/errors.h"
#include "util/text_utils.h"
#include "platform/hash.h"
#include "platform/registry.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;

constexpr int64_t kTicksPerDay = 864000000000;
// 1980-01-02 12:00 and the middle of 1979 and of 2108, UTC; far enough from the ends of the
// DOS range that no time zone moves them across.
constexpr int64_t kJanuary1980 = 119600064000000000 + kTicksPerDay * 3 / 2;
constexpr int64_t kJune1979 = kJanuary1980 - kTicksPerDay * 200;
constexpr int64_t kJune2108 = kJanuary1980 + kTicksPerDay * (128 * 365 + 32 + 150);

TEST(Files, SearchReportsEntriesThenNoMoreFiles) {
  TempFolder temp;
  const std::string source = temp.Write("data.bin", std::string(70000, 'd'));
  ASSERT_EQ(CopyFileOver(source, temp.Path("copy.bin")), 0u);

  DirSearch search(temp.Path("*.bin"));
  ASSERT_EQ(search.Status(), 0u);
  const FoundFile first = search.Current();
  search.Next();
  ASSERT_EQ(search.Status(), 0u);
  const FoundFile second = search.Current();
  search.Next();
  EXPECT_EQ(search.Status(), 18u);
  // Both entries, whatever the order of the file system; the copy keeps the source's time.
  EXPECT_EQ(first.name == "copy.bin" ? second.name : first.name, "data.bin");
  EXPECT_EQ(first.size, 70000u);
  EXPECT_EQ(second.size, 70000u);
  EXPECT_EQ(first.lastWriteTime, second.lastWriteTime);
  EXPECT_EQ(first.attributes & (kAttrDirectory | kAttrReadOnly), 0u);
  LocalTime local;
  ASSERT_TRUE(FileTimeToLocal(first.lastWriteTime, local));
  EXPECT_GE(local.year, 2024);

  // No match; no folder.
  EXPECT_EQ(DirSearch(temp.Path("*.none")).Status(), 2u);
  EXPECT_EQ(DirSearch(temp.Path("missing/*")).Status(), 3u);
  uint32_t attributes = 0;
  ASSERT_EQ(QueryAttributes(temp.Folder(), attributes), 0u);
  EXPECT_NE(attributes & kAttrDirectory, 0u);
  EXPECT_EQ(QueryAttributes(temp.Path("none"), attributes), 2u);
}

// The path with every "/" written as "\": both separate folders on both builds.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, FileAndFolderCallsGiveTheWindowsCodes) {
  TempFolder temp;
  const std::string source = temp.Write("a.txt", "a");
  const std::string readOnly = temp.Write("ro.txt", "");
  ASSERT_EQ(MakeFolder(temp.Path("dir")), 0u);
  ASSERT_EQ(ChangeAttributes(readOnly, kAttrReadOnly), 0u);
  const std::string folder = temp.Path("new");
  // The rows run in order: the folder rows make and remove "new" step by step.
  struct Row {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t code;
  };
  const Row rows[] = {
      {"copy a missing source",
       [&] { return CopyFileOver(temp.Path("none.txt"), temp.Path("b.txt")); }, 2},
      {"copy from a missing folder",
       [&] { return CopyFileOver(temp.Path("none/a.txt"), temp.Path("b.txt")); }, 3},
      {"copy into a missing folder", [&] { return CopyFileOver(source, temp.Path("none/b.txt")); },
       3},
      {"copy onto itself", [&] { return CopyFileOver(source, Backslashed(source)); }, 32},
      {"copy onto itself by another name",
       [&] { return CopyFileOver(source, temp.Path("dir/../a.txt")); }, 32},
      {"copy onto a folder", [&] { return CopyFileOver(source, temp.Path("dir")); }, 5},
      {"copy a folder", [&] { return CopyFileOver(temp.Path("dir"), temp.Path("b.txt")); }, 5},
      {"delete a read-only file", [&] { return RemoveFile(readOnly); }, 5},
      {"delete a folder", [&] { return RemoveFile(temp.Path("dir")); }, 5},
      {"delete a missing file", [&] { return RemoveFile(temp.Path("none")); }, 2},
      {"delete in a missing folder", [&] { return RemoveFile(temp.Path("none/x")); }, 3},
      {"clear the read-only attribute", [&] { return ChangeAttributes(readOnly, kAttrNormal); }, 0},
      {"delete the file now", [&] { return RemoveFile(Backslashed(readOnly)); }, 0},
      {"delete it again", [&] { return RemoveFile(readOnly); }, 2},
      {"make a folder", [&] { return MakeFolder(folder); }, 0},
      {"make it again", [&] { return MakeFolder(folder + "/"); }, 183},
      {"make a folder where a file is", [&] { return MakeFolder(source); }, 183},
      {"make two levels at once", [&] { return MakeFolder(temp.Path("a/b")); }, 3},
      {"make a folder inside", [&] { return MakeFolder(Backslashed(folder + "/sub")); }, 0},
      {"remove a folder that is not empty", [&] { return RemoveFolder(folder); }, 145},
      {"remove a file as a folder", [&] { return RemoveFolder(source); }, 267},
      {"remove a missing folder", [&] { return RemoveFolder(temp.Path("none")); }, 2},
      {"remove in a missing folder", [&] { return RemoveFolder(temp.Path("none/x")); }, 3},
      {"remove the inner folder", [&] { return RemoveFolder(Backslashed(folder + "/sub")); }, 0},
      {"remove the emptied folder", [&] { return RemoveFolder(folder + "/"); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.code);
  }
  // The failed calls changed nothing.
  EXPECT_EQ(temp.Read("a.txt"), "a");
  EXPECT_EQ(NamesIn(temp.Folder()), (std::vector<std::string>{"a.txt", "dir"}));
}

// The names a search for `pattern` gives, joined by "|", and the status that ended it.
std::string Found(const std::string& pattern, uint32_t& status) {
  DirSearch search(pattern);
  std::string names;
  for (; search.Status() == 0; search.Next())
    names += (names.empty() ? "" : "|") + search.Current().name;
  status = search.Status();
  return names;
}

TEST(Files, SearchStatusSaysWhyThereIsNoEntry) {
  TempFolder temp;
  temp.Write("a.txt", "");
  const struct {
    const char* what;
    std::string pattern;
    const char* found;
    uint32_t status;
    bool wineDiffers;  // Wine departs from Windows here (the row says how)
  } rows[] = {
      {"one match, then no more files", temp.Path("*.txt"), "a.txt", 18, false},
      {"nothing matches", temp.Path("*.ini"), "", 2, false},
      {"no such folder", temp.Path("missing/*"), "", 3, false},
      // Wine answers ERROR_INVALID_NAME (123).
      {"a file as the folder", temp.Path("a.txt/*"), "", 3, true},
      {"a pattern that names no file", temp.Folder(), "", 2, false},
  };
  const bool underWine = RunsUnderWine();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (underWine && row.wineDiffers) continue;
    uint32_t status = 0;
    EXPECT_EQ(Found(row.pattern, status), row.found);
    EXPECT_EQ(status, row.status);
  }
}

TEST(Files, CopyLeavesNoTemporaryFileAndClearsLeftOversOfEndedRuns) {
  TempFolder temp;
  // No process has this id on either system (Windows gives ids in steps of four).
  const std::string leftOver = ".kestrun-999999999-a1b2c3";
  temp.Write("target/" + leftOver, "partial");
  temp.Write("target/.kestrun-a1b2c3", "not ours");
  const std::string source = temp.Write("new.bin", std::string(3 << 20, 'n'));
  const std::string target = temp.Path("target/installed.bin");
  temp.Write("target/installed.bin", "old");
  ASSERT_EQ(CopyFileOver(source, target), 0u);
  uint32_t attributes = 0;
  ASSERT_EQ(QueryAttributes(target, attributes), 0u);
  EXPECT_EQ(attributes & (kAttrHidden | kAttrReadOnly), 0u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path("target"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".kestrun-a1b2c3", "installed.bin"}));
  EXPECT_EQ(std::filesystem::file_size(target), 3u << 20);
}

// The hashed copy passes its data in pieces: on Windows two buffers of 4 MiB; on Linux steps of
// 1 MiB that the kernel copies while a second thread hashes the written file behind them (a
// file of one step is hashed on the copying thread), pieces of 256 KiB or more mapped, of up to
// 4 MiB. Sizes at and around these edges show a piece hashed twice or left out, or a buffer
// reused before its hash ended.
TEST(Files, AHashedCopyTakesThePlaceOnlyWhenItsDigestIsTheExpectedOne) {
  TempFolder temp;
  const std::string target = temp.Path("installed.bin");
  constexpr size_t kKiB = size_t{1} << 10;
  constexpr size_t kMiB = size_t{1} << 20;
  for (const size_t size : {size_t{0}, size_t{1}, 256 * kKiB - 1, 256 * kKiB, kMiB - 1, kMiB,
                            kMiB + 1, 4 * kMiB, 4 * kMiB + 1, 8 * kMiB, 13 * kMiB + 7}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string source = temp.Write("new.bin", data);
    const Sha256Digest digest = HashBytes(data.data(), data.size());
    Sha256Digest wrong = digest;
    wrong[31] ^= 1;

    temp.Write("installed.bin", "old");
    EXPECT_EQ(CopyFileOver(source, target, &wrong), util::kErrorReleaseMismatch);
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    kept.close();

    ASSERT_EQ(CopyFileOver(source, target, &digest), 0u);
    std::ifstream copied(target, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(copied), {}) == data);
    copied.close();
    // Neither copy leaves its temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path("")), {}), 2);
  }
}

TEST(Files, DosDateTimeCoversTheYears1980To2107) {
  uint16_t date = 0;
  uint16_t time = 0;
  ASSERT_TRUE(FileTimeToDos(kJanuary1980, date, time));
  EXPECT_EQ(date >> 9, 0);       // 1980
  EXPECT_EQ(date >> 5 & 15, 1);  // January
  EXPECT_EQ(time & 31, 0);       // on a whole minute in every time zone
  EXPECT_FALSE(FileTimeToDos(kJune1979, date, time));
  EXPECT_FALSE(FileTimeToDos(kJune2108, date, time));
  EXPECT_FALSE(FileTimeToDos(-1, date, time));
  LocalTime local;
  EXPECT_FALSE(FileTimeToLocal(-1, local));
}

TEST(Files, NoVersionWithoutVersionResource) {
  TempFolder temp;
  uint16_t parts[4] = {};
  EXPECT_FALSE(ReadFileVersion(temp.Write("plain.txt", "no resources here"), parts));
  EXPECT_FALSE(ReadFileVersion(temp.Path("none.dll"), parts));
}

// What a search gives from start to end: every entry, then the status it ended with.
std::string SearchTranscript(DirSearch& search) {
  std::string text;
  for (; search.Status() == 0; search.Next()) {
    const FoundFile& found = search.Current();
    text += found.name + " " + std::to_string(found.size) + " " +
            std::to_string(found.lastWriteTime) + " " + std::to_string(found.attributes) + "\n";
  }
  return text + "status " + std::to_string(search.Status());
}

TEST(Files, SearchesOfAListingFindWhatTheFolderFinds) {
  TempFolder temp;
  for (const char* name : {"alpha.txt", "Beta.TXT", "gamma", "index.html", "a.txtx", "ab.txt",
                           "readme.md", "two.dots.txt", "Data.bin", ".hidden.txt", "system.sys"}) {
    temp.Write(std::string("source/") + name, name);
  }
  // A folder with the name an item may give; a hidden and a system file (a name beginning with a
  // dot is hidden on the Linux build).
  ASSERT_EQ(MakeFolder(temp.Path("source/data")), 0u);
  ASSERT_EQ(MakeFolder(temp.Path("source/sub.d")), 0u);
  ChangeAttributes(temp.Path("source/.hidden.txt"), kAttrHidden);
  ChangeAttributes(temp.Path("source/system.sys"), kAttrSystem | kAttrArchive);
  const std::string folder = temp.Path("source/");
  const FolderListing listing(folder);
  ASSERT_EQ(listing.Status(), 0u);

  struct Row {
    const char* pattern;
    bool wineDiffers;  // Wine's own wildcard matching departs from Windows here
  };
  const Row rows[] = {
      {"alpha.txt", false},   {"ALPHA.TXT", false}, {"beta.txt", false},
      {"gamma", false},       {"gamma.", false},    {"missing.txt", false},
      {"*", false},           {"*.*", false},       {"*.txt", false},
      {"*.TXT", false},       {"a?.txt", false},    {"?lpha.*", false},
      {"a*", false},          {"*.", true},         {"?", true},
      {"two.*", false},       {"*.dots.*", false},  {"*.htm", false},
      {"INDEX~1.HTM", false}, {"A~1.TXT", false},   {".hidden.txt", false},
      {"*.sys", false},       {"data", false},      {"DATA", false},
      {"data.*", false},      {"sub.d", false},     {"gam?a", false},
      {"*a", false},
  };
  const bool underWine = RunsUnderWine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    if (underWine && row.wineDiffers) continue;
    DirSearch fresh(folder + row.pattern);
    DirSearch cached(listing, row.pattern);
    EXPECT_EQ(SearchTranscript(cached), SearchTranscript(fresh));
  }

  // A folder that is not there, or is a file: every search gives the code a search of the
  // folder itself gives.
  for (const std::string& missing : {temp.Path("none/"), temp.Path("source/gamma/")}) {
    SCOPED_TRACE(missing);
    const FolderListing gone(missing);
    DirSearch fresh(missing + "alpha.txt");
    DirSearch cached(gone, "alpha.txt");
    EXPECT_NE(gone.Status(), 0u);
    EXPECT_EQ(SearchTranscript(cached), SearchTranscript(fresh));
  }
}

TEST(Files, APatternMatchesTheNamesItsSearchLists) {
  // Names that are valid 8.3 names already, so that no short alias adds a match on Windows.
  TempFolder temp;
  const std::vector<std::string> names = {"a",     "aa",     "a.txt", "ab.txt",
                                          "B.TXT", "readme", "x.tx",  "data.bin"};
  for (const std::string& name : names) temp.Write(name, "");
  std::vector<std::string> candidates = names;
  candidates.insert(candidates.end(), {".", ".."});
  struct Row {
    const char* pattern;
    // Wine's wildcards depart from Windows here: its "?" never matches nothing (before a dot
    // or at the end), and its "*." is not "the names without an extension".
    bool wineDiffers;
  };
  const Row rows[] = {
      {"*", false},    {"*.*", false},     {"*.txt", false}, {"A*", false},        {"a?.txt", true},
      {"*.tx?", true}, {"readme.", false}, {"b.txt", false}, {"*a*", false},       {"??", true},
      {"*.", true},    {"?", true},        {"none", false},  {"data.bin ", false}, {"*.b*", false},
  };
  const bool underWine = RunsUnderWine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    if (underWine && row.wineDiffers) continue;
    const std::string pattern = temp.Path(row.pattern);
    std::vector<std::string> listed;
    for (DirSearch search(pattern); search.Status() == 0; search.Next())
      listed.push_back(search.Current().name);
    std::vector<std::string> matched;
    for (const std::string& name : candidates) {
      if (MatchesPattern(pattern, name)) matched.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(matched.begin(), matched.end());
    EXPECT_EQ(matched, listed);
  }
}

TEST(Files, AListingIsASnapshotOfTheFolder) {
  TempFolder temp;
  temp.Write("source/old.txt", "old");
  FolderListings listings;
  const std::string folder = temp.Path("source/");
  EXPECT_EQ(DirSearch(listings.Of(folder), "old.txt").Status(), 0u);
  EXPECT_EQ(DirSearch(listings.Of(folder), "OLD.txt").Status(), 0u);
  // A file that appears later is not in this listing, nor in the one the set keeps for the
  // folder; a new listing sees it.
  temp.Write("source/new.txt", "new");
  EXPECT_EQ(DirSearch(listings.Of(folder), "new.txt").Status(), 2u);
  EXPECT_EQ(DirSearch(listings.Of(folder), "NEW.txt").Status(), 2u);
  EXPECT_EQ(DirSearch(listings.Of(folder), "*.txt").Status(), 0u);
  EXPECT_EQ(&listings.Of(folder), &listings.Of(folder));
  EXPECT_EQ(DirSearch(FolderListing(folder), "new.txt").Status(), 0u);
}

TEST(Files, InstalledFoldersAnswerFromOneListingAndReadReportedChangesAgain) {
  TempFolder temp;
  temp.Write("app/a.txt", "a");
  temp.Write("app/B.txt", "bb");
  const std::string folder = temp.Path("app/");
  InstalledFolders installed;
  // A name in any case finds the entry as the folder spells it; a folder or a missing name is
  // no file.
  const auto a = installed.FindFile(folder + "A.TXT");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->name, "a.txt");
  EXPECT_EQ(a->size, 1u);
  EXPECT_EQ(installed.FindFile(folder + "b.txt")->name, "B.txt");
  EXPECT_FALSE(installed.FindFile(folder + "missing.txt").has_value());

  // What the run reports as changed is read again: a rewritten, a new and a removed file.
  temp.Write("app/a.txt", "aaa");
  temp.Write("app/new.txt", "n");
  ASSERT_TRUE(std::filesystem::remove(temp.Path("app/B.txt")));
  for (const char* name : {"a.txt", "NEW.txt", "b.txt"}) installed.Changed(folder + name);
  EXPECT_EQ(installed.FindFile(folder + "a.txt")->size, 3u);
  EXPECT_EQ(installed.FindFile(folder + "new.txt")->name, "new.txt");
  EXPECT_FALSE(installed.FindFile(folder + "B.txt").has_value());

  // A folder made after its listing found nothing is listed again, with what is put in it.
  EXPECT_FALSE(installed.FindFile(folder + "sub/x.txt").has_value());
  ASSERT_EQ(MakeFolder(temp.Path("app/sub")), 0u);
  installed.Changed(temp.Path("app/sub"));
  temp.Write("app/sub/x.txt", "x");
  EXPECT_TRUE(installed.FindFile(folder + "sub/x.txt").has_value());
}

TEST(Files, InstalledFoldersSeeAFileAnotherProgramAddsBetweenLookUps) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  // A program the run started, or the user, adds a file without the run knowing: a later
  // look-up finds it, whether its folder was listed before or the name was missing before.
  // A name in another letter case than on disk is looked for on Linux among the names as the
  // folder was first read (by the look-up of "EARLY.TXT"), where the new file is not.
  struct Row {
    const char* before;  // looked up before the file is added
    const char* after;   // looked up after "late.txt" is added
    bool found;
  };
  const Row rows[] = {
      {"late.txt", "late.txt", true},   {"early.txt", "late.txt", true},
      {"LATE.TXT", "late.txt", true},   {"EARLY.TXT", "LATE.TXT", kWindows},
      {"late.txt", "other.txt", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.before) + " then " + row.after);
    TempFolder temp;
    temp.Write("app/early.txt", "e");
    const std::string folder = temp.Path("app/");
    InstalledFolders installed;
    EXPECT_EQ(installed.FindFile(folder + row.before).has_value(),
              kestrun::EqualsNoCase(row.before, "early.txt"));
    temp.Write("app/late.txt", "later");
    for (int again = 0; again < 2; ++again) {
      const auto found = installed.FindFile(folder + row.after);
      ASSERT_EQ(found.has_value(), row.found);
      if (!found) continue;
      EXPECT_EQ(found->name, "late.txt");
      EXPECT_EQ(found->size, 5u);
    }
    // The listing keeps what it has learnt of the file, and the run's own change of it is seen.
    EXPECT_TRUE(installed.FindFile(folder + "early.txt").has_value());
    temp.Write("app/late.txt", "rewritten");
    installed.Changed(folder + "late.txt");
    const auto changed = installed.FindFile(folder + "late.txt");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->size, 9u);
  }
}

#ifdef _WIN32
TEST(Files, AnEightDotThreeNameFindsItsFileThoughTheListingHoldsNone) {
  // The listings are read without the 8.3 names; a name written as one still finds its file,
  // listed before or added since, and a pattern that matches only the 8.3 name still lists it.
  TempFolder temp;
  temp.Write("app/listed document.html", "listed");
  const std::string folder = temp.Path("app/");
  const FolderListing listing(folder);
  InstalledFolders installed;
  ASSERT_TRUE(installed.FindFile(folder + "listed document.html").has_value());
  temp.Write("app/added document.html", "added");
  for (const char* name : {"listed document.html", "added document.html"}) {
    SCOPED_TRACE(name);
    char shortPath[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA((folder + name).c_str(), shortPath, MAX_PATH), 0u);
    const std::string shortName =
        std::string(shortPath).substr(std::string(shortPath).find_last_of("\\/") + 1);
    ASSERT_NE(shortName, name);
    const auto found = installed.FindFile(folder + shortName);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, name);
    DirSearch fresh(folder + shortName);
    DirSearch cached(listing, shortName);
    EXPECT_EQ(SearchTranscript(cached), SearchTranscript(fresh));
  }
  for (const char* pattern : {"*.htm", "*~*"}) {
    SCOPED_TRACE(pattern);
    const FolderListing again(folder);
    DirSearch fresh(folder + pattern);
    DirSearch cached(again, pattern);
    EXPECT_EQ(SearchTranscript(cached), SearchTranscript(fresh));
  }
}
#endif

// Holds a file as another process would: open without sharing (an exclusive lock on Linux).
class FileHolder {
 public:
  explicit FileHolder(const std::string& path) {
#ifdef _WIN32
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
#endif
  }
  ~FileHolder() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// What the probe finds in the way of a delete or a copy is what the delete or the copy then
// meets. Refusing attributes, the file is changed as it is; ignoring them, its attributes are
// first reset to archive, as the actions do before they replace or delete an installed file.
TEST(Files, ProbeFindsWhatTheChangeMeets) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  TempFolder temp;
  const std::string source = temp.Write("source.bin", "new");
#ifndef _WIN32
  // A running program: a copy of a program that waits.
  const std::string program = temp.Path("sleeper");
  ASSERT_EQ(CopyFileOver("/bin/sleep", program), 0u);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  char arg0[] = "sleeper";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } stop{pid};
  // Some kernels let a running program be written; the row then proves nothing.
  const int writer = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
  const bool runningRefused = writer < 0 && errno == ETXTBSY;
  if (writer >= 0) ::close(writer);
#endif

  struct Row {
    const char* name;
    // Makes the file (or what stands at the path) and returns its path.
    std::function<std::string(const std::string& name)> setup;
    bool held = false;
    uint32_t deleteAsIs;   // RemoveFile of the file as it is
    uint32_t copyAsIs;     // CopyFileOver
    uint32_t deleteReset;  // RemoveFile after the attributes are reset
    uint32_t copyReset;
  };
  const auto file = [&](const std::string& name) { return temp.Write(name, "old"); };
  const auto readOnly = [&](const std::string& name) {
    const std::string path = temp.Write(name, "old");
    ChangeAttributes(path, kAttrReadOnly | kAttrArchive);
    return path;
  };
  std::vector<Row> rows = {
      {"missing", [&](const std::string& name) { return temp.Path(name); }, false, 2, 0, 2, 0},
      {"folder",
       [&](const std::string& name) {
         const std::string path = temp.Path(name);
         MakeFolder(path);
         return path;
       },
       false, 5, 5, 5, 5},
      {"plain file", file, false, 0, 0, 0, 0},
      {"read-only file", readOnly, false, 5, 5, 0, 0},
      {"held file", file, true, 32, 32, 32, 32},
      // Windows opens the file to delete it, and meets the holder first; the Linux stand-in
      // looks at the permission first.
      {"held read-only file", readOnly, true, kWindows ? 32u : 5u, 5, 32, 32},
  };
#ifndef _WIN32
  rows.push_back({"link to a read-only file: the link goes, the file is replaced",
                  [&](const std::string& name) {
                    const std::string path = temp.Path(name);
                    std::filesystem::create_symlink(readOnly(name + ".target"), path);
                    return path;
                  },
                  false, 0, 5, 0, 0});
  if (runningRefused) {
    rows.push_back(
        {"running program", [&](const std::string&) { return program; }, false, 5, 32, 5, 32});
  }
#endif
  int n = 0;
  for (const Row& row : rows) {
    for (const bool deleting : {true, false}) {
      for (const ProbeAttributes attributes : {ProbeAttributes::Refuse, ProbeAttributes::Ignore}) {
        const bool refuse = attributes == ProbeAttributes::Refuse;
        SCOPED_TRACE(std::string(row.name) + (deleting ? ", delete" : ", copy") +
                     (refuse ? ", as it is" : ", attributes reset"));
        const std::string path = row.setup("file" + std::to_string(++n));
        uint32_t probed = 0;
        uint32_t changed = 0;
        {
          std::optional<FileHolder> holder;
          if (row.held) holder.emplace(path);
          probed = ProbeChange(path, deleting, attributes);
          uint32_t found = 0;
          if (!refuse && QueryAttributes(path, found) == 0 && (found & kAttrDirectory) == 0) {
            ChangeAttributes(path, kAttrArchive);
          }
          changed = deleting ? RemoveFile(path) : CopyFileOver(source, path);
        }
        EXPECT_EQ(changed, deleting ? (refuse ? row.deleteAsIs : row.deleteReset)
                                    : (refuse ? row.copyAsIs : row.copyReset));
        // A missing file stands in the way of nothing; its delete fails for its absence.
        EXPECT_EQ(probed, changed == util::kErrorFileNotFound ? 0u : changed);
        ChangeAttributes(path, kAttrArchive);
      }
    }
  }
}

}  // namespace
}  // namespace platform
