// The first install: Kestrun's own files copied from the folder it was started from into a new
// folder, the run pointed there, and the refusals, each of which names its path. The shortcut is
// tested beside its platform calls and in the install scenarios.
#include "run/install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/paths.h"
#include "fake_console.h"
#include "platform/setup.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

class Install : public ::testing::Test {
 protected:
  Install() : fixture_(true) {
    BeginReport(false);
    share_ = root_.Path("share") + platform::kPathSeparator;
    root_.Write("share/kestrun.exe", "program");
    root_.Write("share/update.ini", "[Options]\r\nSettings=acme.ini\r\nLanguage=.lng\r\n");
    root_.Write("share/acme.ini", "[Constants]\r\n");
    root_.Write("share/kestrun.lng", "language");
    ctx().ProgramFolder = share_;
    ctx().ProgramFileName = "kestrun.exe";
    ctx().ScriptName = "update.ini";
  }
  RunContext& ctx() { return fixture_.ctx; }
  std::string Output() const { return fixture_.console.Stream(); }
  std::string Target(const std::string& path) const {
    std::string target = root_.Path(path);
    for (char& c : target) {
      if (c == '/') c = platform::kPathSeparator;
    }
    return target;
  }

  testing::TempFolder root_;
  testing::ConsoleFixture fixture_;
  std::string share_;
};

TEST_F(Install, CopiesOwnFilesIntoNewFolderAndPointsTheRunThere) {
  const std::string target = Target("C/Acme/App");
  ASSERT_TRUE(InstallInto(ctx(), target, std::string())) << Output();
  for (const char* name : {"kestrun.exe", "update.ini", "acme.ini", "kestrun.lng"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(root_.Read(std::string("C/Acme/App/") + name),
              root_.Read(std::string("share/") + name));
  }
  EXPECT_EQ(ctx().ProgramFolder, platform::FullPath(target) + platform::kPathSeparator);
  EXPECT_EQ(ctx().ScriptName, "update.ini");
}

TEST_F(Install, ScriptGivenByFullPathIsInstalledUnderItsName) {
  // A settings file the share does not hold is left to the run's self-check.
  std::filesystem::remove(root_.Path("share/acme.ini"));
  root_.Write("scripts/site.ini", "[Options]\r\nSettings=acme.ini\r\n");
  ctx().ScriptName = root_.Path("scripts/site.ini");
  ASSERT_TRUE(InstallInto(ctx(), Target("App"), std::string())) << Output();
  EXPECT_EQ(root_.Read("App/site.ini"), root_.Read("scripts/site.ini"));
  EXPECT_FALSE(std::filesystem::exists(root_.Path("App/acme.ini")));
  EXPECT_EQ(ctx().ScriptName, "site.ini");
}

TEST_F(Install, FolderWithThisInstallationRunsAsItIs) {
  root_.Write("App/kestrun.exe", "older program");
  root_.Write("App/update.ini", "older script");
  ASSERT_TRUE(InstallInto(ctx(), Target("App"), std::string())) << Output();
  // Nothing is copied over it: bringing it up to date is the run's own work.
  EXPECT_EQ(root_.Read("App/kestrun.exe"), "older program");
  EXPECT_EQ(ctx().ProgramFolder, platform::FullPath(Target("App")) + platform::kPathSeparator);
}

TEST_F(Install, FailuresNameThePathAndLeaveTheRunWhereItWas) {
  const struct {
    const char* why;
    std::function<void()> setup;
    std::string folder;
    std::string named;
  } cases[] = {
      {"another script's installation", [this] { root_.Write("Other/kestrun.exe", "p"); },
       Target("Other"), Target("Other")},
      {"a file where a parent folder goes", [this] { root_.Write("Blocked", "file"); },
       Target("Blocked/App"), Target("Blocked")},
      {"no script beside the program",
       [this] { std::filesystem::remove(root_.Path("share/update.ini")); }, Target("New"),
       share_ + "update.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.setup();
    const size_t before = Output().size();
    EXPECT_FALSE(InstallInto(ctx(), c.folder, std::string()));
    EXPECT_NE(Output().find(c.named, before), std::string::npos) << Output().substr(before);
    EXPECT_EQ(ctx().ProgramFolder, share_);
  }
}

}  // namespace
}  // namespace kestrun
