// Ini files on Linux against the Windows private-profile rules: how lines are read, the list and
// section outputs and their cuts, where writes put things, failures, and the parse cache.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "ini_file.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;
using namespace std::string_literals;
using Text = std::optional<std::string>;

// Joins lines with CR LF, LF and CR in turn: every line end must work.
std::string MixedLines(const std::vector<std::string>& lines) {
  // Rotating the three line ends by index means each kind ends about a third of the lines. In the
  // long rules file below, each kind also ends headers, comments and key lines.
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + kEnds[i % 3];
  return text;
}

// Each row reads one key from one file. The file is parsed once per read through the shared cache,
// so these rows also exercise the cached parse.
TEST(ProfilePosix, ReadsValuesByTheWindowsLineRules) {
  TempFolder temp;
  const std::string file = temp.Write("rules.ini", MixedLines({
                                                       "before=invisible",
                                                       "  [  Main  ]  ",
                                                       "plain=value",
                                                       "  spaced  =   padded value   ",
                                                       "\ttabbed\v=\ttab\t",
                                                       "dq=\"quoted  \"",
                                                       "sq='single'",
                                                       "mixed='abc\"",
                                                       "lonely=\"",
                                                       "semicolon=v ;not a comment",
                                                       "  ;hidden=yes",
                                                       "# hash=text",
                                                       "noequals",
                                                       "a=b=c",
                                                       "dup=first",
                                                       "dup=second",
                                                       "Case=Upper",
                                                       "[main]",
                                                       "second=in the duplicate section",
                                                       "[]",
                                                       "empty=section name",
                                                       "[unclosed",
                                                       "u=1",
                                                       "[after] trailing text",
                                                       "a=1",
                                                       "sec]",
                                                       "x=2",
                                                   }));
  struct Row {
    const char* section;
    const char* key;
    const char* value;
  };
  // Keys and section names match without regard to case. The value comes from the first key line
  // of the first matching section. Lines that begin with ";" are not skipped by a value read: they
  // are keys whose names start with ";".
  const Row rows[] = {
      {"Main", "plain", "value"},
      {"MAIN", "PLAIN", "value"},
      {"  Main  ", "  plain ", "value"},  // the caller's spaces are removed
      {"Main", "\tplain", ""},            // but not the caller's tabs
      {"Main", "spaced", "padded value"},
      {"Main", "tabbed", "tab"},
      {"Main", "dq", "quoted  "},
      {"Main", "sq", "single"},
      {"Main", "mixed", "'abc\""},
      {"Main", "lonely", "\""},
      {"Main", "semicolon", "v ;not a comment"},
      {"Main", ";hidden", ""},
      {"Main", "# hash", "text"},
      {"Main", "noequals", ""},
      {"Main", "a", "b=c"},
      {"Main", "dup", "first"},
      {"Main", "case", "Upper"},
      {"Main", "second", ""},  // only the first of two sections is searched
      {"", "before", ""},      // keys before the first section cannot be read
      {"", "empty", "section name"},
      {"unclosed", "u", "1"},
      {"after", "a", "1"},
      {"after", "x", "2"},  // "sec]" is no header
      {"Missing", "plain", ""},
  };
  // SCOPED_TRACE labels each failure with its section and key, since every row goes through the
  // same EXPECT_EQ.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    EXPECT_EQ(ReadProfileString(file, row.section, std::string(row.key)), row.value);
  }
  // A missing file and a folder named as a file both read as an empty value rather than an error.
  EXPECT_EQ(ReadProfileString(temp.Path("missing.ini"), "Main", "plain"s), "");
  EXPECT_EQ(ReadProfileString(temp.Folder(), "Main", "plain"s), "");
}

