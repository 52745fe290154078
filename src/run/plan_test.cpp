// A plan is the decision logic of a run: for scripts over every item kind, what the plan lists is
// what the run then changes, and the plan itself changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "actions/plan_machine.h"
#include "console/report.h"
#include "fake_console.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text_utils.h"
#include "run/self_update.h"
#include "run/update_run.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using Objects = std::set<std::string>;

constexpr char kBaseKey[] = "Software\\KestrunPlanTest";

// Files and folders by path below the root, with their content and write permission.
std::map<std::string, std::string> SnapshotFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      files[relative] = "<folder>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const bool writable = (entry.status().permissions() & fs::perms::owner_write) != fs::perms::none;
    files[relative] = content.str() + (writable ? "" : "<read-only>");
  }
  return files;
}

// The keys and values of the Linux registry file below the test key: "key K" and "value K\N=data".
std::map<std::string, std::string> SnapshotRegistry() {
  std::map<std::string, std::string> registry;
  const char* root = std::getenv("KESTRUN_ROOT");
  if (root == nullptr) return registry;
  std::ifstream in(fs::path(root) / "registry.reg", std::ios::binary);
  const std::string base = UpperAscii(std::string("[HKEY_CURRENT_USER\\") + kBaseKey);
  std::string line, key;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      key = UpperAscii(line).rfind(base, 0) == 0 ? UpperAscii(line.substr(1, line.size() - 2)) : "";
      if (!key.empty()) registry["key " + key] = "";
    } else if (!key.empty() && !line.empty()) {
      const size_t equals = line.find('=');
      std::string name = line.substr(0, equals);
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
      registry["value " + key + "\\" + UpperAscii(name)] = line.substr(equals + 1);
    }
  }
  return registry;
}

// Registry objects as both sides can name them: a value of a key made or deleted goes with its
// key, and a key made goes with the deepest key made below it.
Objects Normalized(Objects objects) {
  Objects keys;
  for (const std::string& object : objects) {
    if (object.rfind("key ", 0) == 0) keys.insert(object.substr(4));
  }
  for (auto it = objects.begin(); it != objects.end();) {
    bool drop = false;
    if (it->rfind("value ", 0) == 0) {
      const std::string value = it->substr(6);
      drop = keys.count(value.substr(0, value.find_last_of('\\'))) > 0;
    } else if (it->rfind("key ", 0) == 0) {
      const std::string key = it->substr(4) + "\\";
      drop = std::any_of(keys.begin(), keys.end(), [&](const std::string& other) { return other.rfind(key, 0) == 0; });
    }
    it = drop ? objects.erase(it) : std::next(it);
  }
  return objects;
}

template <typename Map>
Objects Changed(const Map& before, const Map& after) {
  Objects changed;
  for (const auto& [name, value] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != value) changed.insert(name);
  }
  for (const auto& [name, value] : after) {
    if (before.find(name) == before.end()) changed.insert(name);
  }
  return changed;
}

struct Row {
  const char* name;
  const char* script;  // the sections after [Options]
  void (*setup)(testing::TempFolder& folder);
};

void WriteFile(testing::TempFolder& folder, const std::string& name, const std::string& content) {
  folder.Write(name, content);
}

class PlanTest : public ::testing::Test {
 protected:
  PlanTest() : console_(true) {
    folder_.Write("app/kestrun", "program");
    folder_.Write("source/kestrun", "program");
    fs::last_write_time(folder_.Path("source/kestrun"), fs::last_write_time(folder_.Path("app/kestrun")));
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Old");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\New\\Deep");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\New");
    platform::RegRemoveKey(platform::RegRoot::CurrentUser, kBaseKey);
    platform::RegKey key = platform::kNoKey;
    platform::RegCreate(platform::RegRoot::CurrentUser, std::string(kBaseKey) + "\\Old",
                        platform::kKeyWriteAccess, key);
    platform::RegSet(key, "Stale", platform::kRegSz, std::string("x\0", 2));
    platform::RegClose(key);
    platform::RegCreate(platform::RegRoot::CurrentUser, kBaseKey, platform::kKeyWriteAccess, key);
    platform::RegSet(key, "Kept", platform::kRegSz, std::string("same\0", 5));
    platform::RegSet(key, "Changed", platform::kRegSz, std::string("old\0", 4));
    platform::RegClose(key);
    InstallOwnFileRules();
  }
  ~PlanTest() override { platform::RegRemoveKey(platform::RegRoot::CurrentUser, kBaseKey); }

  // A fresh record for a run of app/update.ini; the script stands in the source too, the same.
  void Prepare(const std::string& sections) {
    const std::string script = "[Options]\r\nSourcePath=" + folder_.Path("source") + "\r\n" + sections;
    folder_.Write("app/update.ini", script);
    folder_.Write("source/update.ini", script);
    fs::last_write_time(folder_.Path("source/update.ini"), fs::last_write_time(folder_.Path("app/update.ini")));
    console_.ctx = RunContext{};
    ctx.ProgramFolder = folder_.Path("app") + platform::kPathSeparator;
    ctx.ProgramFileName = "kestrun";
    ctx.ScriptName = "update.ini";
  }

  // The objects the plan's changes name, in the form of the snapshots.
  Objects PlannedObjects(const PlanMachine& plan) const {
    Objects objects;
    const std::string app = folder_.Path("");
    const auto relative = [&](const std::string& path) {
      std::string name = path.substr(app.size());
      for (char& c : name) c = c == '\\' ? '/' : c;
      while (!name.empty() && name.front() == '/') name.erase(0, 1);
      while (!name.empty() && name.back() == '/') name.pop_back();
      return name;
    };
    for (const std::string& change : plan.Changes()) {
      for (const char* kind : {"copy ", "delete ", "folder ", "remove folder ", "text file ", "text "}) {
        if (change.rfind(kind, 0) == 0 && change.find(app) != std::string::npos) {
          objects.insert(relative(change.substr(std::string(kind).size())));
          break;
        }
      }
      if (change.rfind("ini ", 0) == 0) objects.insert(relative(change.substr(4, change.find(" [") - 4)));
      const std::string key = "HKEY_CURRENT_USER\\";
      if (change.rfind("registry key ", 0) == 0 || change.rfind("delete registry key ", 0) == 0) {
        objects.insert("key " + UpperAscii(key + change.substr(change.find("key ") + 4)));
      }
      if (change.rfind("registry value ", 0) == 0 || change.rfind("delete registry value ", 0) == 0) {
        objects.insert("value " + UpperAscii(key + change.substr(change.find("value ") + 6)));
      }
    }
    return objects;
  }

  testing::TempFolder folder_;
  testing::ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
};

