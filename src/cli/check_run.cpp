// The /check run. It reads the script and what the script names, and writes nothing but its
// report: no title, no banner, no key wait.
#include "cli/check_run.h"

#include <exception>

#include "platform/paths.h"
#include "console/screen.h"
#include "machine/real_machine.h"
#include "platform/system.h"
#include "base/run_context.h"
#include "console/screen.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "run/driver.h"
#include "script/script_check.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

std::string Counted(int count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

int RunCheck(const std::string& scriptName) {
  if (scriptName.empty()) {
    Write("Inifile name is needed as parameter.\n\n" + UsageText());
    Flush();
    return kExitCommandLine;
  }
  RunContext ctx;
  ctx.Disk = std::make_unique<RealMachine>();
  const std::string self = platform::OwnProgramPath();
  ctx.ProgramFolder = platform::FolderPart(self);
  ctx.ProgramFileName = platform::FileNamePart(self);
  ctx.ScriptName = scriptName;
  int errors = 0;
  int warnings = 0;
  try {
    ctx.ComputerName = platform::ComputerName();
    try {
      BuildBuiltinConstants(ctx);
    } catch (const std::exception& error) {
      // The run would end here; the check goes on with the constants it has.
      Write(scriptName + ": error: the built-in constants cannot be read: " + error.what() + "\n");
      ++errors;
    }
    for (const Finding& finding : CheckScript(ctx, scriptName)) {
      // A finding quotes the script's text: its control characters are shown escaped.
      Write(ShownText(FindingLine(finding)) + "\n");
      ++(finding.Error ? errors : warnings);
    }
  } catch (const std::exception& error) {
    Write(scriptName + ": error: " + error.what() + "\n");
    ++errors;
  }
  Write(Counted(errors, "error") + ", " + Counted(warnings, "warning") + "\n");
  Flush();
  return errors == 0 ? kExitDone : kExitFailure;
}

}  // namespace kestrun
