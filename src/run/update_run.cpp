// The update run.
#include "run/update_run.h"

#include <algorithm>

#include "actions/bde_action.h"
#include "actions/dir_action.h"
#include "actions/file_action.h"
#include "actions/ini_action.h"
#include "base/machine.h"
#include "actions/plan_machine.h"
#include "actions/journal_machine.h"
#include "actions/registry_action.h"
#include "actions/text_action.h"
#include "console/report.h"
#include "engine/dispatcher.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/run_lock.h"
#include "platform/system.h"
#include "base/run_context.h"
#include "run/self_update.h"
#include "script/constants.h"
#include "run/includes.h"
#include "run/release.h"
#include "script/options.h"

namespace kestrun {
namespace {

// The actions by kind, in the dispatcher's order B, D, F, I, R, T.
const ItemProcedures kActionProcedures = {BdeAliasItem, DirItem, FileItem, IniItem, RegItem, TextItem};

// The run reads its script and settings as it found them: one look at the disk per file, and
// another after each change the run itself makes.
class ProfileReadHold {
 public:
  ProfileReadHold() { platform::HoldProfileReads(true); }
  ~ProfileReadHold() { platform::HoldProfileReads(false); }
  ProfileReadHold(const ProfileReadHold&) = delete;
  ProfileReadHold& operator=(const ProfileReadHold&) = delete;
};

// Closes down the database engine when the run used it, whether the processing ended normally
// or an error is on its way to the driver's handler.
class BdeCloseGuard {
 public:
  explicit BdeCloseGuard(RunContext& ctx) : ctx(ctx) {}
  BdeCloseGuard(const BdeCloseGuard&) = delete;
  BdeCloseGuard& operator=(const BdeCloseGuard&) = delete;
  ~BdeCloseGuard() noexcept(false) {
    if (!ctx.BdeInitialized) return;
    // A run that rolls back drops its alias changes: the configuration is not saved.
    if (ctx.Journal != nullptr && (!ctx.Success || std::uncaught_exceptions() > 0)) {
      CloseBdeEngine();
      return;
    }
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

// Reports a failure on `what` as an item line with the system's text for the code; an undo of a
// roll-back that failed is reported so, under the roll-back's line.
void ReportItemFailure(RunContext& ctx, const std::string& what, uint32_t code) {
  ReportItem(ctx, Format(kItemLabel, what));
  ReportFailure(code);
}

// Rolls back the journal at `path`, reporting every undo that fails.
RollbackOutcome RollBack(RunContext& ctx, const std::string& path) {
  return RollBackJournal(path,
                         [&ctx](const std::string& what, uint32_t code) { ReportItemFailure(ctx, what, code); });
}

// Begins the journal of a run with Rollback=1; false after reporting that it cannot be made.
bool StartJournal(RunContext& ctx) {
  auto journal = std::make_shared<JournalMachine>(ctx.ProgramFolder + kJournalName);
  if (const uint32_t code = journal->Start(); code != 0) {
    ReportItemFailure(ctx, kJournalName, code);
    ctx.Success = false;
    return false;
  }
  ctx.Journal = journal;
  ctx.Installation = journal.get();
  return true;
}

void Process(RunContext& ctx, const std::string& installedScript) {
  LoadConstants(ctx, installedScript);
  ReadOptions(ctx, installedScript);
  if (StartOffline(ctx, installedScript)) {
    ctx.RunCommand = ExpandConstants(ctx, ReadOption(installedScript, kRunOption), false);
    return;
  }
  // A release that is half on the share is not installed at all; the installed version may
  // still be started, as for a share out of reach.
  if (!OpenRelease(ctx)) {
    if (ReadStartOffline(ctx, installedScript)) {
      PrintLine("=> Starting the installed version.");
      ctx.Offline = true;
      ctx.RunCommand = ExpandConstants(ctx, ReadOption(installedScript, kRunOption), false);
    } else {
      ctx.Success = false;
    }
    return;
  }
  ctx.Success = SelfCheck(ctx);
  if (!ctx.Success) return;
  if (ctx.RelaunchPending) {
    if (!ctx.PlanMode) return;
    PrintLine("=> The program file is out of date: the plan goes on with the running version.");
  }
  // A plan that replaces the script reads the new one at its source.
  const std::string scriptPath = Installation(ctx).ContentPath(installedScript);
  // The program's own files are brought up to date before the journal begins: they are not
  // rolled back.
  if (ReadOption(scriptPath, kRollbackOption) == "1") {
    if (ctx.PlanMode) {
      PrintLine("Rollback: on");
    } else if (!StartJournal(ctx)) {
      return;
    }
  }
  const std::string checkedSource = ctx.SourcePath;
  LoadConstants(ctx, scriptPath);
  ReadOptions(ctx, scriptPath);
  // A new script may name another source folder, whose release is its own.
  if (ctx.SourcePath != checkedSource && !OpenRelease(ctx)) {
    ctx.Success = false;
    return;
  }
  ctx.RunCommand = ExpandConstants(ctx, ReadOption(scriptPath, kRunOption), false);
  ProcessIncludes(ctx, scriptPath, kActionProcedures);
  if (!ctx.Success) return;
  PrintLine("=> Processing " + ctx.ScriptName + "...");
  RunActionSections(ctx, scriptPath, kActionProcedures);
}

// Starts the Run program, when there is one and not under Wine; a start that fails ends the run
// through the error handler, naming the program file that was tried. A plan starts nothing: it
// names the program a real run would start.
void StartRunProgram(RunContext& ctx) {
  if (ctx.UnderWine || ctx.RunCommand.empty()) return;
  if (ctx.PlanMode) {
    PrintLine("=> Loading " + ctx.RunCommand + "...");
    return;
  }
  Print("=> Loading " + ctx.RunCommand + "...");
  const RunProgram program = SplitRunCommand(ctx);
  const uint32_t error = platform::StartProcess(RunCommandLine(ctx, program));
  if (error != 0) {
    ctx.Success = false;
    throw platform::RunError(platform::OsError(error).what() + std::string("\nProgram file: ") +
                             ctx.ProgramFolder + program.Name);
  }
}

void Start(RunContext& ctx, const std::string& commandLine) {
  const uint32_t error = platform::StartProcess(commandLine);
  ctx.Success = error == 0;
  if (error != 0) platform::RaiseOsError(error);
}

// The run (or, with PlanMode, the plan on the installation set up for it) of the script named in
// the run record, up to the start of the next program.
void RunScript(RunContext& ctx) {
  const std::string scriptPath = ScriptPath(ctx);
  const ProfileReadHold hold;
  {
    BdeCloseGuard guard(ctx);
    Process(ctx, scriptPath);
  }
  EndJournal(ctx);
  SaveInstallRecord(ctx);
  if (ctx.Success && ctx.RelaunchPending && !ctx.PlanMode) {
    Print("=> Repeating of Kestrun loading...");
    platform::HandOverRunLock();
    Start(ctx, RelaunchCommandLine(ctx));
  } else if (ctx.Success) {
    StartRunProgram(ctx);
  }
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

RunProgram SplitRunCommand(const RunContext& ctx) {
  const std::string& command = ctx.RunCommand;
  if (!command.empty() && command[0] == '"') {
    const size_t close = command.find('"', 1);
    const std::string name =
        command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    return {name, close == std::string::npos ? std::string() : command.substr(close + 1)};
  }
  // Unquoted: as Windows splits such a command line, the name ends at the first blank after
  // which a program file stands, trying the shortest name first; the files looked at are in
  // the program folder only. Without any, the name ends at the first blank.
  const auto isProgram = [&ctx](const std::string& name) {
    uint32_t attributes = 0;
    const auto exists = [&attributes](const std::string& path) {
      return platform::QueryAttributes(path, attributes) == 0 &&
             (attributes & platform::kAttrDirectory) == 0;
    };
    const std::string path = ctx.ProgramFolder + name;
    return exists(path) ||
           (platform::FileNamePart(name).find('.') == std::string::npos && exists(path + ".exe"));
  };
  for (size_t blank = command.find_first_of(" \t"); blank != std::string::npos;
       blank = command.find_first_of(" \t", blank + 1)) {
    if (isProgram(command.substr(0, blank))) return {command.substr(0, blank), command.substr(blank)};
  }
  if (isProgram(command)) return {command, std::string()};
  const size_t nameEnd = std::min(command.find_first_of(" \t"), command.size());
  return {command.substr(0, nameEnd), command.substr(nameEnd)};
}

std::string RunCommandLine(const RunContext& ctx, const RunProgram& program) {
  // The program folder and the name are quoted together, so that a blank in either never ends
  // the program's path; the arguments follow as the script wrote them.
  return "\"" + ctx.ProgramFolder + program.Name + "\"" + program.Arguments;
}

std::string RunCommandLine(const RunContext& ctx) { return RunCommandLine(ctx, SplitRunCommand(ctx)); }

void RunUpdate(RunContext& ctx) {
  if (ctx.PlanMode) {
    PlanMachine plan;
    RunPlan(ctx, plan);
    return;
  }
  RunScript(ctx);
}

void RunPlan(RunContext& ctx, PlanMachine& plan) {
  ctx.PlanMode = true;
  ctx.Installation = &plan;
  SetPlanMarker([&plan] { return plan.TakeUnmarkedChanges(); });
  // The plan's machine and markers end with this call, also through an error.
  struct PlanEnd {
    RunContext& ctx;
    ~PlanEnd() {
      ctx.Installation = nullptr;
      SetPlanMarker(nullptr);
    }
  } planEnd{ctx};
  RunScript(ctx);
}

void EndJournal(RunContext& ctx) {
  if (ctx.Journal == nullptr) return;
  auto& journal = static_cast<JournalMachine&>(*ctx.Journal);
  ctx.Installation = nullptr;
  if (ctx.Success) {
    if (const uint32_t code = journal.Commit(); code != 0) {
      ReportItemFailure(ctx, kJournalName, code);
      ctx.Success = false;
    }
    ctx.Journal.reset();
    return;
  }
  journal.Close();
  PrintLine("=> Rolling back " + std::to_string(journal.Count()) + " changes...");
  const std::string path = ctx.ProgramFolder + kJournalName;
  ctx.Journal.reset();
  RollBack(ctx, path);
  if (!ReadStartOffline(ctx, ScriptPath(ctx))) return;
  // The installed version is as it was before the run: it is started as for an unreachable share.
  PrintLine("=> Starting the installed version.");
  StartRunProgram(ctx);
}

bool RollBackInterruptedRun(RunContext& ctx) {
  const std::string path = ctx.ProgramFolder + kJournalName;
  uint32_t attributes = 0;
  if (platform::QueryAttributes(path, attributes) != 0) return true;
  if (ctx.PlanMode) {
    // A plan changes nothing: it plans over the installation as the killed run left it.
    PrintLine("=> An interrupted run is rolled back first by the next run.");
    return true;
  }
  PrintLine("=> Rolling back an interrupted run...");
  const RollbackOutcome outcome = RollBack(ctx, path);
  if (outcome.readable) return true;
  ReportItem(ctx, Format(kItemLabel, kJournalName));
  ReportFailure(std::string(kJournalName) +
                " was written by another program version or is damaged; it is kept and nothing is changed.");
  ctx.Success = false;
  return false;
}

}  // namespace kestrun