TEST(ProfilePosix, CutsAValueAsA260ByteBufferDoes) {
  TempFolder temp;
  struct Row {
    size_t length;
    size_t expected;
  };
  // Windows keeps a single value's length in 16 bits.
  const Row rows[] = {{259, 259}, {260, 259}, {5000, 259}, {65536, 0}, {65537, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string file =
        temp.Write("long.ini", "[S]\r\nk=" + std::string(row.length, 'v') + "\r\n");
    EXPECT_EQ(ReadProfileString(file, "S", "k"s), std::string(row.expected, 'v'));
  }
  // Quotes come off before the cut.
  const std::string file =
      temp.Write("quoted.ini", "[S]\r\nk=\"" + std::string(300, 'q') + "\"\r\n");
  // The 300 characters between the quotes are cut to 259 only after the quotes are stripped, so no
  // quote survives in the result.
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), std::string(259, 'q'));
}

TEST(ProfilePosix, ListsKeyNamesEachFollowedByAZeroAndCutsTheListLikeWindows) {
  TempFolder temp;
  std::string file =
      temp.Write("keys.ini",
                 "[S]\r\nname1=val1\r\n;comment=x\r\nname2=\r\nname3\r\n =val5\r\nname4=v\r\n"
                 "name1=again\r\n[T]\r\nother=1\r\n");
  // The section "s" matches "[S]". The ";comment" line, the bare "name3" line and the " =val5"
  // line with an empty name are not listed. A name that occurs twice, name1, is listed twice.
  EXPECT_EQ(ReadProfileString(file, "s", std::nullopt), "name1\0name2\0name4\0name1\0"s);
  EXPECT_EQ(ReadProfileString(file, "none", std::nullopt), "");
  // 30 names of 10 characters need 330 bytes: the list is cut to 258 bytes and the cut name
  // keeps a terminating zero.
  std::string text = "[Many]\r\n";
  std::string all;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "key" + std::to_string(1000000 + i);
    text += name + "=x\r\n";
    all += name + '\0';
  }
  file = temp.Write("many.ini", text);
  const std::string list = ReadProfileString(file, "Many", std::nullopt);
  // Each name is 10 characters plus its zero, 11 bytes. 23 whole names fill 253 bytes, and 5 more
  // bytes give "key10" from the 24th name. That makes 258 bytes, and the zero that ends the list
  // follows.
  EXPECT_EQ(list, all.substr(0, 258) + '\0');
}

TEST(ProfilePosix, ReadsASectionAsItsLinesWithoutCommentsOrBlankLines) {
  TempFolder temp;
  const std::string file = temp.Write(
      "section.ini",
      "[S]\r\nname1=val1\r\n; comment\r\n\r\nname2=\r\n  name3  \r\n  k  =  \"v\"  \r\n=val5\r\n"
      "[T]\r\nx=1\r\n[s]\r\nduplicate=ignored\r\n");
  // Spaces around the name, around "=" and at the line end are trimmed, but the quotes around "v"
  // stay. A bare line and a line with an empty name are kept. Only the first of the two sections
  // spelled "S"/"s" is read.
  EXPECT_EQ(ReadProfileSection(file, "s"), "name1=val1\0name2=\0name3\0k=\"v\"\0=val5\0"s);
  EXPECT_EQ(ReadProfileSection(file, "Missing"), "");
}

TEST(ProfilePosix, CutsALongSectionAsA32767ByteBufferDoes) {
  TempFolder temp;
  std::string text = "[Constants]\r\n";
  std::string all;
  for (int i = 0; i < 4000; ++i) {
    const std::string line = "c" + std::to_string(10000 + i) + "=value";
    text += line + "\r\n";
    all += line + '\0';
  }
  const std::string file = temp.Write("constants.ini", text);
  // 4000 lines of 12 characters plus a zero make 52000 bytes. The output is the first 32765 of
  // them followed by one zero.
  EXPECT_EQ(ReadProfileSection(file, "Constants"), all.substr(0, 32765) + '\0');
}

