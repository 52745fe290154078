// The command lines of the two process starts, and how a started program splits them.
#include "run/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system.h"
#include "base/run_context.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

using Args = std::vector<std::string>;

// Checks platform::SplitCommandLine against the Windows rules for quotes and backslashes, which
// the later tests rely on to read back the lines the run builds. Example: in p a\\"b c" the two
// backslashes before a quote become one and the quote opens a group, so the second argument is a\b
// c.
TEST(CommandLine, WindowsSplittingRules) {
  struct Row {
    const char* line;
    Args args;
  };
  const Row rows[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"C:\\my app\\prog.exe\" /quiet", {"C:\\my app\\prog.exe", "/quiet"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\b", {"p", "a\\\\b"}},
      {"p \"unclosed rest", {"p", "unclosed rest"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"  p\t x ", {"p", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(platform::SplitCommandLine(row.line), row.args);
  }
}

// Each argument is quoted, put on a line after "prog" and split back; it must arrive unchanged,
// the empty one, trailing backslashes, embedded quotes and a tab included.
TEST(CommandLine, QuotedArgumentsArriveUnchanged) {
  for (const std::string arg : {"update.ini", "my update.ini", "", "say \"hi\"", "ends\\",
                                "sp ace\\", "a\\\"b", "tab\there"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(platform::SplitCommandLine("prog " + platform::QuoteArgument(arg)),
              (Args{"prog", arg}));
  }
  // A name without blanks or quotes is passed on without quotes.
  EXPECT_EQ(platform::QuoteArgument("update.ini"), "update.ini");
}

// The relaunch line quotes the underscore copy's full path, so the blanks in the program folder
// stay inside one argument.
TEST(CommandLine, RelaunchAndRunCommandLines) {
  RunContext ctx;
  ctx.ProgramFolder = "C:\\Program Files\\My App\\";
  ctx.ProgramFileName = "kestrun.exe";
  ctx.ScriptName = "my update.ini";
  EXPECT_EQ(RelaunchCommandLine(ctx),
            "\"C:\\Program Files\\My App\\_kestrun.exe\" \"my update.ini\"");
  EXPECT_EQ(platform::SplitCommandLine(RelaunchCommandLine(ctx)),
            (Args{"C:\\Program Files\\My App\\_kestrun.exe", "my update.ini"}));

  struct Row {
    const char* run;
    Args args;
  };
  // The Run value's name is joined to the program folder inside one pair of quotes, while its
  // arguments pass through as written; a quoted name such as "my tool.exe" loses its own quotes on
  // the way.
  const Row rows[] = {
      {"app.exe /quiet", {"C:\\Program Files\\My App\\app.exe", "/quiet"}},
      {"app.exe", {"C:\\Program Files\\My App\\app.exe"}},
      {"bin\\app.exe \"two words\" x",
       {"C:\\Program Files\\My App\\bin\\app.exe", "two words", "x"}},
      {"\"my tool.exe\" -v", {"C:\\Program Files\\My App\\my tool.exe", "-v"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.run);
    ctx.RunCommand = row.run;
    EXPECT_EQ(platform::SplitCommandLine(RunCommandLine(ctx)), row.args);
  }
}

// Real files in a temporary folder drive the unquoted split, which tries each blank from the left
// and stops at the first prefix that is a file there.
TEST(CommandLine, UnquotedRunNameWithBlanksIsFoundInTheProgramFolder) {
  testing::TempFolder folder;
  RunContext ctx;
  ctx.ProgramFolder = folder.Folder();
  folder.Write("show args.exe", "");
  folder.Write("two words", "");
  folder.Write("tool.exe", "");
  // A folder named like a prefix must not be taken for a program.
  std::filesystem::create_directory(folder.Path("dir x"));
  const std::string app = folder.Folder();
  const struct {
    const char* run;
    Args args;
  } rows[] = {
      {"show args.exe x", {app + "show args.exe", "x"}},
      {"two words", {app + "two words"}},
      // The shortest name that is a program wins; .exe may be left out, as Windows allows.
      {"tool x y", {app + "tool", "x", "y"}},
      // A folder is no program; without any program file the name ends at the first blank.
      {"dir x y", {app + "dir", "x", "y"}},
      {"nothing here", {app + "nothing", "here"}},
      {"\"show args.exe\" x", {app + "show args.exe", "x"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.run);
    ctx.RunCommand = row.run;
    EXPECT_EQ(platform::SplitCommandLine(RunCommandLine(ctx)), row.args);
  }
}

}  // namespace
}  // namespace kestrun
