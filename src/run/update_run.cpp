// The update run.
#include "run/update_run.h"

#include "actions/bde_action.h"
#include "actions/dir_action.h"
#include "actions/file_action.h"
#include "actions/ini_action.h"
#include "actions/registry_action.h"
#include "actions/text_action.h"
#include "console/report.h"
#include "engine/dispatcher.h"
#include "platform/errors.h"
#include "platform/run_lock.h"
#include "platform/system.h"
#include "base/run_context.h"
#include "run/self_update.h"
#include "script/constants.h"
#include "run/includes.h"
#include "script/options.h"

namespace kestrun {
namespace {

// The actions by kind, in the dispatcher's order B, D, F, I, R, T.
const ItemProcedures kActionProcedures = {BdeAliasItem, DirItem, FileItem, IniItem, RegItem, TextItem};

// Closes down the database engine when the run used it, whether the processing ended normally
// or an error is on its way to the driver's handler.
class BdeCloseGuard {
 public:
  explicit BdeCloseGuard(RunContext& ctx) : ctx(ctx) {}
  BdeCloseGuard(const BdeCloseGuard&) = delete;
  BdeCloseGuard& operator=(const BdeCloseGuard&) = delete;
  ~BdeCloseGuard() noexcept(false) {
    if (!ctx.BdeInitialized) return;
    if (std::uncaught_exceptions() > 0) {
      // An error is already travelling: report it, not a second one from the close-down.
      try {
        SaveBdeConfiguration(ctx);
      } catch (...) {
      }
      return;
    }
    SaveBdeConfiguration(ctx);
  }

 private:
  RunContext& ctx;
};

void Process(RunContext& ctx, const std::string& scriptPath) {
  LoadConstants(ctx, scriptPath);
  ReadOptions(ctx, scriptPath);
  ctx.Success = SelfCheck(ctx);
  if (!ctx.Success || ctx.RelaunchPending) return;
  LoadConstants(ctx, scriptPath);
  ReadOptions(ctx, scriptPath);
  ctx.RunCommand = ExpandConstants(ctx, ReadOption(scriptPath, kRunOption), false);
  ProcessIncludes(ctx, scriptPath, kActionProcedures);
  if (!ctx.Success) return;
  PrintLine("=> Processing " + ctx.ScriptName + "...");
  RunActionSections(ctx, scriptPath, kActionProcedures);
}

void Start(RunContext& ctx, const std::string& commandLine) {
  const uint32_t error = platform::StartProcess(commandLine);
  ctx.Success = error == 0;
  if (error != 0) platform::RaiseOsError(error);
}

}  // namespace

std::string RelaunchCommandLine(RunContext& ctx) {
  std::string line = "\"" + ctx.ProgramFolder + "_" + ctx.ProgramFileName + "\" " +
                     platform::QuoteArgument(ctx.ScriptName);
  for (const std::string& given : ctx.PassOnSwitches) {
    line += ' ';
    line += platform::QuoteArgument(given);
  }
  return line;
}

std::string RunCommandLine(RunContext& ctx) {
  // The program folder is quoted so that a blank in it never ends the program's path; the
  // program name and its arguments follow as the script wrote them.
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

void RunUpdate(RunContext& ctx) {
  const std::string scriptPath = ctx.ProgramFolder + ctx.ScriptName;
  {
    BdeCloseGuard guard(ctx);
    Process(ctx, scriptPath);
  }
  if (ctx.Success && ctx.RelaunchPending) {
    Print("=> Repeating of Kestrun loading...");
    platform::HandOverRunLock();
    Start(ctx, RelaunchCommandLine(ctx));
  } else if (ctx.Success && !ctx.UnderWine && !ctx.RunCommand.empty()) {
    Print("=> Loading " + ctx.RunCommand + "...");
    Start(ctx, RunCommandLine(ctx));
  }
}

}  // namespace kestrun