TEST(ProfilePosix, LooksUpANameWithoutFolderInTheWindowsFolder) {
  std::random_device random;
  // A random name keeps this test from meeting a file left in the shared Windows folder by another
  // run, and removing the file at the end keeps that folder as it was.
  const std::string name = "kestrun-profile-" + std::to_string(random()) + ".ini";
  const std::string path = WindowsFolder() + "/" + name;
  ASSERT_EQ(WriteProfileValue(name, "S", "k"s, "in windows"s), 0u);
  EXPECT_EQ(ReadProfileString(path, "S", "k"s), "in windows");
  // The bare name reaches the same file as the full path: a name without a folder is looked up in
  // WindowsFolder().
  EXPECT_EQ(ReadProfileString(name, "S", "k"s), "in windows");
  std::filesystem::remove(path);
}

TEST(ProfilePosix, WritesChangeOnlyWhatTheyMust) {
  TempFolder temp;
  struct Row {
    const char* what;
    Text before;  // nullopt: no file
    const char* section;
    Text key;
    Text value;
    std::string after;
  };
  // A nullopt value deletes the key, and a nullopt key deletes the whole section. Lines that the
  // code adds end in CR LF, while lines that were already in the file keep their own line ends.
  const Row rows[] = {
      {"creates the file", std::nullopt, "App", "key"s, "string"s, "[App]\r\nkey=string\r\n"},
      {"fills an empty file", ""s, "App", "key"s, "string"s, "[App]\r\nkey=string\r\n"},
      {"appends a section after a line end of its own", "[A]\nx=1"s, "B", "k"s, "v"s,
       "[A]\nx=1\r\n[B]\r\nk=v\r\n"},
      {"appends a section after the last line", "[A]\nx=1\n"s, "B", "k"s, "v"s,
       "[A]\nx=1\n[B]\r\nk=v\r\n"},
      {"replaces only the value", "; head\n[Sec]\n  KEY = old value  \n; tail\n"s, "sec", "key"s,
       "new"s, "; head\n[Sec]\n  KEY = new\n; tail\n"},
      {"fills an empty value", "[S]\r\nk=\r\n"s, "S", "k"s, "v"s, "[S]\r\nk=v\r\n"},
      {"replaces the first of two keys", "[S]\rk=1\rk=2\r"s, "S", "K"s, "3"s, "[S]\rk=3\rk=2\r"},
      {"adds a key after the last key", "[S]\r\na=1\r\n; tail comment\r\n\r\n[T]\r\n"s, "S", "b"s,
       "2"s, "[S]\r\na=1\r\nb=2\r\n; tail comment\r\n\r\n[T]\r\n"},
      {"adds a key right after a bare header", "[S]\r\n; c\r\n[T]\r\n"s, "S", "b"s, "2"s,
       "[S]\r\nb=2\r\n; c\r\n[T]\r\n"},
      {"adds to the first of two sections", "[S]\r\na=1\r\n[S]\r\nz=9\r\n"s, "s", "b"s, "2"s,
       "[S]\r\na=1\r\nb=2\r\n[S]\r\nz=9\r\n"},
      {"ends an open last line before a new key", "[S]\r\na=1"s, "S", "b"s, "2"s,
       "[S]\r\na=1\r\nb=2\r\n"},
      {"writes the value exactly", "[S]\r\n"s, "S", "k"s, " spaced \"q\" "s,
       "[S]\r\nk= spaced \"q\" \r\n"},
      {"trims only spaces from names", std::nullopt, "  S  ", "  k\t "s, "v"s, "[S]\r\nk\t=v\r\n"},
      {"takes texts as C strings", std::nullopt, "S", "k"s, "ab\0cd"s, "[S]\r\nk=ab\r\n"},
      {"deletes a key line", "[S]\r\na=1\r\nb=2\r\n"s, "S", "A"s, std::nullopt, "[S]\r\nb=2\r\n"},
      {"keeps an emptied header", "[S]\r\na=1\r\n"s, "S", "a"s, std::nullopt, "[S]\r\n"},
      {"leaves a file without the key", "[S]\r\na=1\r\n"s, "S", "zz"s, std::nullopt,
       "[S]\r\na=1\r\n"},
      {"deletes a section but keeps its comments",
       "[A]\r\nx=1\r\n[S]\r\n; keep\r\na=1\r\nbare\r\n\r\n[T]\r\ny=2\r\n"s, "s", std::nullopt,
       std::nullopt, "[A]\r\nx=1\r\n; keep\r\n\r\n[T]\r\ny=2\r\n"},
      {"deletes the last section", "[A]\r\nx=1\r\n[S]\r\na=1"s, "S", std::nullopt, std::nullopt,
       "[A]\r\nx=1\r\n"},
      {"leaves a file without the section", "[A]\r\nx=1\r\n"s, "S", std::nullopt, std::nullopt,
       "[A]\r\nx=1\r\n"},
      {"creates an empty file for a deletion", std::nullopt, "S", "k"s, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = temp.Path("write.ini");
    // Removing the file first makes each row start from its own `before` text rather than from the
    // previous row's result.
    std::filesystem::remove(path);
    if (row.before) temp.Write("write.ini", *row.before);
    EXPECT_EQ(WriteProfileValue(path, row.section, row.key, row.value), 0u);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(temp.Read("write.ini"), row.after);
  }
}

TEST(ProfilePosix, FailedWritesGiveTheWindowsCodesAndChangeNothing) {
  TempFolder temp;
  const std::string readOnly = temp.Write("readonly.ini", "[S]\r\nk=1\r\n");
  ::chmod(readOnly.c_str(), 0444);
  std::filesystem::create_directory(temp.Path("folder.ini"));
  struct Row {
    const char* what;
    std::string file;
    uint32_t code;
  };
  const Row rows[] = {
      {"a read-only file", readOnly, util::kErrorAccessDenied},
      {"a folder", temp.Path("folder.ini"), util::kErrorAccessDenied},
      {"a missing folder", temp.Path("missing/x.ini"), util::kErrorPathNotFound},
      {"a wildcard", temp.Path("*.ini"), util::kErrorInvalidName},
      {"no name", "", util::kErrorAccessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WriteProfileValue(row.file, "S", "k"s, "2"s), row.code);
    // A refused write must leave the old value readable. Only the read-only file has anything to
    // read; the other targets read as empty.
    EXPECT_EQ(ReadProfileString(row.file, "S", "k"s),
              row.what == std::string("a read-only file") ? "1" : "");
  }
  EXPECT_EQ(temp.Read("readonly.ini"), "[S]\r\nk=1\r\n");
  // A write into a missing folder must fail without creating that folder.
  EXPECT_FALSE(std::filesystem::exists(temp.Path("missing")));
}

TEST(ProfilePosix, AWriteKeepsPermissionsAndLinksAndLeavesNoTemporaryFile) {
  TempFolder temp;
  const std::string file = temp.Write("kept.ini", "[S]\r\nk=1\r\n");
  ::chmod(file.c_str(), 0640);
  const std::string link = temp.Path("link.ini");
  // The write goes through a symbolic link. The file it points to is the one that must change, and
  // the link must still be a link afterwards.
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(WriteProfileValue(link, "S", "k"s, "2"s), 0u);
  EXPECT_EQ(temp.Read("kept.ini"), "[S]\r\nk=2\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The replacement file keeps the 0640 mode of the file it replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.Folder()))
    ++entries;
  // Only kept.ini and link.ini may remain: no temporary file left over from the replacement.
  EXPECT_EQ(entries, 2u);
}

TEST(ProfilePosix, SeesChangesOnDiskAndItsOwnWrites) {
  TempFolder temp;
  const std::string file = temp.Write("cache.ini", "[S]\r\nk=first\r\n");
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "first");
  // Another program rewrites the file.
  temp.Write("cache.ini", "[S]\r\nk=changed on disk\r\n");
  // The new text has a different size from the old one, so the cached parse no longer matches the
  // file's stamp and the file is read again.
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "changed on disk");
  ASSERT_EQ(WriteProfileValue(file, "S", "k"s, "ours"s), 0u);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "ours");
  EXPECT_EQ(ReadProfileSection(file, "S"), "k=ours\0"s);
  std::filesystem::remove(file);
  // A removed file reads as empty, not as the value that was cached before.
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "");
}

