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

// Each row gives the arguments with argv[0] ("k") first, then the script name, the switches and
// whether Error is set. A wrong command line still keeps the script found before the error and an
// empty switch list. For example, {"k", "a.ini", "b.ini"} gives the script "a.ini", no switches
// and an error.
TEST(CommandLineSwitches, ParsesScriptAndSwitchesInAnyPlaceAndSpelling) {
  struct Row {
    Args args;
    std::string script;
    std::vector<Switch> switches;
    bool wrong;
  };
  // The rows cover each spelling of a switch: "/", "-" or "--" before the word, in any letter
  // case. A bare "/" or "--" is wrong. An argument whose word names no switch is also wrong when
  // it is "/versions" or "/x", but it is a script when it looks like a path, such as
  // "/opt/app/update.ini" or "-my.ini".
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
      {{"k", "u.ini", "/nowait"}, "u.ini", {Switch::NoWait}, false},
      // A value only on a switch that takes one, and never an empty one.
      {{"k", "u.ini", "/check:x"}, "u.ini", {}, true},
      {{"k", "u.ini", "/log"}, "u.ini", {}, true},
      {{"k", "u.ini", "--log="}, "u.ini", {}, true},
      // /publish stands alone or takes its number, but not an empty one.
      {{"k", "u.ini", "/publish"}, "u.ini", {Switch::Publish}, false},
      {{"k", "u.ini", "/publish:7", "/force"}, "u.ini", {Switch::Publish, Switch::Force}, false},
      {{"k", "u.ini", "/publish:"}, "u.ini", {}, true},
  };
  // SCOPED_TRACE prints the row's arguments, so a failing row names itself. The wrong flag is
  // checked as "Error is not empty", and the error text is streamed out when that check fails.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const CommandLine line = ParseCommandLine(row.args);
    EXPECT_EQ(line.Script, row.script);
    EXPECT_EQ(line.Switches, row.switches);
    EXPECT_EQ(!line.Error.empty(), row.wrong) << line.Error;
  }
  // The number given, and none when /publish stands alone.
  EXPECT_EQ(ParseCommandLine({"k", "u.ini", "/publish:7"}).Value(Switch::Publish), "7");
  // A switch that stands alone, here /publish with its value optional, gives an empty Value. This
  // is the same result as a switch that was not given at all.
  EXPECT_EQ(ParseCommandLine({"k", "u.ini", "/publish"}).Value(Switch::Publish), "");
}

// rfind with start 0 can only match at position 0, so this checks that the usage text begins with
// the synopsis. Every word of a switch must appear after " /", so "? h help" needs " /?", " /h"
// and " /help". Every help line must appear as well.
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
  // Each exit code needs a line of two blanks, the code, two blanks, the meaning and a line end.
  // For example, code 3 needs "  3  with /plan: the run would change something\n". The meaning of
  // code 2 holds its own line ends, so those must appear verbatim too.
  for (const ExitCodeSpec& code : kExitCodes) {
    SCOPED_TRACE(code.Meaning);
    EXPECT_NE(usage.find("  " + std::to_string(code.Code) + "  " + code.Meaning + "\n"),
              std::string::npos);
  }
}

// The relaunched copy is the program's name with a leading underscore, in the program folder. The
// passed-on switches follow the script as typed, and "--b c" must come back from SplitCommandLine
// as one argument despite its blank.
TEST(CommandLineSwitches, RelaunchPassesSwitchesOn) {
  RunContext ctx;
  ctx.ProgramFolder = "C:\\App\\";
  ctx.ProgramFileName = "kestrun.exe";
  ctx.ScriptName = "update.ini";
  ctx.PassOnSwitches = {"/a", "--b c"};
  EXPECT_EQ(platform::SplitCommandLine(RelaunchCommandLine(ctx)),
            (Args{"C:\\App\\_kestrun.exe", "update.ini", "/a", "--b c"}));
}