const Row kRows[] = {
    {"files: insert, update, delete, wildcards, flags",
     "[Insert]\r\nFile1=new.dll\r\nFile2=kept.txt\r\n"
     "[Update]\r\nFile1=*.cfg\r\nFile2=lib\\x.dll\r\nFile3=same.dat\r\n"
     "[Delete]\r\nFile1=*.tmp\r\nFile2=missing.bak\r\n",
     [](testing::TempFolder& f) {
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
       fs::last_write_time(f.Path("app/same.dat"), fs::last_write_time(f.Path("source/same.dat")));
       WriteFile(f, "app/one.tmp", "1");
       WriteFile(f, "app/two.tmp", "2");
     }},
    {"folders: a planned folder is there for the file that follows, removal of an empty one",
     "[Insert]\r\nSectionOrder=DF\r\nDir1=data\\deep\r\nFile1=data\\deep\\a.txt\r\n"
     "[Delete]\r\nSectionOrder=FD\r\nFile1=gone\\*.*\r\nDir1=gone\r\nDir2=absent\r\n",
     [](testing::TempFolder& f) {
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
     "[Insert]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name=Kept\r\nReg1Val1Value=other\r\n"
     "Reg1Val2Name=Added\r\nReg1Val2Type=Integer\r\nReg1Val2Value=7\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\\New\\Deep\r\nReg2Val1Name=V\r\nReg2Val1Value=v\r\n"
     "[Update]\r\nReg1=HKCU\\Software\\KestrunPlanTest\r\nReg1Val1Name=Changed\r\nReg1Val1Value=new\r\n"
     "Reg1Val2Name=Kept\r\nReg1Val2Value=same\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\\New\\Deep\r\nReg2Val1Name=V\r\nReg2Val1Value=v\r\n"
     "[Delete]\r\nReg1=HKCU\\Software\\KestrunPlanTest\\Old\r\n"
     "Reg2=HKCU\\Software\\KestrunPlanTest\r\nReg2Val1Name=Missing\r\n",
     nullptr},
    {"include: the included script is fetched, then its items planned",
     "Include1=more.ini\r\n[Insert]\r\nDir1=made\r\n",
     [](testing::TempFolder& f) {
       WriteFile(f, "source/more.ini", "[Insert]\r\nFile1=extra.txt\r\n");
       WriteFile(f, "source/extra.txt", "extra");
     }},
};

TEST_F(PlanTest, PlanListsWhatTheRunChangesAndChangesNothing) {
  const bool registryOnDisk = std::getenv("KESTRUN_ROOT") != nullptr &&
                              fs::exists(fs::path(std::getenv("KESTRUN_ROOT")) / "registry.reg");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Prepare(row.script);
    if (row.setup != nullptr) row.setup(folder_);
    const auto filesBefore = SnapshotFiles(folder_.Root());
    const auto registryBefore = SnapshotRegistry();

    PlanMachine plan;
    ctx.PlanMode = true;
    RunPlan(ctx, plan);
    EXPECT_TRUE(ctx.Success) << console_.console.Stream();
    EXPECT_EQ(SnapshotFiles(folder_.Root()), filesBefore);
    EXPECT_EQ(SnapshotRegistry(), registryBefore);
    const Objects planned = PlannedObjects(plan);
    EXPECT_FALSE(planned.empty()) << console_.console.Stream();

    Prepare(row.script);
    RunUpdate(ctx);
    EXPECT_TRUE(ctx.Success) << console_.console.Stream();
    Objects changed = Changed(filesBefore, SnapshotFiles(folder_.Root()));
    if (registryOnDisk) {
      const Objects registry = Changed(registryBefore, SnapshotRegistry());
      changed.insert(registry.begin(), registry.end());
    } else {
      // Without the registry as a file, the plan's registry objects are taken as they are.
      for (const std::string& object : planned) {
        if (object.rfind("key ", 0) == 0 || object.rfind("value ", 0) == 0) changed.insert(object);
      }
    }
    EXPECT_EQ(Normalized(planned), Normalized(changed));
    // A second plan finds nothing left to do.
    PlanMachine again;
    Prepare(row.script);
    ctx.PlanMode = true;
    RunPlan(ctx, again);
    EXPECT_EQ(again.Changes(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kestrun
