// A plan is the decision logic of a run: for scripts over every item kind, what the plan lists is
// what the run then changes, and the plan itself changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "actions/file_test_support.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "util/text_utils.h"
#include "machine/plan_machine.h"
#include "console/report.h"
#include "fake_console.h"
#include "machine_snapshot.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "run/self_update.h"
#include "run/update_run.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using testing::Changed;
using testing::Normalized;
using testing::Objects;
using testing::SnapshotFiles;

// The one registry key these tests own, below HKEY_CURRENT_USER; the fixture deletes and rebuilds
// it around each test, and every Reg item in the scripts names it or one of its subkeys.
constexpr char kBaseKey[] = "Software\\KestrunPlanTest";

// Every key the scripts below touch.
testing::Snapshot SnapshotRegistry() {
  // The list must hold every key a script can change: a change under a key left out here would
  // pass the before-and-after comparisons unnoticed.
  const std::string base = kBaseKey;
  return testing::SnapshotRegistry(
      {base, base + "\\Old", base + "\\New", base + "\\New\\Deep", base + "\\Bare"});
}

// One scenario of a table: its name goes to SCOPED_TRACE, Prepare appends its script after the
// [Options] line that names the source, and its setup, when not null, writes the files the items
// work on.
struct Row {
  const char* name;
  const char* script;  // the sections after [Options]
  void (*setup)(testing::TempFolder& folder);
};

// A plain function, so that the capture-free lambdas of the tables, which convert to Row's
// function pointer, can write into the folder they are handed.
void WriteFile(testing::TempFolder& folder, const std::string& name, const std::string& content) {
  folder.Write(name, content);
}