TEST(ProfilePosix, HeldReadsLookAtTheDiskAgainOnlyAfterTheProcessChangesAFile) {
  TempFolder temp;
  const std::string file = temp.Write("held.ini", "[S]\r\nk=first\r\n");
  const std::string other = temp.Write("other.ini", "[S]\r\nk=copied\r\n");
  const std::string text = temp.Write("notes.txt", "");
  // The destructor ends the hold even when an ASSERT returns early, so later tests do not run with
  // reads held.
  struct Release {
    ~Release() { HoldProfileReads(false); }
  } release;
  HoldProfileReads(true);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "first");
  // Another program's change during the run is not seen: the run keeps the file it found.
  temp.Write("held.ini", "[S]\r\nk=changed on disk\r\n");
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "first");
  // Any change of this process's own makes the next read look again.
  ASSERT_EQ(ChangeAttributes(text, kAttrReadOnly), 0u);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "changed on disk");
  ASSERT_EQ(CopyFileOver(other, file), 0u);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "copied");
  ASSERT_EQ(WriteProfileValue(file, "S", "k"s, "ours"s), 0u);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "ours");
  // Released, every read compares the file with the disk again.
  temp.Write("held.ini", "[S]\r\nk=after the run\r\n");
  HoldProfileReads(false);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "after the run");
}

