// The script check: a table of small scripts, each with the findings it must give, against a
// program folder and a source folder on the real file system.
#include "script/script_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "release/manifest.h"
#include "platform/paths.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "base/run_context.h"
#include "script/ini_scan.h"
#include "temp_folder.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

using kestrun::testing::TempFolder;
using Lines = std::vector<std::string>;

// Two folders sit under one temporary root: app/ as the program folder and source/ as the share,
// which already holds the program, app.dll for the Update rows, and a.ini as an included script
// and a release file.
class ScriptCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.ProgramFolder = folder_.Folder() + "app" + platform::kPathSeparator;
    ctx_.ProgramFileName = "kestrun.exe";
    // There are exactly three built-in constants: each check adds the constants it loads, and the
    // tests cut the table back with resize(3), which depends on this count.
    ctx_.ConstTable = {{"windir", "C:\\Windows"}, {"pfdir", "C:\\Program Files"}, {"srcdir", ""}};
    // The program file is in both folders, so no row reports it as missing from the source folder.
    folder_.Write("app/kestrun.exe", "program");
    folder_.Write("source/kestrun.exe", "program");
    folder_.Write("source/app.dll", "new");
    folder_.Write("source/a.ini", "[Insert]\r\nDir1=x\r\n");
  }

  // The script goes to the program folder and, as the self-check wants it, the source folder.
  Lines Check(const std::string& script) {
    // Both copies are identical, so the comparison of the installed and the shared script finds
    // nothing unless a test rewrites the shared copy afterwards.
    folder_.Write("app/update.ini", script);
    folder_.Write("source/update.ini", script);
    Lines lines;
    for (const Finding& finding : CheckScript(ctx_, "update.ini"))
      lines.push_back(FindingLine(finding));
    return lines;
  }

  // Lines 1 and 2 of every script. A relative source folder would be taken from the current
  // folder, so it is written in full.
  std::string Options() const {
    return "[Options]\r\nSourcePath=" + folder_.Folder() + "source\r\n";
  }

  TempFolder folder_;
  RunContext ctx_;
};