class PlanTest : public ::testing::Test {
 protected:
  // The program exists in both folders with one modification time, so the source copy is not newer
  // than the installed one.
  PlanTest() : console_(true) {
    folder_.Write("app/kestrun", "program");
    folder_.Write("source/kestrun", "program");
    fs::last_write_time(folder_.Path("source/kestrun"),
                        fs::last_write_time(folder_.Path("app/kestrun")));
    // Leftovers of an interrupted earlier test go first, children before their parents, so that
    // each key is empty when its removal is asked for.
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Old");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Bare");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\New\\Deep");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\New");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, kBaseKey);
    platform::RegKey key = platform::kNoKey;
    platform::RegCreate(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Old",
                        platform::kKeyWriteAccess, key);
    // The length 2 keeps the terminating NUL in the data, as a REG_SZ value stores it; the
    // constructor from a bare literal would stop at that NUL and drop it.
    platform::RegSet(key, "Stale", platform::kRegSz, std::string("x\0", 2));
    platform::RegClose(key);
    // The values the registry row compares against: Kept already equals what its Update names,
    // Changed differs from it.
    platform::RegCreate(platform::RegRoot::CurrentUser, kBaseKey, platform::kKeyWriteAccess, key);
    platform::RegSet(key, "Kept", platform::kRegSz, std::string("same\0", 5));
    platform::RegSet(key, "Changed", platform::kRegSz, std::string("old\0", 4));
    platform::RegClose(key);
    InstallOwnFileRules(ctx);
  }
  ~PlanTest() override {
    // Deepest keys first, and Old\Sub too, which the subkey test creates, so no key made by a test
    // outlives it.
    for (const char* sub : {"\\Old\\Sub", "\\Old", "\\Bare", "\\New\\Deep", "\\New", ""}) {
      platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + sub);
    }
  }

  // The plan of the prepared script, then the run; the change counts of both.
  std::pair<size_t, size_t> PlanThenRunCounts(const std::string& sections) {
    // The earlier output is skipped by this offset, so planTranscript_ holds only this plan's
    // lines.
    const size_t before = console_.console.Stream().size();
    Prepare(sections);
    // The plan goes through the record's Disk with PlanMode set; its count, success and transcript
    // are kept before Prepare replaces the record for the real run.
    PlanMachine plan(*ctx.Disk);
    ctx.PlanMode = true;
    RunPlan(ctx, plan);
    const size_t planned = ctx.Changes;
    planSucceeded_ = ctx.Success;
    planTranscript_ = console_.console.Stream().substr(before);
    // The real run starts from a fresh record over the same files, which the plan has left as they
    // were; the change-count calls bracket it as in the table test.
    Prepare(sections);
    Installation(ctx).TakeChangeCount();
    RunUpdate(ctx);
    TakeChanges(ctx);
    return {planned, ctx.Changes};
  }
  // Read by callers after the call returns, when the record and the console stream already belong
  // to the run.
  std::string planTranscript_;
  bool planSucceeded_ = false;

  // A fresh record for a run of app/update.ini; the script stands in the source too, the same.
  void Prepare(const std::string& sections) {
    // SourcePath comes first so that every row's sections follow [Options]: a row
    // "[Insert]\r\nDir1=made\r\n" gives "[Options]\r\nSourcePath=" plus the source folder's path,
    // "\r\n", then that row.
    const std::string script =
        "[Options]\r\nSourcePath=" + folder_.Path("source") + "\r\n" + sections;
    folder_.Write("app/update.ini", script);
    folder_.Write("source/update.ini", script);
    // The source script gets the installed script's modification time, so the two copies match in
    // time as well as content.
    fs::last_write_time(folder_.Path("source/update.ini"),
                        fs::last_write_time(folder_.Path("app/update.ini")));
    // Replacing the record drops the Success, Changes, constants and plan mode of whatever ran
    // before.
    console_.ctx = testing::NewRunRecord();
    // Ends with a separator because file names are appended to the program folder directly.
    ctx.ProgramFolder = folder_.Path("app") + platform::kPathSeparator;
    ctx.ProgramFileName = "kestrun";
    ctx.ScriptName = "update.ini";
  }

  // The objects the plan's changes name, in the form of the snapshots.
  Objects PlannedObjects(const PlanMachine& plan) const {
    Objects objects;
    // The root of the temporary folder, not the app folder: a relative name keeps its "app/" or
    // "source/" part, as the file snapshots name them.
    const std::string app = folder_.Path("");
    // Turns a full path into the snapshots' form: for a root R, "R\app\lib\x.dll" gives
    // "app/lib/x.dll", with separators made "/" and leading or trailing "/" trimmed.
    const auto relative = [&](const std::string& path) {
      std::string name = path.substr(app.size());
      for (char& c : name) c = c == '\\' ? '/' : c;
      while (!name.empty() && name.front() == '/') name.erase(0, 1);
      while (!name.empty() && name.back() == '/') name.pop_back();
      return name;
    };
    // Each change line starts with a word for its kind; a file line is taken once, under the first
    // prefix that matches, and only when it holds the root's path.
    for (const std::string& change : plan.Changes()) {
      for (const char* kind :
           {"copy ", "delete ", "folder ", "remove folder ", "text file ", "text "}) {
        if (change.rfind(kind, 0) == 0 && change.find(app) != std::string::npos) {
          objects.insert(relative(change.substr(std::string(kind).size())));
          break;
        }
      }
      // An ini change names its file before " [" and the section; only the file enters the set, so
      // several values in one file make one object.
      if (change.rfind("ini ", 0) == 0)
        objects.insert(relative(change.substr(4, change.find(" [") - 4)));
      // The name after "key " is read as relative to HKEY_CURRENT_USER: the root is put back and
      // all of it upper-cased, the registry snapshots' form, so "registry key
      // Software\KestrunPlanTest\Bare" gives "key
      // HKEY_CURRENT_USER\SOFTWARE\KESTRUNPLANTEST\BARE".
      const std::string key = "HKEY_CURRENT_USER\\";
      if (change.rfind("registry key ", 0) == 0 || change.rfind("delete registry key ", 0) == 0) {
        objects.insert("key " + UpperAscii(key + change.substr(change.find("key ") + 4)));
      }
      if (change.rfind("registry value ", 0) == 0 ||
          change.rfind("delete registry value ", 0) == 0) {
        objects.insert("value " + UpperAscii(key + change.substr(change.find("value ") + 6)));
      }
    }
    return objects;
  }

  testing::TempFolder folder_;
  testing::ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
};