// The value is everything after the first ":" or "=", so a drive letter, a leading slash or a
// share path stays inside the value. When /log is given twice, the last one wins: "a.log" then
// "b.log" gives "b.log".
TEST(CommandLineSwitches, LogTakesAFileNameThatMayLookLikeAPath) {
  const struct {
    Args args;
    std::string value;
  } cases[] = {
      {{"k", "u.ini", "/log:run.log"}, "run.log"},
      {{"k", "--LOG=run.log", "u.ini"}, "run.log"},
      {{"k", "u.ini", "-log:C:\\logs\\a.log"}, "C:\\logs\\a.log"},
      {{"k", "u.ini", "/log:/var/log/k.log"}, "/var/log/k.log"},
      {{"k", "u.ini", "/log:\\\\server\\logs\\%COMPUTERNAME%.log"},
       "\\\\server\\logs\\%COMPUTERNAME%.log"},
      {{"k", "u.ini", "/log:a.log", "/log:b.log"}, "b.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Error, "");
    EXPECT_EQ(line.Script, "u.ini");
    EXPECT_TRUE(line.Has(Switch::Log));
    EXPECT_EQ(line.Value(Switch::Log), c.value);
  }
  EXPECT_EQ(ParseCommandLine({"k", "u.ini", "/log"}).Error,
            "The switch /log needs a value: /log:FILE.");
}

// Only switches marked PassedOn in kSwitches are kept, in their typed spelling ("/NoWait", not
// "/nowait"). /version is dropped because its entry is not passed on.
TEST(CommandLineSwitches, LogAndNoWaitArePassedOnAsTyped) {
  const CommandLine line =
      ParseCommandLine({"k", "u.ini", "/NoWait", "/log:C:\\my logs\\a.log", "/version"});
  EXPECT_EQ(line.PassOn, (Args{"/NoWait", "/log:C:\\my logs\\a.log"}));
}

// Values with blanks stay whole. /install and /shortcut are not passed on, so PassOn stays empty.
// /report runs without a script.
TEST(CommandLineSwitches, FleetSwitchesTakeTheirValuesAndNeedTheirCompanions) {
  // A path value with a drive, a share or blanks is the switch's value, never a script name.
  const CommandLine install =
      ParseCommandLine({"k", "u.ini", "/install:C:\\Acme App", "/shortcut:Acme App"});
  EXPECT_EQ(install.Error, "");
  EXPECT_EQ(install.Script, "u.ini");
  EXPECT_EQ(install.Value(Switch::Install), "C:\\Acme App");
  EXPECT_EQ(install.Value(Switch::Shortcut), "Acme App");
  EXPECT_TRUE(install.PassOn.empty());
  const CommandLine report =
      ParseCommandLine({"k", "/report:\\\\server\\status", "/stale:3", "/html:r.html"});
  EXPECT_EQ(report.Error, "");
  EXPECT_EQ(report.Value(Switch::Report), "\\\\server\\status");
  // Each wrong line must give exactly this text. The cases cover a companion switch given without
  // the switch it needs, and switches that exclude each other.
  const struct {
    Args args;
    const char* error;
  } wrong[] = {
      {{"k", "u.ini", "/shortcut:Acme"}, "The switch /shortcut needs /install."},
      {{"k", "/html:r.html"}, "The switch /html needs /report."},
      {{"k", "/json:r.json"}, "The switch /json needs /report."},
      {{"k", "/stale:3"}, "The switch /stale needs /report."},
      {{"k", "u.ini", "/install:C:\\A", "/plan"},
       "A plan cannot install: /install and /plan do not go together."},
      {{"k", "u.ini", "/report:s"},
       "The report reads status records only: /report takes no script."},
      {{"k", "u.ini", "/install"}, "The switch /install needs a value: /install:FOLDER."},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ParseCommandLine(c.args).Error, c.error);
  }
}

// The rollout value "12:10" keeps its second colon, because only the first separator splits the
// word from the value. /store alone is a valid command line.
TEST(CommandLineSwitches, StoreCommandsComeOneAtATimeWithTheirOwnSwitches) {
  // A store path and a rollout's "N:PERCENT" are values; /add alone may name the release's script.
  const CommandLine rollout =
      ParseCommandLine({"k", "/store:\\\\server\\store", "/rollout:12:10", "/channel:pilot",
                        "/sign:a.key", "/expires:7", "/force"});
  EXPECT_EQ(rollout.Error, "");
  EXPECT_EQ(rollout.Value(Switch::Store), "\\\\server\\store");
  EXPECT_EQ(rollout.Value(Switch::Rollout), "12:10");
  const CommandLine add = ParseCommandLine({"k", "u.ini", "/store:s", "/add:C:\\rel"});
  EXPECT_EQ(add.Error, "");
  EXPECT_EQ(add.Script, "u.ini");
  EXPECT_EQ(ParseCommandLine({"k", "/store:s"}).Error, "");
  // The cases check one store command per run, the store switches that need a particular command,
  // and the rule that only /add may come with a script.
  const struct {
    Args args;
    const char* error;
  } wrong[] = {
      {{"k", "/rollout:3"}, "The switch /rollout needs /store."},
      {{"k", "/store:s", "/add:r", "/prune:2"}, "One store command at a time: /add and /prune."},
      {{"k", "/store:s", "/who:PC1", "/sign:a.key"},
       "With /store the switch /sign needs /add, /rollout, /withdraw or /renew."},
      {{"k", "/store:s", "/add:r", "/channel:x"},
       "With /store the switch /channel needs /rollout, /withdraw, /who or /renew."},
      {{"k", "/store:s", "/withdraw", "/force"}, "With /store the switch /force needs /rollout."},
      {{"k", "/store:s", "/renew"}, "The switch /renew needs /sign."},
      {{"k", "/store:s", "/publish"}, "The switch /publish does not go together with /store."},
      {{"k", "u.ini", "/store:s", "/rollout:1"},
       "A store command takes no script (only /add names the release's script)."},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ParseCommandLine(c.args).Error, c.error);
  }
}

}  // namespace
}  // namespace kestrun
