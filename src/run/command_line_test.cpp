// The command line: script name and switches in any place and spelling, wrong command lines,
// and the usage text made from the switch and exit-code tables.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "base/run_context.h"
#include "run/update_run.h"

namespace kestrun {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineSwitches, ParsesScriptAndSwitchesInAnyPlaceAndSpelling) {
  struct Row {
    Args args;
    std::string script;
    std::vector<Switch> switches;
    bool wrong;
  };
  const Row rows[] = {
      {{"k", "update.ini"}, "update.ini", {}, false},
      {{"k"}, "", {}, false},
      {{"k", "/?"}, "", {Switch::Help}, false},
      {{"k", "/h"}, "", {Switch::Help}, false},
      {{"k", "-HELP"}, "", {Switch::Help}, false},
      {{"k", "--help"}, "", {Switch::Help}, false},
      {{"k", "--Version", "u.ini"}, "u.ini", {Switch::Version}, false},
      {{"k", "u.ini", "/version"}, "u.ini", {Switch::Version}, false},
      // Only the exact words are switches.
      {{"k", "/versions"}, "", {}, true},
      {{"k", "/"}, "", {}, true},
      {{"k", "--"}, "", {}, true},
      {{"k", "u.ini", "/x"}, "u.ini", {}, true},
      // One script only.
      {{"k", "a.ini", "b.ini"}, "a.ini", {}, true},
      {{"k", "version"}, "version", {}, false},
      // A full path is a script name, also where it begins with a slash.
      {{"k", "/opt/app/update.ini", "/check"}, "/opt/app/update.ini", {Switch::Check}, false},
      {{"k", "-my.ini"}, "-my.ini", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const CommandLine line = ParseCommandLine(row.args);
    EXPECT_EQ(line.Script, row.script);
    EXPECT_EQ(line.Switches, row.switches);
    EXPECT_EQ(!line.Error.empty(), row.wrong) << line.Error;
  }
}

TEST(CommandLineSwitches, UsageNamesEverySwitchWordAndExitCode) {
  const std::string usage = UsageText();
  EXPECT_EQ(usage.rfind("Usage: kestrun SCRIPT [switches]\n", 0), 0u);
  for (const SwitchSpec& spec : kSwitches) {
    SCOPED_TRACE(spec.Words);
    std::istringstream words(spec.Words);
    std::string word;
    while (words >> word) EXPECT_NE(usage.find(" /" + word), std::string::npos);
    EXPECT_NE(usage.find(spec.Help), std::string::npos);
  }
  for (const ExitCodeSpec& code : kExitCodes) {
    SCOPED_TRACE(code.Meaning);
    EXPECT_NE(usage.find("  " + std::to_string(code.Code) + "  " + code.Meaning + "\n"),
              std::string::npos);
  }
}

TEST(CommandLineSwitches, RelaunchPassesSwitchesOn) {
  RunContext ctx;
  ctx.ProgramFolder = "C:\\App\\";
  ctx.ProgramFileName = "kestrun.exe";
  ctx.ScriptName = "update.ini";
  ctx.PassOnSwitches = {"/a", "--b c"};
  EXPECT_EQ(platform::SplitCommandLine(RelaunchCommandLine(ctx)),
            (Args{"C:\\App\\_kestrun.exe", "update.ini", "/a", "--b c"}));
}

}  // namespace
}  // namespace kestrun