// Each row runs as a plan, then for real, then as a plan again, over the files its setup builds.
const Row kRows[] = {
    {"files: insert, update, delete, wildcards, flags, read-only installed files",
     "[Insert]\r\nFile1=new.dll\r\nFile2=kept.txt\r\n"
     "[Update]\r\nFile1=*.cfg\r\nFile2=lib\\x.dll\r\nFile3=same.dat\r\nFile4=locked.dll\r\n"
     "[Delete]\r\nFile1=*.tmp\r\nFile2=missing.bak\r\nFile3=locked.bak\r\n",
     [](testing::TempFolder& f) {
       // new.dll exists only in the source; kept.txt differs between the folders, so its Insert
       // meets an installed file.
       WriteFile(f, "source/new.dll", "new");
       WriteFile(f, "source/kept.txt", "source version");
       WriteFile(f, "app/kept.txt", "installed version");
       WriteFile(f, "source/a.cfg", "a2");
       WriteFile(f, "source/b.cfg", "b");
       WriteFile(f, "app/a.cfg", "a1");
       WriteFile(f, "source/x.dll", "x");
       WriteFile(f, "app/lib/x.dll", "old x");
       WriteFile(f, "source/same.dat", "same");
       WriteFile(f, "app/same.dat", "same");
       // Same content and the same time, so nothing tells the installed same.dat apart from the
       // source's.
       fs::last_write_time(f.Path("app/same.dat"), fs::last_write_time(f.Path("source/same.dat")));
       // Two files for the one *.tmp delete; missing.bak is never written.
       WriteFile(f, "app/one.tmp", "1");
       WriteFile(f, "app/two.tmp", "2");
       // Read-only installed files: the run resets their attributes, then replaces or deletes them.
       WriteFile(f, "source/locked.dll", "new locked");
       WriteFile(f, "app/locked.dll", "old");
       WriteFile(f, "app/locked.bak", "old");
       for (const char* name : {"app/locked.dll", "app/locked.bak"}) {
         platform::ChangeAttributes(f.Path(name), platform::kAttrReadOnly | platform::kAttrArchive);
       }
     }},
    {"folders: a planned folder is there for the file that follows, removal of an empty one",
     "[Insert]\r\nSectionOrder=DF\r\nDir1=data\\deep\r\nFile1=data\\deep\\a.txt\r\n"
     "[Delete]\r\nSectionOrder=FD\r\nFile1=gone\\*.*\r\nDir1=gone\r\nDir2=absent\r\n",
     [](testing::TempFolder& f) {
       // gone holds one file, which the wildcard delete, put first by SectionOrder=FD, removes
       // before Dir1 meets the folder; absent is never made.
       WriteFile(f, "source/a.txt", "a");
       WriteFile(f, "app/gone/x.log", "x");
     }},
    {"ini: values written earlier are what later entries compare",
     "[Insert]\r\nIni1=app.ini\r\nIni1Val1Section=Main\r\nIni1Val1Name=New\r\nIni1Val1Value=1\r\n"
     "Ini1Val2Name=Kept\r\nIni1Val2Value=other\r\n"
     "Ini2=fresh.ini\r\nIni2Val1Section=S\r\nIni2Val1Name=K\r\nIni2Val1Value=v\r\n"
     "[Update]\r\nIni1=app.ini\r\nIni1Val1Section=Main\r\nIni1Val1Name=New\r\nIni1Val1Value=1\r\n"
     "Ini2=same.ini\r\nIni2Val1Section=S\r\nIni2Val1Name=K\r\nIni2Val1Value=v\r\n"
     "[Delete]\r\nIni1=app.ini\r\nIni1Val1Section=Main\r\nIni1Val1Name=Old\r\n",
     [](testing::TempFolder& f) {
       // app.ini holds Kept and Old before the run; same.ini already holds the value its Update
       // names.
       WriteFile(f, "app/app.ini", "[Main]\r\nKept=1\r\nOld=2\r\n");
       WriteFile(f, "app/same.ini", "[S]\r\nK=v\r\n");
     }},
    {"text: lines found, lines added, a new file, a line added earlier found later",
     "[Insert]\r\nText1=hosts\r\nText1Str1Prefix=10.0.0.1\r\nText1Str1Full=10.0.0.1 a\r\n"
     "Text1Str2Prefix=10.0.0.2\r\nText1Str2Full=10.0.0.2 b\r\n"
     "Text2=hosts\r\nText2Str1Prefix=10.0.0.2\r\nText2Str1Full=10.0.0.2 c\r\n"
     "Text3=new.txt\r\nText3Str1Prefix=x\r\nText3Str1Full=x=1\r\n",
     [](testing::TempFolder& f) { WriteFile(f, "app/hosts", "10.0.0.1 a\r\n"); }},
    {"registry: values, keys made and deleted",
     "[Insert]\r\nReg3=HKCU\\Software\\KestrunPlanTest\\Bare\r\n"
     "Reg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name=Kept\r\nReg1Val1Value=other\r\n"
     "Reg1Val2Name=Added\r\nReg1Val2Type=Integer\r\nReg1Val2Value=7\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\\New\\Deep\r\nReg2Val1Name=V\r\nReg2Val1Value=v\r\n"
     "[Update]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name=Changed\r\nReg1Val1Value="
     "new\r\n"
     "Reg1Val2Name=Kept\r\nReg1Val2Value=same\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\\New\\Deep\r\nReg2Val1Name=V\r\nReg2Val1Value=v\r\n"
     "[Delete]\r\nReg1=HKCU\\Software\\KestrunPlanTest\\Old\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\r\nReg2Val1Name=Missing\r\n",
     nullptr},
    {"include: the included script is fetched, then its items planned",
     "Include1=more.ini\r\n[Insert]\r\nDir1=made\r\n",
     [](testing::TempFolder& f) {
       // The include exists only in the source folder, beside the file its item names.
       WriteFile(f, "source/more.ini", "[Insert]\r\nFile1=extra.txt\r\n");
       WriteFile(f, "source/extra.txt", "extra");
     }},
};