TEST(ProfilePosix, KeepsTheParsedFileWhileItsSizeAndTimeStay) {
  TempFolder temp;
  const std::string file = temp.Write("kept.ini", "[S]\r\nk=aaaa\r\n");
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "aaaa");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The same file rewritten in place with the same size and time is not read again.
  temp.Write("kept.ini", "[S]\r\nk=bbbb\r\n");
  // The old access and modify times are put back. The rewritten file then has the same size,
  // because "aaaa" and "bbbb" have the same length, and the same time as before.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // The stale "aaaa" is the expected result: the stamp matches, so the kept parse is used and the
  // new bytes are never read.
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "aaaa");
}

TEST(ProfilePosix, EditsInPlaceGiveTheTextOfAFreshReadEveryTime) {
  // Random writes on one file, each checked against the same write on the text read afresh:
  // the kept parse must never drift from what its text says.
  const char* const sections[] = {"A", "b", "C", "[x", ""};
  const char* const keys[] = {"k", "K", "v", "x=y", " t", ";c", "[h", "w"};
  const char* const values[] = {"1", "", " spaced ", "two\r\nlines", "q=r", "end"};
  // A fixed seed makes every run draw the same 400 steps, so a failing step can be reproduced from
  // its trace.
  std::mt19937 random(20261217);
  auto pick = [&random](const auto& list) { return std::string(list[random() % std::size(list)]); };
  // One start is an empty file. The other mixes all three line ends, has a comment before the
  // first section, has "[A]" and "[a]" in one file and ends without a line end.
  for (const std::string& start :
       {""s, "; top\r\n[A]\nk=0\r\n\r\n[B]\rv=1\r; c\r\n[a]\r\nk=dup"s}) {
    IniFile kept(start);
    std::string text = start;
    for (int step = 0; step < 400; ++step) {
      const std::string section = pick(sections);
      const int kind = static_cast<int>(random() % 8);
      // Kind 0 deletes a whole section and kinds 1 and 2 delete a key. Kinds 3 to 7 set a value,
      // so 5 steps in 8 are writes.
      const Text key = kind == 0 ? std::nullopt : Text(pick(keys));
      const Text value = kind <= 2 ? std::nullopt : Text(pick(values));
      SCOPED_TRACE(testing::Message() << "step " << step << " [" << section << "] "
                                      << key.value_or("(none)") << "=" << value.value_or("(none)"));
      // The reference parses the current text anew for every step. The kept IniFile is edited in
      // place, and both must produce the same text.
      text = IniFile(text).Written(section, key, value);
      kept.Write(section, key, value);
      ASSERT_EQ(kept.Text(), text);
      const IniFile fresh(text);
      // All look-ups run with a 4096-byte limit, so no output is cut. Any difference comes from
      // the parse, not from a cut.
      for (const char* name : sections) {
        ASSERT_EQ(kept.KeyNames(name, 4096), fresh.KeyNames(name, 4096));
        ASSERT_EQ(kept.SectionLines(name, 4096), fresh.SectionLines(name, 4096));
        for (const char* key : keys)
          ASSERT_EQ(kept.Value(name, key, 4096), fresh.Value(name, key, 4096)) << key;
      }
    }
  }
}