TEST_F(ScriptCheckTest, ReportsEachMistakeOnItsLine) {
  // A row names a case and holds a script and the formatted findings it must give, in the order
  // Check sorts them: by file, then by line.
  struct Row {
    // In "escapes", \300 counts modulo 256, since 300 − 256 = 44, and \99999999999 does not fit in
    // 32 bits and is an error. In "constant circles", self refers to %SELF%, and the expected
    // cycle self -> SELF shows that names are matched ignoring case.
    const char* name;
    // In "byte-order mark", the marker hides [Options], and that single finding stands for the
    // keys the scan then puts before the first section. In "keys as the profile functions read
    // them", DIR1 repeats Dir1 and only warns, and a 300-character value is an error because the
    // run reads 259.
    std::string script;
    Lines findings;
  };
  const std::string o = Options();
  // Source-folder messages print the folder with its trailing separator.
  const std::string src = folder_.Folder() + "source" + platform::kPathSeparator;
  const Row rows[] = {
      {"a clean script",
       o + "[Update]\r\nFile1=app.dll\r\nFile1Flags=check_version, until_reboot\r\n",
       {}},
      {"unknown section",
       o + "[Updte]\r\nFile1=app.dll\r\n",
       {"update.ini(3): error: unknown section [Updte]"}},
      {"computer twins are known",
       o + "[insert.PC7]\r\nDir1=x\r\n[DELETE.other]\r\nDir1=y\r\n",
       {}},
      {"unknown option",
       o + "Pase=10\r\n",
       {"update.ini(3): error: unknown key Pase in [Options]"}},
      {"a channel", o + "Channel=pilot-2\r\n", {}},
      {"a device's name for a channel",
       o + "Channel=nul\r\n",
       {"update.ini(3): error: Channel=nul is no channel name (1 to 32 letters, digits, - and _; "
        "no device name)"}},
      {"line without =",
       o + "[Insert]\r\nDir1=x\r\nDir2 y\r\n; a comment\r\n\r\n[Delete.PC7]\r\nFile1\r\n",
       {"update.ini(5): error: a line without \"=\" in [Insert]: the run ignores it",
        "update.ini(9): error: a line without \"=\" in [Delete.PC7]: the run ignores it"}},
      {"inserted and deleted",
       o + "[Insert]\r\nDir1=%windir%\\x\r\nReg1=HKLM\\Software\\A\r\n"
           "[Update]\r\nFile1=app.dll\r\n[Delete]\r\nDir1=C:\\WINDOWS\\X\r\nFile1=APP.DLL\r\nReg1="
           "HKLM\\Software\\A\r\n",
       {"update.ini(9): warning: Dir1 deletes C:\\WINDOWS\\X, which Dir1 (update.ini line 4) puts "
        "in place: it is made and deleted again on every run",
        "update.ini(10): warning: File1 deletes APP.DLL, which File1 (update.ini line 7) puts in "
        "place: it is made and deleted again on every run",
        "update.ini(11): warning: Reg1 deletes HKLM\\Software\\A, which Reg1 (update.ini line 5) "
        "puts in place: it is made and deleted again on every run"}},
      {"deleted values, other kinds and names are no clash",
       o + "[Insert]\r\nReg1=HKLM\\Software\\A\r\nDir1=app.dll\r\nDir2=y\r\n"
           "[Delete]\r\nReg1=HKLM\\Software\\A\r\nReg1Val1Name=v\r\nFile1=app.dll\r\nDir1=z\r\n",
       {}},
      {"mistyped item key",
       o + "[Update]\r\nFile1=app.dll\r\nFile1Flag=nt_only\r\nFiel2=x\r\n",
       {"update.ini(5): error: unknown key File1Flag in [Update]: it never runs",
        "update.ini(6): error: unknown key Fiel2 in [Update]: it never runs"}},
      {"item gap",
       o + "[Update]\r\nFile1=app.dll\r\nFile2=app.dll\r\nFile4=app.dll\r\n",
       {"update.ini(6): error: File4 never runs: File3 is missing (items stop at the first missing "
        "number)"}},
      {"an empty item is a gap",
       o + "[Insert]\r\nDir1=\r\nDir2=b\r\n",
       {"update.ini(5): error: Dir2 never runs: Dir1 is missing (items stop at the first missing "
        "number)"}},
      {"leading zero is no number",
       o + "[Insert]\r\nDir01=b\r\n",
       {"update.ini(4): error: unknown key Dir01 in [Insert]: it never runs"}},
      {"value gap",
       o + "[Insert]\r\nReg1=HKLM\\Software\\A\r\nReg1Val1Name=a\r\nReg1Val3Name=c\r\n",
       {"update.ini(6): error: Reg1Val3Name never runs: Reg1Val2Name is missing (the list stops at "
        "the first missing number)"}},
      {"string gap",
       o + "[Insert]\r\nText1=t.txt\r\nText1Str2Prefix=b\r\n",
       {"update.ini(5): error: Text1Str2Prefix never runs: Text1Str1Prefix is missing (the list "
        "stops at the first missing number)"}},
      {"ini values without section",
       o + "[Insert]\r\nIni1=a.ini\r\nIni1Val1Name=k\r\n",
       {"update.ini(5): error: Ini1Val1Section is missing: no value of Ini1 is written"}},
      {"include gap",
       o + "Include1=a.ini\r\nInclude3=a.ini\r\n",
       {"update.ini(4): error: Include3 never runs: Include2 is missing (the includes stop at the "
        "first missing number)"}},
      {"flag words",
       o + "[Update]\r\nFile1=app.dll\r\nFile1Flags=until_reboo "
           "NT_ONLY,%flags%\r\n[Constants]\r\nflags=nt_only\r\n",
       {"update.ini(5): error: unknown flag word until_reboo in File1Flags (letter case counts)",
        "update.ini(5): error: unknown flag word NT_ONLY in File1Flags (letter case counts)"}},
      {"registry roots",
       o + "[Insert]\r\nReg1=HKML\\Software\\Acme\r\nReg2=Software\\Acme\r\nReg3="
           "HKCU\\Software\r\nReg4=hklm\\x\r\n",
       {"update.ini(4): error: unknown registry root HKML in Reg1: the key would lie below "
        "HKEY_CURRENT_USER (roots, letter case counts: HKCR, HKCU, HKLM, HKUS, HKPD, HKCC, HKDD)",
        "update.ini(5): warning: Reg2 names no registry root: the key lies below HKEY_CURRENT_USER",
        "update.ini(7): error: unknown registry root hklm in Reg4: the key would lie below "
        "HKEY_CURRENT_USER (roots, letter case counts: HKCR, HKCU, HKLM, HKUS, HKPD, HKCC, HKDD)"}},
      {"type letters",
       o + "[Insert]\r\nReg1=HKCU\\A\r\nReg1Val1Name=a\r\nReg1Val1Type=DWORD\r\nReg1Val2Name="
           "b\r\nReg1Val2Type=integer\r\nReg1Val3Name=c\r\nReg1Val3Type=Binary\r\n",
       {"update.ini(6): error: type DWORD in Reg1Val1Type writes binary data: only its first "
        "letter counts (S, M, I, B)"}},
      {"order letters",
       o + "SectionOrder=IUX\r\n[Insert]\r\nItemOrder=dfq\r\n",
       {"update.ini(3): error: unknown letter X in SectionOrder (section letters I, U, D)",
        "update.ini(5): error: unknown letter Q in ItemOrder (kind letters B, D, F, I, R, T)"}},
      {"undefined constant",
       o + "WinHeader=%Title%\r\n[Insert]\r\nDir1=%windir%\\%nowhere%\r\nReg1="
           "HKCU\\A\r\nReg1Val1Name=%DEFAULT%\r\n",
       {"update.ini(3): error: %Title% in WinHeader is defined nowhere (no built-in constant, no "
        "[Constants] entry, no environment variable)",
        "update.ini(5): error: %nowhere% in Dir1 is defined nowhere (no built-in constant, no "
        "[Constants] entry, no environment variable)"}},
      {"constant circles",
       o + "[Constants]\r\na=%b%\r\nb=x%a%\r\nself=%SELF%\\x\r\nok=%windir%\r\n",
       {"update.ini(4): error: constant %a% refers to itself: a -> b -> a",
        "update.ini(5): error: constant %b% refers to itself: b -> a -> b",
        "update.ini(6): error: constant %self% refers to itself: self -> SELF"}},
      {"look-up tags",
       o + "[Constants]\r\nv=<Reg>HKLM\\A;B;dflt\r\nw=<ini>x.ini;s;k;d</ini>\r\n",
       {"update.ini(4): error: look-up tag <Reg> in v has no closing </Reg>",
        "update.ini(5): warning: the tag words are <Ini> and </Ini>, letter case counts: w holds "
        "no look-up"}},
      {"escapes",
       o + "[Insert]\r\nIni1=a.ini\r\nIni1Val1Section=s\r\nIni1Val1Name=k\r\nIni1Val1Value="
           "a\\13\\10b\\300\\99999999999\r\n",
       {"update.ini(7): warning: escape \\300 in Ini1Val1Value gives the character 44 (codes count "
        "modulo 256)",
        "update.ini(7): error: escape \\99999999999 in Ini1Val1Value is beyond 32 bits: it ends "
        "the run"}},
      {"byte-order mark",
       "\xEF\xBB\xBF" + o + "[Insert]\r\nDir1=x\r\n",
       {"update.ini(1): error: the file starts with a UTF-8 byte-order mark: its first section "
        "[Options] is not seen"}},
      {"files in the source folder",
       o + "[Update]\r\nFile1=app.dll\r\nFile2=bin\\gone.dll\r\nFile3=*.ocx\r\n[Delete]\r\nFile1="
           "old.dll\r\n",
       {"update.ini(5): error: File2: gone.dll is not in the source folder " + src,
        "update.ini(6): error: File3: *.ocx matches no file in the source folder " + src}},
      {"missing include and own files",
       o + "Include1=b.ini\r\nSettings=set.ini\r\n",
       {"update.ini(2): error: the program's own file set.ini is not in the source folder " + src,
        "update.ini(3): error: the included script b.ini is not in the source folder"}},
      {"run program",
       o + "Run=\"my tool.exe\" /x\r\n",
       {"update.ini(3): error: the Run program my tool.exe is neither in the program folder nor in "
        "the source folder"}},
      {"a Run program only in the source folder needs a File item that brings it",
       o + "Run=app.dll /x\r\n",
       {"update.ini(3): error: the Run program app.dll is in the source folder, but no File item "
        "of "
        "[Insert] or [Update] brings it into the program folder: the run cannot start it (exit "
        "code 2)"}},
      {"a Run program that a File item brings",
       o + "Run=APP.dll /x\r\n[Update]\r\nFile1=*.dll\r\n",
       {}},
      {"text outside insert",
       o + "[Update]\r\nItemOrder=FT\r\nText1=t.txt\r\n",
       {"update.ini(5): error: Text1 fails: Text items work in [Insert] sections only"}},
      {"a section that SectionOrder leaves out never runs, and has no errors of its own",
       o + "SectionOrder=UD\r\n[Insert]\r\nFile1=gone.dll\r\nDir3=x\r\nItemOrder=q\r\n",
       {"update.ini(4): warning: [Insert] never runs: SectionOrder leaves out I"}},
      {"items whose kind ItemOrder leaves out never run, and have no errors of their own",
       o + "[Insert]\r\nItemOrder=D\r\nDir1=x\r\nFile1=gone.dll\r\nFile3=y\r\nReg1="
           "HKML\\x\r\nReg1Val1Type=DWORD\r\n",
       {"update.ini(6): warning: File1 never runs: the ItemOrder of [Insert] leaves out F",
        "update.ini(7): warning: File3 never runs: the ItemOrder of [Insert] leaves out F",
        "update.ini(8): warning: Reg1 never runs: the ItemOrder of [Insert] leaves out R"}},
      {"keys as the profile functions read them: the first of two, 259 characters",
       o + "[Insert]\r\nDir1=a\r\nDIR1=b\r\nDir2=" + std::string(300, 'x') + "\r\n",
       {"update.ini(5): warning: DIR1 appears again in [Insert]: only its first appearance is read",
        "update.ini(6): error: the value of Dir2 has 300 characters: the run reads only the first "
        "259"}},
      {"a text prefix without its full line",
       o + "[Insert]\r\nText1=t.txt\r\nText1Str1Prefix=a\r\n",
       {"update.ini(5): error: Text1Str1Prefix has no Text1Str1Full: nothing is added when no line "
        "begins with the prefix"}},
      {"type I takes a number",
       o + "[Insert]\r\nReg1=HKCU\\A\r\nReg1Val1Name=a\r\nReg1Val1Type=Integer\r\nReg1Val1Value="
           "abc\r\n"
           "Reg1Val2Name=b\r\nReg1Val2Type=I\r\nReg1Val2Value=$FF\r\nReg1Val3Name="
           "c\r\nReg1Val3Type=i\r\n"
           "Reg1Val3Value=%n%\r\n[Constants]\r\nn=5\r\n",
       {"update.ini(7): error: Reg1Val1Value abc is not a number: type I writes 0"}},
      {"computer sections whose name is no computer name never run",
       o + "[Insert.ThisNameIsTooLongForAPC]\r\nDir1=x\r\n[Update.PC*]\r\nFile1=gone.dll\r\n["
           "Delete.PC-7]\r\nDir1=y\r\n",
       {"update.ini(3): warning: [Insert.ThisNameIsTooLongForAPC] never runs: "
        "ThisNameIsTooLongForAPC can never be a computer name (1 to 15 characters, none of \\ / : "
        "* ? \" < > |)",
        "update.ini(5): warning: [Update.PC*] never runs: PC* can never be a computer name (1 to "
        "15 characters, none of \\ / : * ? \" < > |)"}},
      {"text items in [Update] never run by default",
       o + "[Update]\r\nText1=t.txt\r\n",
       {"update.ini(4): warning: Text1 never runs: the ItemOrder of [Update] leaves out T"}},
      {"duplicate section",
       o + "[Insert]\r\nDir1=a\r\n[insert]\r\nDir2=b\r\n",
       {"update.ini(5): warning: section [insert] appears again: only its first appearance is "
        "read"}},
  };
  // In the SectionOrder and ItemOrder rows, sections and items that never run get one warning each
  // and none of their own errors, such as gone.dll missing or the unknown letter q.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the built-in constants alone.
    ctx_.ConstTable.resize(3);
    EXPECT_EQ(Check(row.script), row.findings);
  }
}