TEST_F(PlanTest, PlanListsWhatTheRunChangesAndChangesNothing) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Prepare comes first because it writes update.ini; the setup adds its files after, and both
    // are in the snapshots taken next.
    Prepare(row.script);
    if (row.setup != nullptr) row.setup(folder_);
    const auto filesBefore = SnapshotFiles(folder_.Root());
    const auto registryBefore = SnapshotRegistry();

    PlanMachine plan(*ctx.Disk);
    ctx.PlanMode = true;
    RunPlan(ctx, plan);
    // The plan must succeed, leave every file and key as it found them and name at least one
    // object, so an empty plan cannot pass as matching an empty run.
    EXPECT_TRUE(ctx.Success) << console_.console.Stream();
    EXPECT_EQ(SnapshotFiles(folder_.Root()), filesBefore);
    EXPECT_EQ(SnapshotRegistry(), registryBefore);
    const Objects planned = PlannedObjects(plan);
    EXPECT_FALSE(planned.empty()) << console_.console.Stream();
    // Read now, before Prepare replaces the record.
    const size_t plannedCount = ctx.Changes;

    // The real run on a fresh record: its count must equal the plan's, and the objects it changed
    // in files and registry together must be those the plan named.
    Prepare(row.script);
    Installation(ctx).TakeChangeCount();
    RunUpdate(ctx);
    TakeChanges(ctx);
    EXPECT_TRUE(ctx.Success) << console_.console.Stream();
    // The plan counts the changes the run then makes.
    EXPECT_EQ(plannedCount, ctx.Changes);
    Objects changed = Changed(filesBefore, SnapshotFiles(folder_.Root()));
    const Objects registry = Changed(registryBefore, SnapshotRegistry());
    changed.insert(registry.begin(), registry.end());
    EXPECT_EQ(Normalized(planned), Normalized(changed));
    // A second plan finds nothing left to do.
    Prepare(row.script);
    PlanMachine again(*ctx.Disk);
    ctx.PlanMode = true;
    RunPlan(ctx, again);
    EXPECT_EQ(again.Changes(), std::vector<std::string>{});
  }
}

TEST_F(PlanTest, ChangesCountOnePerObjectInThePlanAndTheRun) {
  // present.txt is installed an hour older than the source, yet the Insert leaves it, as the
  // read-back below checks.
  folder_.Write("source/present.txt", "new");
  folder_.Write("app/present.txt", "old");
  fs::last_write_time(
      folder_.Path("app/present.txt"),
      fs::last_write_time(folder_.Path("source/present.txt")) - std::chrono::hours(1));
  // Three folders; an Insert over a present file, nothing; two ini values; a text file made
  // with an empty line, the file only; a key made without values.
  const auto [planned, made] = PlanThenRunCounts(
      "[Insert]\r\nDir1=d1\\d2\\d3\r\nFile1=present.txt\r\n"
      "Ini1=c.ini\r\nIni1Val1Section=S\r\nIni1Val1Name=A\r\nIni1Val1Value=1\r\nIni1Val2Name="
      "B\r\nIni1Val2Value=2\r\n"
      "Text1=t.txt\r\nText1Str1Prefix=p\r\nText1Str1Full=\r\n"
      "Reg1=HKCU\\Software\\KestrunPlanTest\\Bare\r\n");
  EXPECT_TRUE(planSucceeded_) << planTranscript_;
  EXPECT_TRUE(ctx.Success) << console_.console.Stream();
  // Seven: the three folders d1, d2 and d3, two ini values, the text file alone and one key; the
  // present file adds nothing.
  EXPECT_EQ(planned, 7u) << planTranscript_;
  EXPECT_EQ(made, 7u) << console_.console.Stream();
  EXPECT_EQ(folder_.Read("app/present.txt"), "old");
  EXPECT_EQ(folder_.Read("app/t.txt"), "");
  // The Insert over the present file keeps its OK in the plan; the key made shows its change.
  EXPECT_NE(planTranscript_.find("-> present.txt...                       [  OK  ]"),
            std::string::npos)
      << planTranscript_;
  EXPECT_NE(planTranscript_.find("KestrunPlanTest\\Bare...[ PLAN ]"), std::string::npos)
      << planTranscript_;
}