TEST(ProfilePosix, TheFirstOfTwoSpellingsIsFoundAlsoAfterManyNewNames) {
  // New keys and sections make the look-up tables grow; the first of two entries of one key,
  // and the first of two sections of one name, must stay the ones found.
  IniFile file("[S]\r\nk=1\r\nK=2\r\n[T]\r\na=first\r\n[t]\r\na=second\r\n");
  // Twelve keys added to S and twelve new sections U0 to U11 make the look-up tables grow past
  // their starting size.
  for (int i = 0; i < 12; ++i) {
    file.Write("S", "n" + std::to_string(i), "v"s);
    file.Write("U" + std::to_string(i), "x"s, "y"s);
  }
  EXPECT_EQ(file.Value("s", "k", 260), "1");
  EXPECT_EQ(file.Value("T", "A", 260), "first");
  file.Write("S", "k"s, std::nullopt);
  // Deleting "k" removes only the first of the two spellings, so the lookup now finds "K=2".
  EXPECT_EQ(file.Value("S", "k", 260), "2");
  file.Write("t", std::nullopt, std::nullopt);
  // Deleting section "t" removes only the first section of that name, so "[t]" with "second" is
  // now the one found.
  EXPECT_EQ(file.Value("T", "a", 260), "second");
  EXPECT_EQ(file.Value("S", "n11", 260), "v");
  EXPECT_EQ(file.Value("u7", "X", 260), "y");
}

TEST(ProfilePosix, ASeriesOfWritesIsReadAtOnceAndReachesTheFileAtItsEnd) {
  TempFolder temp;
  const std::string file = temp.Write("series.ini", "; kept\n[S]\nold=1\n");
  BeginProfileWrites(file);
  ASSERT_EQ(WriteProfileValue(file, "S", "old"s, "2"s), 0u);
  ASSERT_EQ(WriteProfileValue(file, "T", "new"s, "3"s), 0u);
  EXPECT_EQ(ReadProfileString(file, "S", "old"s), "2");
  EXPECT_EQ(ReadProfileString(file, "T", "new"s), "3");
  // During the series the writes are visible to reads, but the file on disk stays as it was.
  EXPECT_EQ(temp.Read("series.ini"), "; kept\n[S]\nold=1\n");
  // Another program changes the file meanwhile: its change and the series' both stay.
  temp.Write("series.ini", "; kept\n[S]\nold=1\nother=9\n");
  EXPECT_EQ(EndProfileWrites(file), 0u);
  // At the end of the series the file is read again. The series' writes are applied to the changed
  // text, so "other=9" stays and the new section "[T]" is added with CR LF.
  EXPECT_EQ(temp.Read("series.ini"), "; kept\n[S]\nold=2\nother=9\n[T]\r\nnew=3\r\n");
  // A series that changes nothing leaves the file alone; one on a missing file makes it.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  BeginProfileWrites(file);
  ASSERT_EQ(WriteProfileValue(file, "S", "old"s, "2"s), 0u);
  EXPECT_EQ(EndProfileWrites(file), 0u);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The same inode shows that the file was not replaced: a series that changes nothing writes
  // nothing.
  EXPECT_EQ(after.st_ino, before.st_ino);
  const std::string fresh = temp.Path("fresh.ini");
  BeginProfileWrites(fresh);
  ASSERT_EQ(WriteProfileValue(fresh, "S", "gone"s, std::nullopt), 0u);
  // Deleting a key from a missing file does not create the file during the series; the file only
  // appears when the series ends.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(EndProfileWrites(fresh), 0u);
  EXPECT_EQ(temp.Read("fresh.ini"), "");
}