// The run keeps the installed script when the shared one differs but has the same size and a time
// within a minute of it; the rows try each side of that rule.
TEST_F(ScriptCheckTest, SaysWhenTheSharedScriptIsNotTaken) {
  const std::string script = Options() + "[Insert]\r\nDir1=a\r\n";
  const std::string edited = Options() + "[Insert]\r\nDir1=b\r\n";
  const Lines notTaken = {
      "update.ini: warning: the script in the source folder differs from the installed one, but "
      "their sizes are the same and their times within a minute: the run keeps the installed one"};
  struct Row {
    const char* name;
    std::string shared;
    int secondsLater;
    Lines findings;
  };
  // 30 seconds is inside the minute and 61 outside; one extra line changes the size; identical
  // bytes raise nothing.
  const Row rows[] = {
      {"same size, within a minute", edited, 30, notTaken},
      {"same size, a minute later: taken", edited, 61, {}},
      {"another size: taken", edited + ";\r\n", 0, {}},
      {"the same bytes", script, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ctx_.ConstTable.resize(3);
    // Writes both copies and discards its own findings; the shared copy is then replaced and its
    // time set relative to the installed one.
    Check(script);
    folder_.Write("source/update.ini", row.shared);
    namespace fs = std::filesystem;
    fs::last_write_time(folder_.Path("source/update.ini"),
                        fs::last_write_time(folder_.Path("app/update.ini")) +
                            std::chrono::seconds(row.secondsLater));
    Lines lines;
    for (const Finding& finding : CheckScript(ctx_, "update.ini"))
      lines.push_back(FindingLine(finding));
    EXPECT_EQ(lines, row.findings);
  }
}

// A source folder with a manifest: the check holds it against the folder as a run would, and
// names what runs would ignore or miss.
TEST_F(ScriptCheckTest, HoldsThePublishedReleaseAgainstTheSourceFolder) {
  const std::string script = Options() + "[Update]\r\nFile1=app.dll\r\n";
  // This manifest stops after its release line; ParseManifest must reject it, and its reason goes
  // into the expected message.
  const std::string damaged = "kestrun manifest 1\nrelease 3\n";
  std::string damagedWhy;
  {
    Manifest unused;
    ASSERT_FALSE(ParseManifest(damaged, unused, damagedWhy));
  }
  // Each row describes how the published manifest and the folder drift apart.
  struct Row {
    const char* name;
    std::vector<std::string> leftOut;         // source files the release does not name
    std::function<void()> afterPublishing;    // what happens to the folder later
    std::optional<std::string> manifestText;  // a manifest written instead of the release's
    Lines findings;
  };
  // When app.dll is left out of the release, it is both an unlisted file (a warning) and a file
  // that File1 needs (an error); changing or removing a listed file after publishing makes the
  // whole release incomplete.
  const Row rows[] = {
      {"a complete release", {}, [] {}, std::nullopt, {}},
      {"a file copied onto the share later",
       {},
       [&] { folder_.Write("source/extra.dll", "x"); },
       std::nullopt,
       {"update.ini(2): warning: extra.dll is in the source folder but not in the published "
        "release 3: runs ignore it"}},
      {"a file the script needs that the release lacks",
       {"app.dll"},
       [] {},
       std::nullopt,
       {"update.ini(2): warning: app.dll is in the source folder but not in the published release "
        "3: runs ignore it",
        "update.ini(4): error: File1: app.dll is in the source folder but not in the published "
        "release 3: runs do "
        "not see it"}},
      {"the program's own file the release lacks",
       {"kestrun.exe"},
       [] {},
       std::nullopt,
       {"update.ini(2): warning: kestrun.exe is in the source folder but not in the published "
        "release 3: runs ignore it",
        "update.ini(2): error: the program's own file kestrun.exe is in the source folder but not "
        "in the published "
        "release 3: runs do not see it"}},
      {"a file changed after publishing",
       {},
       [&] { folder_.Write("source/app.dll", "newer"); },
       std::nullopt,
       {"update.ini(2): error: the release on the share is incomplete: app.dll differs from the "
        "published release 3: "
        "runs change nothing"}},
      {"a file removed after publishing",
       {},
       [&] { std::filesystem::remove(folder_.Path("source/a.ini")); },
       std::nullopt,
       {"update.ini(2): error: the release on the share is incomplete: a.ini differs from the "
        "published release 3: "
        "runs change nothing"}},
      {"a manifest cut short",
       {},
       [] {},
       damaged,
       {"update.ini(2): error: the release on the share is incomplete: kestrun.manifest cannot be "
        "read (" +
        damagedWhy + "): runs change nothing"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ctx_.ConstTable.resize(3);
    // Undoes the previous row's afterPublishing, so each row starts from the same source folder.
    std::filesystem::remove(folder_.Path("source/extra.dll"));
    folder_.Write("source/app.dll", "new");
    folder_.Write("source/a.ini", "[Insert]\r\nDir1=x\r\n");
    // Check writes update.ini to the source folder before the manifest entries read its size and
    // time.
    Check(script);
    Manifest release;
    release.Release = 3;
    release.Computer = "ADMIN-PC";
    // Entries carry each file's real size and write time, so an unchanged file matches the
    // manifest.
    for (const std::string name : {"kestrun.exe", "app.dll", "a.ini", "update.ini"}) {
      if (std::find(row.leftOut.begin(), row.leftOut.end(), name) != row.leftOut.end()) continue;
      const auto entry = platform::FindFileEntry(folder_.Path("source/" + name));
      ASSERT_TRUE(entry.has_value());
      release.Files.push_back({name, {}, entry->size, entry->lastWriteTime, ""});
    }
    // A row's own text, such as the damaged one, replaces the generated manifest.
    folder_.Write("source/kestrun.manifest", row.manifestText.value_or(ManifestText(release)));
    // Runs after the manifest is written, so the change happens after publishing.
    row.afterPublishing();
    Lines lines;
    for (const Finding& finding : CheckScript(ctx_, "update.ini"))
      lines.push_back(FindingLine(finding));
    EXPECT_EQ(lines, row.findings);
  }
  // A release being published over this one is checked without it.
  folder_.Write("source/app.dll", "newest");
  // app.dll now differs from the manifest, yet Ignored leaves the manifest out and no finding
  // comes.
  EXPECT_TRUE(CheckScript(ctx_, "update.ini", ReleaseCheck::Ignored).empty());
}

TEST_F(ScriptCheckTest, ChecksIncludedScriptsAndTheirCycles) {
  // a.ini is rewritten here: it includes b.ini, which includes a.ini again.
  folder_.Write("source/a.ini", "[Options]\r\nInclude1=b.ini\r\nRun=x.exe\r\n[Insret]\r\n");
  folder_.Write("source/b.ini", "[Options]\r\nInclude1=a.ini\r\n");
  EXPECT_EQ(Check(Options() + "Include1=a.ini\r\n"),
            (Lines{"a.ini(3): warning: Run has no effect in an included script",
                   "a.ini(4): error: unknown section [Insret]",
                   "b.ini(2): error: include cycle: update.ini -> a.ini -> b.ini -> a.ini"}));
}

// A script of ASCII text in UTF-16 LE with its byte-order mark.
std::string Utf16(const std::string& text) {
  // FF FE is the UTF-16 LE byte-order mark, and each ASCII character is followed by a zero byte,
  // which is its form in UTF-16 LE.
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

// The check reads a script line by line as the run does, whatever its encoding and line ends,
// and every key it sees has the value the run reads.
TEST_F(ScriptCheckTest, ReadsTheScriptAsTheRunDoes) {
  struct Row {
    const char* name;
    std::string script;
    Lines findings;
  };
  const std::string o = Options();
  // The same two option lines, with a lone CR as each line end.
  const std::string cr = "[Options]\rSourcePath=" + folder_.Folder() + "source\r";
  const Row rows[] = {
      {"UTF-16",
       Utf16(o + "[Updte]\r\nFile1=app.dll\r\n[Update]\r\nFile1=app.dll\r\nFiel2=x\r\n"),
       {"update.ini(3): error: unknown section [Updte]",
        "update.ini(7): error: unknown key Fiel2 in [Update]: it never runs"}},
      {"CR line ends",
       cr + "[Update]\rFile1=app.dll\rFiel2=x\r",
       {"update.ini(5): error: unknown key Fiel2 in [Update]: it never runs"}},
      {"a CR alone inside a line",
       o + "[Update]\r\nFile1=app.dll\rFiel2=x\r\n",
       {"update.ini(5): error: unknown key Fiel2 in [Update]: it never runs"}},
      {"a header without its bracket",
       o + "[Insert\r\nDir1=a\r\nDri2=b\r\n",
       {"update.ini(5): error: unknown key Dri2 in [Insert]: it never runs"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Check(row.script), row.findings);
    // This is the installed copy that Check wrote.
    const std::string path = folder_.Folder() + "app" + platform::kPathSeparator + "update.ini";
    std::string text;
    ASSERT_TRUE(platform::ReadProfileText(path, text));
    // Every key the scan finds must have the value the profile functions return for it, in each of
    // the encodings and line ends above.
    for (const IniSection& section : ScanIni(text).Sections) {
      for (const IniKey& key : section.Keys) {
        EXPECT_EQ(platform::ReadProfileString(path, section.Name, key.Name), key.Value)
            << section.Name << " " << key.Name;
      }
    }
  }
}

// The text, by line: 1 k=outside ends at a lone CR and has no section; 2 [ Sec ] tail gives Sec,
// with blanks and tail dropped; 3 is a comment; 4 Key loses its outer blanks and one pair of
// quotes but keeps the blanks inside; 5 noequals is text; 6 a='x" keeps its unmatched quotes; 7
// [sec] is shadowed by Sec; 9 [open is a header without its bracket.
TEST(IniScan, FollowsTheProfileReadingRules) {
  const IniScan scan = ScanIni(
      "k=outside\r  [ Sec ] tail\n; k=comment\r\n  Key  =  \" quoted \" \r\nnoequals\r\n"
      "a='x\"\r\n[sec]\r\nKey=second\r\n[open\r\nz=1");
  ASSERT_EQ(scan.Sections.size(), 3u);
  EXPECT_EQ(scan.KeysOutside, (std::vector<int>{1}));
  EXPECT_EQ(scan.Sections[0].Name, "Sec");
  EXPECT_EQ(scan.Sections[0].Line, 2);
  ASSERT_EQ(scan.Sections[0].Keys.size(), 2u);
  EXPECT_EQ(scan.Sections[0].Keys[0].Line, 4);
  EXPECT_EQ(scan.Sections[0].Keys[0].Value, " quoted ");
  EXPECT_EQ(scan.Sections[0].Keys[1].Value, "'x\"");
  EXPECT_TRUE(scan.Sections[1].Shadowed);
  EXPECT_EQ(scan.Sections[2].Name, "open");
  // FindSection and FindKey ignore case and return the first match, so the shadowed section's
  // Key=second is not found.
  EXPECT_EQ(FindKey(*FindSection(scan, "SEC"), "key")->Value, " quoted ");
  // The last line has no line end and is still scanned; its 300-character value is cut to 259.
  EXPECT_EQ(ScanIni("[A]\r\nk=" + std::string(300, 'v')).Sections[0].Keys[0].Value.size(), 259u);
}

}  // namespace
}  // namespace kestrun