TEST_F(PlanTest, FilesThatEarlierItemsMakeAreFoundByALaterWildcardDelete) {
  // The ini value, the text file and its line, then both files deleted by one wildcard.
  const auto [planned, made] = PlanThenRunCounts(
      "[Insert]\r\nIni1=made.ini\r\nIni1Val1Section=S\r\nIni1Val1Name=K\r\nIni1Val1Value=v\r\n"
      "Text1=made.txt\r\nText1Str1Prefix=x\r\nText1Str1Full=x=1\r\n[Delete]\r\nFile1=made.*\r\n");
  EXPECT_TRUE(planSucceeded_) << planTranscript_;
  EXPECT_TRUE(ctx.Success) << console_.console.Stream();
  // Five: one ini value, the text file and its line, and the two files the wildcard deletes, which
  // exist only because the earlier items made them.
  EXPECT_EQ(planned, 5u) << planTranscript_;
  EXPECT_EQ(made, 5u) << console_.console.Stream();
  EXPECT_FALSE(fs::exists(folder_.Path("app/made.ini")));
  EXPECT_FALSE(fs::exists(folder_.Path("app/made.txt")));
}

TEST_F(PlanTest, AKeyWithSubkeysIsNotDeletedInThePlanAsInTheRun) {
  struct Case {
    const char* name;
    const char* script;
    bool fails;
    size_t changes;
  };
  // Deleting a key with a subkey is refused in plan and run alike; the counts are the changes
  // before the refusal: none, the one subkey made, or both deletions when the subkey goes first.
  const Case cases[] = {
      {"a subkey on disk", "[Delete]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\n", true, 0},
      {"a subkey the run makes first",
       "[Insert]\r\nReg1=HKCU\\Software\\KestrunPlanTest\\Old\\Sub\r\n"
       "[Delete]\r\nReg1=HKCU\\Software\\KestrunPlanTest\\Old\r\n",
       true, 1},
      {"the subkey deleted first",
       "[Delete]\r\nReg1=HKCU\\Software\\KestrunPlanTest\\Old\r\nReg2="
       "HKCU\\Software\\KestrunPlanTest\r\n",
       false, 2},
  };
  // What a refused deletion prints: the failure mark, a blank line, then the access-denied text as
  // the platform cleans it.
  const std::string refused =
      "[ FAILED ]\r\n\r\nERROR: " + platform::CleanErrorText(util::kErrorAccessDenied);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [planned, made] = PlanThenRunCounts(c.script);
    EXPECT_EQ(planSucceeded_, !c.fails) << planTranscript_;
    EXPECT_EQ(ctx.Success, !c.fails) << console_.console.Stream();
    EXPECT_EQ(planTranscript_.find(refused) != std::string::npos, c.fails) << planTranscript_;
    EXPECT_EQ(planned, c.changes);
    EXPECT_EQ(made, c.changes);
    // Back to the base key with its subkey Old for the next case.
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Old\\Sub");
    platform::RegKey key = platform::kNoKey;
    platform::RegCreate(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Old",
                        platform::kKeyWriteAccess, key);
    platform::RegClose(key);
  }
}

}  // namespace
}  // namespace kestrun

