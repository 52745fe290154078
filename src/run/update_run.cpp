// The update run.
#include "run/update_run.h"

#include "actions/bde_action.h"
#include "console/report.h"
#include "engine/dispatcher.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "run/context.h"
#include "run/self_update.h"
#include "script/constants.h"
#include "script/includes.h"
#include "script/options.h"

namespace kestrun {
namespace {

// Closes down the database engine when the run used it, whether the processing ended normally
// or an error is on its way to the driver's handler.
class BdeCloseGuard {
 public:
  BdeCloseGuard() = default;
  BdeCloseGuard(const BdeCloseGuard&) = delete;
  BdeCloseGuard& operator=(const BdeCloseGuard&) = delete;
  ~BdeCloseGuard() noexcept(false) {
    if (!Ctx().BdeInitialized) return;
    if (std::uncaught_exceptions() > 0) {
      // An error is already travelling: report it, not a second one from the close-down.
      try {
        SaveBdeConfiguration();
      } catch (...) {
      }
      return;
    }
    SaveBdeConfiguration();
  }
};

void Process(const std::string& scriptPath) {
  RunContext& ctx = Ctx();
  LoadConstants(scriptPath);
  ReadOptions(scriptPath);
  ctx.Success = SelfCheck();
  if (!ctx.Success || ctx.RelaunchPending) return;
  LoadConstants(scriptPath);
  ReadOptions(scriptPath);
  ctx.RunCommand = ExpandConstants(ReadOption(scriptPath, "Run"), false);
  ProcessIncludes(scriptPath);
  if (!ctx.Success) return;
  PrintLine("=> Processing " + ctx.ScriptName + "...");
  RunActionSections(scriptPath);
}

void Start(const std::string& commandLine) {
  const uint32_t error = platform::StartProcess(commandLine);
  Ctx().Success = error == 0;
  if (error != 0) platform::RaiseOsError(error);
}

}  // namespace

std::string RelaunchCommandLine() {
  const RunContext& ctx = Ctx();
  return "\"" + ctx.ProgramFolder + "_" + ctx.ProgramFileName + "\" " +
         platform::QuoteArgument(ctx.ScriptName);
}

std::string RunCommandLine() {
  // The program folder is quoted so that a blank in it never ends the program's path; the
  // program name and its arguments follow as the script wrote them.
  const RunContext& ctx = Ctx();
  const std::string& command = ctx.RunCommand;
  size_t nameEnd = 0;
  if (!command.empty() && command[0] == '"') {
    const size_t close = command.find('"', 1);
    const std::string name = command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    nameEnd = close == std::string::npos ? command.size() : close + 1;
    return "\"" + ctx.ProgramFolder + name + "\"" + command.substr(nameEnd);
  }
  nameEnd = command.find_first_of(" \t");
  if (nameEnd == std::string::npos) nameEnd = command.size();
  return "\"" + ctx.ProgramFolder + command.substr(0, nameEnd) + "\"" + command.substr(nameEnd);
}

void RunUpdate() {
  RunContext& ctx = Ctx();
  const std::string scriptPath = ScriptPath();
  {
    BdeCloseGuard guard;
    Process(scriptPath);
  }
  if (ctx.Success && ctx.RelaunchPending) {
    Print("=> Repeating of Kestrun loading...");
    Start(RelaunchCommandLine());
  } else if (ctx.Success && !ctx.UnderWine && !ctx.RunCommand.empty()) {
    Print("=> Loading " + ctx.RunCommand + "...");
    Start(RunCommandLine());
  }
}

}  // namespace kestrun