// The reads and writes of a series find it by any spelling of its file's name; a file whose
// name differs only in case but that is another file on disk is not the series' file.
TEST(ProfilePosix, ASeriesIsFoundByEverySpellingOfItsFile) {
  TempFolder temp;
  const std::string file = temp.Write("Series.ini", "[S]\nk=disk\n");
  // "series.ini" differs from "Series.ini" only in case. On this file system it is a separate
  // file, and it must keep its own value.
  const std::string twin = temp.Write("series.ini", "[S]\nk=twin\n");
  const std::string other = temp.Write("Other.ini", "[S]\nk=other\n");
  // Read once before the series, so that a remembered answer would show.
  EXPECT_EQ(ReadProfileString(temp.Path("OTHER.INI"), "S", "k"s), "other");

  BeginProfileWrites(file);
  ASSERT_EQ(WriteProfileValue(temp.Path("SERIES.INI"), "S", "k"s, "series"s), 0u);
  struct Row {
    std::string path;
    const char* expected;
  };
  const Row during[] = {
      {file, "series"},
      {temp.Path("SERIES.INI"), "series"},
      {temp.Path("series.INI"), "series"},
      {twin, "twin"},
      {other, "other"},
      {temp.Path("OTHER.INI"), "other"},
  };
  for (const Row& row : during) {
    SCOPED_TRACE("during: " + row.path);
    EXPECT_EQ(ReadProfileString(row.path, "S", "k"s), row.expected);
  }
  EXPECT_EQ(temp.Read("Series.ini"), "[S]\nk=disk\n");
  // Ending the series by another spelling of the name still finds it and writes "Series.ini".
  EXPECT_EQ(EndProfileWrites(temp.Path("SERIES.INI")), 0u);
  EXPECT_EQ(temp.Read("Series.ini"), "[S]\nk=series\n");
  // The twin file is untouched by the series.
  EXPECT_EQ(temp.Read("series.ini"), "[S]\nk=twin\n");

  // A later series on a file read during the first one is found by that spelling too.
  BeginProfileWrites(temp.Path("OTHER.INI"));
  ASSERT_EQ(WriteProfileValue(temp.Path("other.INI"), "S", "k"s, "changed"s), 0u);
  EXPECT_EQ(ReadProfileString(other, "S", "k"s), "changed");
  EXPECT_EQ(temp.Read("Other.ini"), "[S]\nk=other\n");
  EXPECT_EQ(EndProfileWrites(temp.Path("OTHER.INI")), 0u);
  EXPECT_EQ(temp.Read("Other.ini"), "[S]\nk=changed\n");
}

TEST(ProfilePosix, AFileLockedByAnotherProgramRefusesTheWriteAsSharingViolation) {
  TempFolder temp;
  const std::string file = temp.Write("locked.ini", "[S]\r\nk=1\r\n");
  const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock on a separate open of the file conflicts even within this process. TakeLock gives up
  // after 500 tries 2 ms apart, which is about one second, and the write is refused with a sharing
  // violation.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(WriteProfileValue(file, "S", "k"s, "2"s), util::kErrorSharingViolation);
  EXPECT_EQ(ReadProfileString(file, "S", "k"s), "1");
  ::close(holder);
  EXPECT_EQ(WriteProfileValue(file, "S", "k"s, "2"s), 0u);
  EXPECT_EQ(temp.Read("locked.ini"), "[S]\r\nk=2\r\n");
}

