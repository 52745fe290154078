// The File action on real folders: the copy branch in Insert and Update, the delete branch,
// the restart replacement of a file that cannot be overwritten, the own-file hook points and
// the File item procedure with its platform words.
#include "actions/file_action.h"
#include "platform/paths.h"
#include "source/source.h"

#include <gtest/gtest.h>

#include "actions/file_test_support.h"
#include "actions/restart.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "base/run_context.h"

namespace kestrun {
namespace {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

class FileActionTest : public testing::FileTreeTest {
 protected:
  ~FileActionTest() override { platform::ResetPlatformFamily(); }
  std::string Label(const std::string& name, const std::string& marker) {
    return "    -> " + name + "... [" + marker + "]";
  }
  std::string ErrorLine(uint32_t code) { return "ERROR: " + platform::CleanErrorText(code); }
};

TEST_F(FileActionTest, EmptyNameSucceedsSilently) {
  for (ActionMode mode : {ActionMode::Insert, ActionMode::Update, ActionMode::Delete}) {
    EXPECT_TRUE(FileAction(ctx, "", "", mode));
  }
  EXPECT_EQ(Lines(), Texts{});
}

TEST_F(FileActionTest, UpdateCopiesMissingAndChangedFilesInSourceOrder) {
  MakeFile("source/b.dll", "bbb", 0);
  MakeFile("source/a.dll", "new a", 0);
  MakeFile("source/c.dll", "ccc", 0);
  MakeFile("source/readme.txt", "not matched", 0);
  MakeFile("app/b.dll", "bbb", 0);    // current
  MakeFile("app/c.dll", "older", 0);  // other size
  // Relative names are taken in the program's folder.
  EXPECT_TRUE(FileAction(ctx, "*.dll", "", ActionMode::Update));
  EXPECT_EQ(Lines(), (Texts{Label("a.dll", "OK"), Label("c.dll", "OK")}));
  EXPECT_EQ(Content("app/a.dll"), "new a");
  EXPECT_EQ(Content("app/c.dll"), "ccc");
  EXPECT_FALSE(Exists("app/readme.txt"));
  EXPECT_EQ(ctx.LastErrorCode, static_cast<int32_t>(util::kErrorNoMoreFiles));
}

TEST_F(FileActionTest, SourceIsFlatAndTargetKeepsItsFolder) {
  MakeFile("source/lib.dll", "lib", 0);
  fs::create_directories(root_ / "app" / "bin");
  EXPECT_TRUE(FileAction(ctx, Path("app/bin/lib.dll"), "", ActionMode::Update));
  EXPECT_EQ(Content("app/bin/lib.dll"), "lib");
}

TEST_F(FileActionTest, InsertAddsMissingFilesAndLeavesInstalledOnes) {
  MakeFile("source/a.txt", "new content", 3600);
  MakeFile("source/b.txt", "b", 0);
  MakeFile("app/a.txt", "old", 0);
  EXPECT_TRUE(FileAction(ctx, "?.txt", "", ActionMode::Insert));
  // The installed file differs, so the item is reported; it stays as it was.
  EXPECT_EQ(Lines(), (Texts{Label("a.txt", "OK"), Label("b.txt", "OK")}));
  EXPECT_EQ(Content("app/a.txt"), "old");
  EXPECT_EQ(Content("app/b.txt"), "b");
}

TEST_F(FileActionTest, MissingSourceFailsWithTheSourcePath) {
  MakeFile("source/other.dll", "x", 0);
  EXPECT_FALSE(FileAction(ctx, Path("app/x.dll"), "", ActionMode::Update));
  EXPECT_EQ(Lines(), (Texts{Label("x.dll", "FAILED"),
                            "ERROR: New version of file " + ctx.SourcePath + "x.dll not found."}));
}

TEST_F(FileActionTest, SourceFolderIsReadOncePerRun) {
  MakeFile("source/a.dll", "a", 0);
  EXPECT_TRUE(FileAction(ctx, "a.dll", "", ActionMode::Update));
  // A file that reaches the source folder during the run is not seen by that run, by name or by
  // wildcard.
  MakeFile("source/b.dll", "b", 0);
  EXPECT_FALSE(FileAction(ctx, "b.dll", "", ActionMode::Update));
  EXPECT_TRUE(FileAction(ctx, "*.dll", "", ActionMode::Update));
  EXPECT_EQ(Lines(), (Texts{Label("a.dll", "OK"), Label("b.dll", "FAILED"),
                            "ERROR: New version of file " + ctx.SourcePath + "b.dll not found."}));
  EXPECT_FALSE(Exists("app/b.dll"));
  // The next run reads the folder afresh.
  const std::string source = ctx.SourcePath;
  const std::string program = ctx.ProgramFolder;
  ctx = testing::NewRunRecord();
  ctx.SourcePath = source;
  ctx.ProgramFolder = program;
  EXPECT_TRUE(FileAction(ctx, "b.dll", "", ActionMode::Update));
  EXPECT_EQ(Content("app/b.dll"), "b");
}

TEST_F(FileActionTest, LaterItemsSeeTheRunsOwnCopiesAndDeletes) {
  MakeFile("source/a.dll", "new a", 0);
  MakeFile("app/a.dll", "old", 0);
  // The copy is current for the next item; the delete leaves the file missing for the Insert
  // after it, which copies it back.
  EXPECT_TRUE(FileAction(ctx, Path("app/a.dll"), "", ActionMode::Update));
  EXPECT_TRUE(FileAction(ctx, Path("app/a.dll"), "", ActionMode::Update));
  EXPECT_TRUE(FileAction(ctx, Path("app/a.dll"), "", ActionMode::Delete));
  EXPECT_TRUE(FileAction(ctx, Path("app/a.dll"), "", ActionMode::Insert));
  EXPECT_EQ(Lines(), (Texts{Label("a.dll", "OK"), Label("a.dll", "OK"), Label("a.dll", "OK")}));
  EXPECT_EQ(Content("app/a.dll"), "new a");
}

TEST_F(FileActionTest, SourceFolderGoneFailsEveryItemWithThePathCode) {
  MakeFile("app/a.dll", "a", 0);
  fs::remove_all(root_ / "source");
  for (const char* name : {"a.dll", "*.dll", "b.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileAction(ctx, name, "", ActionMode::Update));
    EXPECT_EQ(ctx.LastErrorCode, static_cast<int32_t>(util::kErrorPathNotFound));
  }
  EXPECT_EQ(Content("app/a.dll"), "a");
}

TEST_F(FileActionTest, HiddenSourceFilesAreNotNewVersions) {
  MakeFile("source/.secret.dll", "hidden", 0);
  platform::ChangeAttributes(Path("source/.secret.dll"), platform::kAttrHidden);
  MakeFile("source/shown.dll", "shown", 0);
  // A wildcard passes over the hidden file; asked for by name, it is not found.
  EXPECT_TRUE(FileAction(ctx, "*.dll", "", ActionMode::Update));
  EXPECT_FALSE(Exists("app/.secret.dll"));
  EXPECT_EQ(Content("app/shown.dll"), "shown");
  EXPECT_FALSE(FileAction(ctx, ".secret.dll", "", ActionMode::Update));
  EXPECT_EQ(Lines().back(),
            "ERROR: New version of file " + ctx.SourcePath + ".secret.dll not found.");
}

// A source file is never installed when it bears the name of the program's own state (a
// journal or install record taken from the share would be read by the next run as its own) or a
// name Windows reads as another object (a device, a stream, a shorter name): the same on both
// builds. Each is skipped with a warning that says why, and the item goes on with its other
// files; an item that names only such a file finds nothing.
TEST_F(FileActionTest, OwnStateAndNamesWindowsReadsOtherwiseAreNeverInstalled) {
  struct Row {
    const char* name;
    const char* why;  // the warning's end after the quoted name
    bool onDisk;      // a real file on both builds; else only the listing has it
  };
  const Row rows[] = {
      {"kestrun.journal", ", the name of the program's own state: skipped.", true},
      {"KESTRUN.INSTALLED", ", the name of the program's own state: skipped.", true},
      {"kestrun.fetched", ", the name of the program's own state: skipped.", true},
      {"kestrun.manifest.sig", ", the name of the program's own state: skipped.", true},
      {"CON", ", which is no file name on Windows (it names a device): skipped.", false},
      {"LPT1.txt", ", which is no file name on Windows (it names a device): skipped.", false},
      {"x.", ", which is no file name on Windows (Windows drops its trailing dot or blank): skipped.",
       false},
      {"a.dat:ads", ", which is no file name on Windows (it names a stream of another file): skipped.",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root_ / "app");
    fs::remove_all(root_ / "source");
    fs::create_directories(root_ / "app");
    MakeFile("source/ok.dat", "ok", 0);
    std::vector<platform::FoundFile> entries;
    if (row.onDisk) {
      MakeFile(std::string("source/") + row.name, "planted", 0);
      ctx.Sources.reset();  // a new source lists the folder afresh
    } else {
      entries.push_back({row.name, 7, 0, platform::kAttrArchive});
      entries.push_back(*platform::FindFileEntry(Path("source/ok.dat")));
      ctx.Sources.reset();
      Sources(ctx).Confine(ctx.SourcePath, entries);
    }
    const size_t before = Lines().size();
    const std::string warning =
        "WARNING: The folder " + ctx.SourcePath + " lists \"" + row.name + "\"" + row.why;
    EXPECT_TRUE(FileAction(ctx, "*", "", ActionMode::Update));
    // Named alone, the item finds no file to install.
    EXPECT_FALSE(FileAction(ctx, row.name, "", ActionMode::Insert));
    const Texts lines = Lines();
    // On Windows a colon ends a folder name, so "a.dat:ads" named alone is the file "ads":
    // missing, and no name the listing holds.
    const std::string named = platform::FileNamePart(row.name);
    Texts expected{warning, Label("ok.dat", "OK")};
    if (named == row.name) expected.push_back(warning);
    expected.push_back(Label(named, "FAILED"));
    expected.push_back("ERROR: New version of file " + ctx.SourcePath + named + " not found.");
    EXPECT_EQ(Texts(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), expected);
    EXPECT_EQ(Content("app/ok.dat"), "ok");
    // The program folder holds the one file it was given.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "app"), fs::directory_iterator()), 1);
  }
}

TEST_F(FileActionTest, ReadOnlyTargetIsReplacedAndTakesTheSourceAttributes) {
  struct Row {
    const char* what;
    bool sourceReadOnly;
  };
  for (const Row row : {Row{"writable source", false}, Row{"read-only source", true}}) {
    SCOPED_TRACE(row.what);
    MakeFile("source/ro.dat", std::string("new") + row.what, 0);
    MakeFile("app/ro.dat", "old", 0);
    platform::ChangeAttributes(Path("app/ro.dat"), platform::kAttrReadOnly);
    platform::ChangeAttributes(Path("source/ro.dat"), row.sourceReadOnly ? platform::kAttrReadOnly
                                                                         : platform::kAttrArchive);
    EXPECT_TRUE(FileAction(ctx, "ro.dat", "", ActionMode::Update));
    EXPECT_EQ(Content("app/ro.dat"), std::string("new") + row.what);
    uint32_t attributes = 0;
    ASSERT_EQ(platform::QueryAttributes(Path("app/ro.dat"), attributes), 0u);
    // Wine does not give an existing target the source's read-only attribute (Windows does).
    if (!testing::RunsUnderWine()) {
      EXPECT_EQ((attributes & platform::kAttrReadOnly) != 0, row.sourceReadOnly);
    }
    platform::ChangeAttributes(Path("source/ro.dat"), platform::kAttrArchive);
    platform::ChangeAttributes(Path("app/ro.dat"), platform::kAttrArchive);
  }
}

TEST_F(FileActionTest, FailedCopyReportsTheSystemTextAndEndsTheWildcard) {
  MakeFile("source/a.dll", "a", 0);
  MakeFile("source/b.dll", "b", 0);
  EXPECT_FALSE(FileAction(ctx, Path("nofolder/*.dll"), "", ActionMode::Update));
  // The first failure leaves its error code, so b.dll is not tried.
  EXPECT_EQ(Lines(), (Texts{Label("a.dll", "FAILED"), ErrorLine(util::kErrorPathNotFound)}));
  EXPECT_EQ(ctx.LastErrorCode, static_cast<int32_t>(util::kErrorPathNotFound));
}

TEST_F(FileActionTest, ScheduledReplacementFailsTheItemButTheWildcardGoesOn) {
  // A folder in the place of a.dll cannot be overwritten now; b.dll is copied after it.
  platform::ForcePlatformFamily(false);
  ctx.ConstTable.push_back({"windir", Path("windows")});
  fs::create_directories(root_ / "windows");
  MakeFile("source/a.dll", "a", 0);
  MakeFile("source/b.dll", "b", 0);
  fs::create_directories(root_ / "app" / "a.dll");
  // b.dll copied after it does not make the item a success.
  EXPECT_FALSE(FileAction(ctx, "*.dll", "until_reboot", ActionMode::Update));
  const std::string target = Path("app/a.dll");
  EXPECT_EQ(Lines(), (Texts{Label("a.dll", "FAILED"),
                            "ERROR: Can't update or delete file " + target +
                                " now. An action will done at reboot the operating system.",
                            Label("b.dll", "OK")}));
  EXPECT_EQ(Content("app/_a.dll"), "a");
  EXPECT_EQ(Content("app/b.dll"), "b");
  const std::string wininit = Path("windows/wininit.ini");
  const std::string shortTarget = platform::ShortPathName(target);
  EXPECT_EQ(platform::ReadProfileString(wininit, "Rename", std::string("NUL")), shortTarget);
  EXPECT_EQ(platform::ReadProfileString(wininit, "Rename", shortTarget),
            platform::ShortPathName(StagedName(target)));
  // The one file alone: the scheduled replacement is a failure of the item.
  EXPECT_FALSE(FileAction(ctx, "a.dll", "until_reboot", ActionMode::Update));
}

TEST_F(FileActionTest, ReplacementThatCannotBeScheduledReportsItsError) {
  MakeFile("source/a.dll", "a", 0);
  EXPECT_FALSE(FileAction(ctx, Path("nofolder/a.dll"), "until_reboot", ActionMode::Update));
  EXPECT_EQ(Lines(), (Texts{Label("a.dll", "FAILED"), ErrorLine(util::kErrorPathNotFound)}));
}

TEST_F(FileActionTest, InsertNeverSchedulesARestart) {
  MakeFile("source/a.dll", "a", 0);
  fs::create_directories(root_ / "app" / "a.dll");
  EXPECT_FALSE(FileAction(ctx, "a.dll", "until_reboot", ActionMode::Insert));
  EXPECT_FALSE(Exists("app/_a.dll"));
}

TEST_F(FileActionTest, DeleteRemovesMatchingFilesOfAnyAttributeButNoFolders) {
  MakeFile("app/x1.tmp", "1", 0);
  MakeFile("app/.x2.tmp", "2", 0);
  platform::ChangeAttributes(Path("app/.x2.tmp"), platform::kAttrHidden);
  MakeFile("app/x3.tmp", "3", 0);
  platform::ChangeAttributes(Path("app/x3.tmp"), platform::kAttrReadOnly);
  fs::create_directories(root_ / "app" / "x4.tmp");
  EXPECT_TRUE(FileAction(ctx, "*.tmp", "", ActionMode::Delete));
  EXPECT_EQ(Lines(), (Texts{Label(".x2.tmp", "OK"), Label("x1.tmp", "OK"), Label("x3.tmp", "OK")}));
  EXPECT_FALSE(Exists("app/x1.tmp"));
  EXPECT_FALSE(Exists("app/.x2.tmp"));
  EXPECT_FALSE(Exists("app/x3.tmp"));
  EXPECT_TRUE(Exists("app/x4.tmp"));
}

TEST_F(FileActionTest, DeleteOfEverythingPassesOverTheFolderEntriesWithoutAWord) {
  MakeFile("app/sub/a.txt", "a", 0);
  fs::create_directories(root_ / "app" / "sub" / "inner");
  // "." and ".." are folders of the search: skipped as folders, not warned of as odd names.
  EXPECT_TRUE(FileAction(ctx, Path("app/sub/*"), "", ActionMode::Delete));
  EXPECT_EQ(Lines(), Texts{Label("a.txt", "OK")});
  EXPECT_TRUE(Exists("app/sub/inner"));
}

TEST_F(FileActionTest, DeleteOfNothingSucceedsSilently) {
  EXPECT_TRUE(FileAction(ctx, "gone.txt", "", ActionMode::Delete));
  EXPECT_TRUE(FileAction(ctx, Path("nofolder/*.txt"), "until_reboot", ActionMode::Delete));
  EXPECT_EQ(Lines(), Texts{});
}

// Records the calls of the own-file hooks.
struct HookLog {
  static inline std::vector<std::string> calls;
  static inline bool updateHandles = false, updateResult = false, updateAbort = false;
  static inline const testing::FakeConsole* console = nullptr;
  // What the console shows at the end of its last line when a hook is called.
  static std::string Shown() {
    const std::string& text = console->Stream();
    const size_t end = text.rfind('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
  }
};

void RecordEntry(RunContext&, std::string& name) {
  HookLog::calls.push_back("entry " + name);
  if (name.rfind('_', 0) == 0) name.erase(0, 1);
}
bool RecordUpdate(RunContext&, const std::string& target, const std::string& source, bool& result,
                  bool& abort, uint32_t& error) {
  HookLog::calls.push_back("update " + platform::FileNamePart(target) + " from " + source +
                           " after \"" + HookLog::Shown() + "\"");
  if (!HookLog::updateHandles) return false;
  result = HookLog::updateResult;
  abort = HookLog::updateAbort;
  if (!result) error = util::kErrorAccessDenied;
  return true;
}
bool RecordUpToDate(RunContext&, const std::string& target, bool& result) {
  HookLog::calls.push_back("uptodate " + platform::FileNamePart(target) + " after \"" +
                           HookLog::Shown() + "\"");
  result = false;
  return platform::FileNamePart(target) == "lang.lng";
}

class OwnFileHookTest : public FileActionTest {
 protected:
  OwnFileHookTest() {
    HookLog::calls.clear();
    HookLog::updateHandles = HookLog::updateResult = HookLog::updateAbort = false;
    HookLog::console = &console_.console;
    ctx.OwnFiles = OwnFileHooks{RecordEntry, RecordUpdate, RecordUpToDate};
  }
};

TEST_F(OwnFileHookTest, HooksAreAskedAtTheirPointsInEveryModeButDelete) {
  MakeFile("source/prog.exe", "new", 0);
  MakeFile("source/lang.lng", "lang", 0);
  MakeFile("app/lang.lng", "lang", 0);
  // The entry hook sees the name as written and may change it; the update hook comes after the
  // label and may leave the copy to the mode.
  EXPECT_TRUE(FileAction(ctx, "_prog.exe", "", ActionMode::Update));
  EXPECT_EQ(Content("app/prog.exe"), "new");
  // The up-to-date hook decides the result of a file that needs nothing.
  EXPECT_FALSE(FileAction(ctx, "lang.lng", "", ActionMode::Insert));
  EXPECT_TRUE(FileAction(ctx, "prog.exe", "", ActionMode::Delete));
  EXPECT_EQ(HookLog::calls, (Texts{"entry _prog.exe",
                                   "update prog.exe from " + ctx.SourcePath +
                                       "prog.exe after \"    -> prog.exe...\"",
                                   "entry lang.lng", "uptodate lang.lng after \"\""}));
  EXPECT_EQ(Lines(), (Texts{Label("prog.exe", "OK"), Label("prog.exe", "OK")}));
}

TEST_F(OwnFileHookTest, UpdateHookResultDecidesTheReport) {
  MakeFile("source/prog.exe", "new", 0);
  HookLog::updateHandles = true;
  // Handled with success: the mode's own copy does not happen.
  HookLog::updateResult = true;
  EXPECT_TRUE(FileAction(ctx, "prog.exe", "", ActionMode::Update));
  EXPECT_FALSE(Exists("app/prog.exe"));
  // Handled with failure: reported with the code the hook left.
  HookLog::updateResult = false;
  EXPECT_FALSE(FileAction(ctx, "prog.exe", "", ActionMode::Update));
  // Abort: the hook reported itself; the action ends without a marker of its own.
  HookLog::updateAbort = true;
  EXPECT_FALSE(FileAction(ctx, "prog.exe", "", ActionMode::Update));
  EXPECT_EQ(Lines(), (Texts{Label("prog.exe", "OK"), Label("prog.exe", "FAILED"),
                            ErrorLine(util::kErrorAccessDenied), "    -> prog.exe..."}));
}

class FileItemTest : public FileActionTest {
 protected:
  ItemRef Item(const std::string& flags) {
    std::ofstream(root_ / "app/update.ini")
        << "[Update]\nFile1=a.dll\nFile1Flags=" << flags << "\n";
    return ItemRef{Path("app/update.ini"), "Update", "File1", "a.dll", ActionMode::Update};
  }
};

TEST_F(FileItemTest, PlatformWordsSkipTheItemForTheOtherFamily) {
  struct Row {
    const char* flags;
    bool runsOnNt, runsOn9x;
  };
  const Row rows[] = {
      {"", true, true},
      {"nt_only", true, false},
      {"9x_only", false, true},
      {"check_version,9x_only nt_only", false, false},
      {"NT_ONLY,9X_ONLY", true, true},
      {"%words%", false, true},  // flags pass through constant substitution
  };
  ctx.ConstTable.push_back({"words", "9x_only"});
  MakeFile("source/a.dll", "a", 0);
  for (const Row& row : rows) {
    for (const bool nt : {true, false}) {
      SCOPED_TRACE(std::string(row.flags) + (nt ? " on NT" : " on 9x"));
      platform::ForcePlatformFamily(nt);
      fs::remove(root_ / "app/a.dll");
      FileItem(ctx, Item(row.flags));
      EXPECT_EQ(Exists("app/a.dll"), nt ? row.runsOnNt : row.runsOn9x);
      EXPECT_TRUE(ctx.Success);
    }
  }
}

TEST_F(FileItemTest, FoldsTheResultIntoSuccessAndRunsNothingAfterAFailure) {
  FileItem(ctx, Item(""));  // no source
  EXPECT_FALSE(ctx.Success);
  MakeFile("source/a.dll", "a", 0);
  FileItem(ctx, Item(""));
  EXPECT_FALSE(Exists("app/a.dll"));
  EXPECT_FALSE(ctx.Success);
}

}  // namespace
}  // namespace kestrun