namespace kestrun {
namespace {

// Scripts whose last item fails, over every item kind: the run rolls back.
const Row kFailingRows[] = {
    {"files and folders",
     "Rollback=1\r\n[Insert]\r\nDir1=data\\deep\r\nFile1=new.dll\r\n"
     "[Update]\r\nFile1=*.cfg\r\nFile2=readonly.dll\r\n"
     "[Delete]\r\nFile1=*.tmp\r\nDir1=full\r\n",
     [](testing::TempFolder& f) {
       WriteFile(f, "source/new.dll", "new");
       WriteFile(f, "source/a.cfg", "a, the new version");
       WriteFile(f, "app/a.cfg", "a1");
       WriteFile(f, "source/readonly.dll", "new read-only");
       WriteFile(f, "app/readonly.dll", "old");
       // Without owner write permission, so the roll-back has a file that was not writable to
       // restore; the cleanup after each row gives the permission back.
       fs::permissions(f.Path("app/readonly.dll"), fs::perms::owner_write,
                       fs::perm_options::remove);
       WriteFile(f, "app/one.tmp", "1");
       // full holds a file, so the Dir1=full deletion that ends the row fails and the roll-back
       // must undo every earlier change.
       WriteFile(f, "app/full/x", "x");
     }},
    {"ini and text files",
     "Rollback=1\r\n[Insert]\r\nIni1=app.ini\r\nIni1Val1Section=Main\r\nIni1Val1Name="
     "New\r\nIni1Val1Value=1\r\n"
     "Ini2=fresh.ini\r\nIni2Val1Section=S\r\nIni2Val1Name=K\r\nIni2Val1Value=v\r\n"
     "Text1=hosts\r\nText1Str1Prefix=10.0.0.2\r\nText1Str1Full=10.0.0.2 b\r\n"
     "Text2=new.txt\r\nText2Str1Prefix=x\r\nText2Str1Full=x=1\r\n"
     "[Update]\r\nIni1=app.ini\r\nIni1Val1Section=Main\r\nIni1Val1Name=A\r\nIni1Val1Value="
     "changed\r\n"
     "[Delete]\r\nDir1=full\r\n",
     [](testing::TempFolder& f) {
       // The comment line makes the snapshot comparison show whether the roll-back restores the
       // file as written, not just its values.
       WriteFile(f, "app/app.ini", "; kept as written\r\n[Main]\r\nA=1\r\n");
       WriteFile(f, "app/hosts", "10.0.0.1 a");
       WriteFile(f, "app/full/x", "x");
     }},
    {"registry values and keys",
     "Rollback=1\r\n[Insert]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name="
     "Added\r\nReg1Val1Value=a\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\\New\\Deep\r\nReg2Val1Name=V\r\nReg2Val1Value=v\r\n"
     "[Update]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name=Changed\r\nReg1Val1Value="
     "new\r\n"
     "[Delete]\r\nItemOrder=RD\r\nReg1=HKCU\\Software\\KestrunPlanTest\\Old\r\nDir1=full\r\n",
     [](testing::TempFolder& f) { WriteFile(f, "app/full/x", "x"); }},
    {"an included script", "Rollback=1\r\nInclude1=more.ini\r\n[Delete]\r\nDir1=full\r\n",
     [](testing::TempFolder& f) {
       WriteFile(f, "source/more.ini", "[Insert]\r\nFile1=extra.txt\r\n");
       WriteFile(f, "source/extra.txt", "extra");
       WriteFile(f, "app/full/x", "x");
     }},
    {"an error that ends the run",
     "Rollback=1\r\n[Constants]\r\nnone=\r\n[Insert]\r\nFile1=new.dll\r\n[Update]\r\nFile1=%none%"
     "\\x.dll\r\n",
     [](testing::TempFolder& f) { WriteFile(f, "source/new.dll", "new"); }},
    {"a wildcard delete that would match the journal",
     "Rollback=1\r\n[Update]\r\nFile1=a.cfg\r\n[Delete]\r\nFile1=*.journal\r\nDir1=full\r\n",
     [](testing::TempFolder& f) {
       // The Update of a.cfg gives the journal a change to undo; the *.journal delete runs while
       // that journal exists, and the roll-back still has to bring a1 back.
       WriteFile(f, "source/a.cfg", "a, the new version");
       WriteFile(f, "app/a.cfg", "a1");
       WriteFile(f, "app/full/x", "x");
     }},
};

TEST_F(PlanTest, AFailedRunWithRollbackLeavesEverythingAsItWas) {
  for (const Row& row : kFailingRows) {
    SCOPED_TRACE(row.name);
    Prepare(row.script);
    row.setup(folder_);
    const auto filesBefore = SnapshotFiles(folder_.Root());
    const auto registryBefore = SnapshotRegistry();
    // The row with an empty constant in a file path may end the run with a RunError rather than a
    // false Success; either way Success is false for the checks.
    try {
      RunUpdate(ctx);
    } catch (const util::RunError&) {
      ctx.Success = false;
    }
    EXPECT_FALSE(ctx.Success);
    // The roll-back announced, and files and keys equal to the snapshots taken before the run.
    EXPECT_NE(console_.console.Stream().find("=> Rolling back "), std::string::npos);
    EXPECT_EQ(SnapshotFiles(folder_.Root()), filesBefore);
    EXPECT_EQ(SnapshotRegistry(), registryBefore);
    // Cleanup for the next row, which shares the folder: permissions back on the root, full
    // removed, and write permission back on readonly.dll with errors ignored, since only the first
    // row makes it.
    fs::permissions(folder_.Root(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_.Path("app/full"));
    std::error_code ignored;
    for (const char* file : {"app/readonly.dll"}) {
      fs::permissions(folder_.Path(file), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  }
}

// Success with Rollback=1: the app folder ends with only these four names, so no journal or kept
// old version remains and old.tmp is gone.
TEST_F(PlanTest, ASuccessfulRunWithRollbackLeavesNoJournalAndNoKeptVersions) {
  Prepare(
      "Rollback=1\r\n[Update]\r\nFile1=a.dll\r\nIni1=app.ini\r\nIni1Val1Section=S\r\nIni1Val1Name="
      "K\r\n"
      "Ini1Val1Value=2\r\n[Delete]\r\nFile1=old.tmp\r\n");
  folder_.Write("source/a.dll", "new a");
  folder_.Write("app/a.dll", "a");
  folder_.Write("app/app.ini", "[S]\r\nK=1\r\n");
  folder_.Write("app/old.tmp", "old");
  RunUpdate(ctx);
  EXPECT_TRUE(ctx.Success) << console_.console.Stream();
  EXPECT_EQ(folder_.Read("app/a.dll"), "new a");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.Path("app")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.dll", "app.ini", "kestrun", "update.ini"}));
}

TEST_F(PlanTest, AJournalOfAnotherVersionOrDamagedIsSetAsideAndNothingElseChanges) {
  // Three journals the program will not replay; each must be set aside whole, with nothing else
  // touched.
  const char* journals[] = {"Kestrun journal\t1\t0.9.0\t;\r\ncopy\tx\t\t;\r\n",
                            "Kestrun journal\t1\t" KESTRUN_VERSION
                            "\t;\r\nnonsense\t;\r\ncopy\tx\t\t;\r\n",
                            "garbage\r\nmore garbage\r\n"};
  for (const char* journal : journals) {
    SCOPED_TRACE(journal);
    // A plan says what the run will do and leaves the journal; the run only renames it.
    for (const bool plan : {true, false}) {
      Prepare("Rollback=1\r\n[Insert]\r\nDir1=made\r\n");
      ctx.PlanMode = plan;
      folder_.Write("app/kestrun.journal", journal);
      auto filesBefore = SnapshotFiles(folder_.Root());
      EXPECT_TRUE(RollBackInterruptedRun(ctx));
      auto filesAfter = SnapshotFiles(folder_.Root());
      if (!plan) {
        ASSERT_FALSE(ctx.SetAsideJournal.empty());
        // The set-aside file holds the journal unchanged; with both names erased the snapshots
        // must match, and deleting the file lets the next pass start without it.
        EXPECT_EQ(filesAfter["app/" + ctx.SetAsideJournal], journal);
        filesAfter.erase("app/" + ctx.SetAsideJournal);
        filesBefore.erase("app/kestrun.journal");
        fs::remove(folder_.Path("app/" + ctx.SetAsideJournal));
      }
      EXPECT_EQ(filesAfter, filesBefore);
      EXPECT_NE(console_.console.Stream().find(
                    "kestrun.journal was written by another program version or is damaged"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestrun

namespace kestrun {
namespace {

TEST_F(PlanTest, ARollBackTakesItsReplacementsOutOfTheRestartQueue) {
  // Stays in force until ResetPlatformFamily, which follows the run directly.
  platform::ForcePlatformFamily(true);
  // A folder where the file should be: the copy fails and the replacement waits for the restart,
  // which fails the run.
  Prepare("Rollback=1\r\n[Update]\r\nFile1=app.dll\r\nFile1Flags=until_reboot\r\n");
  folder_.Write("source/app.dll", "new");
  // A folder takes the file's name, so the copy cannot land and the until_reboot flag sends the
  // replacement to the restart queue.
  fs::create_directories(folder_.Path("app/app.dll"));
  // The queue before the run, which the roll-back must leave exactly as it was.
  const std::string queued = testing::PendingRenameOperations();
  const auto filesBefore = SnapshotFiles(folder_.Root());
  RunUpdate(ctx);
  platform::ResetPlatformFamily();
  EXPECT_FALSE(ctx.Success);
  // The staged copy is the one change made; the queue entries change nothing before the restart.
  EXPECT_NE(console_.console.Stream().find("=> Rolling back 1 change..."), std::string::npos)
      << console_.console.Stream();
  // The entries the run queued are withdrawn and the staged copy removed: queue and files as
  // before.
  EXPECT_EQ(testing::PendingRenameOperations(), queued);
  EXPECT_EQ(SnapshotFiles(folder_.Root()), filesBefore);
}

}  // namespace
}  // namespace kestrun

namespace kestrun {
namespace {

// The constants of a later include read the registry and ini files as the run has left them so
// far: in a plan, with what an earlier include planned there.
TEST_F(PlanTest, ALaterIncludesConstantsSeeWhatAnEarlierIncludePlanned) {
  // Given by full path so the Ini item of the first include and the <Ini> constant of the second
  // name the same file.
  const std::string ini = folder_.Path("app/where.ini");
  const std::string script = "Include1=first.ini\r\nInclude2=second.ini\r\n";
  // first.ini writes the value Where and the ini entry K; second.ini reads both into r and i,
  // defaults unset and unsetini, and names two folders from them.
  const auto setup = [&] {
    WriteFile(folder_, "source/first.ini",
              "[Insert]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name="
              "Where\r\nReg1Val1Value=fromreg\r\n"
              "Ini1=" +
                  ini + "\r\nIni1Val1Section=S\r\nIni1Val1Name=K\r\nIni1Val1Value=fromini\r\n");
    WriteFile(folder_, "source/second.ini",
              "[Constants]\r\nr=<Reg>HKCU\\Software\\KestrunPlanTest;Where;unset</Reg>\r\n"
              "i=<Ini>" +
                  ini +
                  ";S;K;unsetini</Ini>\r\n"
                  "[Insert]\r\nDir1=%r%\r\nDir2=%i%\r\n");
  };
  Prepare(script);
  setup();
  const auto filesBefore = SnapshotFiles(folder_.Root());

  PlanMachine plan(*ctx.Disk);
  ctx.PlanMode = true;
  // The plan writes nothing, so fromreg and fromini can be planned only when the second include's
  // constants see what the first planned; the defaults would give unset and unsetini.
  RunPlan(ctx, plan);
  EXPECT_TRUE(ctx.Success) << console_.console.Stream();
  const Objects planned = PlannedObjects(plan);
  EXPECT_EQ(planned.count("app/fromreg"), 1u) << console_.console.Stream();
  EXPECT_EQ(planned.count("app/fromini"), 1u) << console_.console.Stream();

  Prepare(script);
  // The real run must agree: both folders made, and both among the changed files.
  RunUpdate(ctx);
  EXPECT_TRUE(ctx.Success) << console_.console.Stream();
  EXPECT_TRUE(fs::is_directory(folder_.Path("app/fromreg")));
  EXPECT_TRUE(fs::is_directory(folder_.Path("app/fromini")));
  const Objects changed = Changed(filesBefore, SnapshotFiles(folder_.Root()));
  for (const char* folder : {"app/fromreg", "app/fromini"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(changed.count(folder), 1u);
  }
}

}  // namespace
}  // namespace kestrun

namespace kestrun {
namespace {

// A replacement waits for the restart; a later run copies the file normally and takes the
// replacement out of the queue. When that later run fails, its roll-back puts the replacement
// and its staged copy back as they were.
TEST_F(PlanTest, ALaterCopyWithdrawsTheQueuedReplacementAndARollBackRestoresIt) {
  platform::ForcePlatformFamily(true);
  // The queue before anything, which the final successful run must give back.
  const std::string before = testing::PendingRenameOperations();
  Prepare("[Update]\r\nFile1=app.dll\r\nFile1Flags=until_reboot\r\n");
  folder_.Write("source/app.dll", "new");
  fs::create_directories(folder_.Path("app/app.dll"));
  // The folder blocks app.dll, so the new version is staged as _app.dll and a replacement queued;
  // the asserts check both.
  RunUpdate(ctx);
  const std::string queued = testing::PendingRenameOperations();
  ASSERT_NE(queued, before);
  ASSERT_EQ(folder_.Read("app/_app.dll"), "new");
  // Block removed and a newer source written, so later runs can copy app.dll directly.
  fs::remove(folder_.Path("app/app.dll"));
  folder_.Write("source/app.dll", "newer");

  // A second file whose place a folder takes fails the run.
  folder_.Write("source/b.dll", "b");
  // b.dll blocked by a folder, so the second item fails and the roll-back must undo the withdrawal
  // too: queue and _app.dll as after the first run.
  fs::create_directories(folder_.Path("app/b.dll"));
  Prepare("Rollback=1\r\n[Update]\r\nFile1=app.dll\r\nFile2=b.dll\r\n");
  RunUpdate(ctx);
  EXPECT_FALSE(ctx.Success);
  EXPECT_EQ(testing::PendingRenameOperations(), queued);
  EXPECT_EQ(folder_.Read("app/_app.dll"), "new");

  // Unblocked: the run copies both, withdraws the queued replacement and removes the staged copy,
  // so the queue is back to its first state.
  fs::remove(folder_.Path("app/b.dll"));
  Prepare("Rollback=1\r\n[Update]\r\nFile1=app.dll\r\nFile2=b.dll\r\n");
  RunUpdate(ctx);
  platform::ResetPlatformFamily();
  EXPECT_TRUE(ctx.Success) << console_.console.Stream();
  EXPECT_EQ(testing::PendingRenameOperations(), before);
  EXPECT_EQ(folder_.Read("app/app.dll"), "newer");
  EXPECT_FALSE(fs::exists(folder_.Path("app/_app.dll")));
}

}  // namespace
}  // namespace kestrun