TEST(ProfilePosix, ProcessesWritingOneFileAtOnceLoseNothing) {
  TempFolder temp;
  const std::string file = temp.Write("shared.ini", "[S]\r\n");
  constexpr int kProcesses = 4;
  constexpr int kValues = 30;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Half the values one by one, the other half as series of three.
      int failed = 0;
      for (int v = 0; v < kValues; ++v) {
        // Values 15 to 29 form five series of three: a series begins at each multiple of 3 (15,
        // 18, …, 27) and ends two values later (17, …, 29).
        const bool inSeries = v >= kValues / 2;
        if (inSeries && v % 3 == 0) BeginProfileWrites(file);
        const std::string key = "p" + std::to_string(p) + "v" + std::to_string(v);
        failed += WriteProfileValue(file, "S", key, std::to_string(v)) != 0;
        if (inSeries && v % 3 == 2) failed += EndProfileWrites(file) != 0;
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each process's 30 keys must all be present: 120 keys in all. A lost write, where one process
  // replaces the file without another process's change, would show as a missing key.
  for (int p = 0; p < kProcesses; ++p) {
    for (int v = 0; v < kValues; ++v) {
      const std::string key = "p" + std::to_string(p) + "v" + std::to_string(v);
      EXPECT_EQ(ReadProfileString(file, "S", key), std::to_string(v)) << key;
    }
  }
}

// UTF-16 LE with its byte-order mark, as the profile functions write such a file.
std::string Utf16(const std::string& ascii) {
  // Each character is followed by a zero byte, which is its UTF-16 LE unit only for ASCII text.
  // The helper is used for ASCII text only.
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(ProfilePosix, ReadsAndWritesAFileInTheEncodingItHas) {
  TempFolder temp;
  struct Row {
    const char* what;
    std::string before;
    const char* readKey;
    std::string read;
    std::string after;  // after writing S.k=2
  };
  // Each row writes S.k=2 and compares the whole file. The UTF-16 rows must come back as UTF-16
  // with their non-ASCII bytes unchanged. The UTF-8 byte-order mark is kept as bytes at the start
  // of the first line.
  const Row rows[] = {
      {"UTF-16 with its mark", Utf16("[S]\r\nk=1\r\n"), "k", "1", Utf16("[S]\r\nk=2\r\n")},
      {"UTF-16 beyond ASCII",
       Utf16("[S]\r\nk=1\r\n") + "\xE9\x00=\x00\x3D\xD8\x00\xDE\r\x00\n\x00"s, "k", "1",
       Utf16("[S]\r\nk=2\r\n") + "\xE9\x00=\x00\x3D\xD8\x00\xDE\r\x00\n\x00"s},
      {"a UTF-8 mark is part of the first line", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "k", "",
       "\xEF\xBB\xBF[S]\r\nk=1\r\n[S]\r\nk=2\r\n"},
      {"a UTF-8 mark before a comment", "\xEF\xBB\xBF; c\r\n[S]\r\nk=1\r\n", "k", "1",
       "\xEF\xBB\xBF; c\r\n[S]\r\nk=2\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = temp.Write("coded.ini", row.before);
    // In the third row the mark bytes come before "[S]", so that line is not a header and "k" is
    // not found. The write therefore adds a new "[S]" section at the end of the file.
    EXPECT_EQ(ReadProfileString(file, "S", std::string(row.readKey)), row.read);
    ASSERT_EQ(WriteProfileValue(file, "S", "k"s, "2"s), 0u);
    EXPECT_EQ(temp.Read("coded.ini"), row.after);
    EXPECT_EQ(ReadProfileString(file, "S", "k"s), "2");
  }
}

}  // namespace
}  // namespace platform
