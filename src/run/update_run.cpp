// The update run.
#include "run/update_run.h"

#include <algorithm>

#include "actions/bde_action.h"
#include "actions/dir_action.h"
#include "actions/file_action.h"
#include "actions/ini_action.h"
#include "machine/machine.h"
#include "machine/journal_recorder.h"
#include "machine/journal_rollback.h"
#include "machine/plan_machine.h"
#include "actions/registry_action.h"
#include "actions/text_action.h"
#include "platform/paths.h"
#include "base/run_context.h"
#include "console/report.h"
#include "engine/dispatcher.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/release_io.h"
#include "platform/run_lock.h"
#include "platform/system.h"
#include "run/self_update.h"
#include "script/constants.h"
#include "run/includes.h"
#include "run/journal_scope.h"
#include "run/release.h"
#include "run/release_trust.h"
#include "release/manifest.h"
#include "script/options.h"
#include "source/source.h"

namespace kestrun {
namespace {

// What a run does beyond the changes it makes through its machine, chosen once from /plan: a
// plan relaunches no copy, starts no program, begins no journal and saves no alias configuration
// that it did not change; it goes on past a program file that is out of date.
struct RunMode {
  bool Plan = false;
  bool Relaunches() const { return !Plan; }
  bool StartsProgram() const { return !Plan; }
  bool Journals() const { return !Plan; }
  bool SavesUnchangedAliases() const { return !Plan; }
};

void EndJournal(RunContext& ctx, std::optional<JournalMachine>& journal);

// The one place where each item kind meets its action.
constexpr auto kBoundActions = BindItemProcedures({
    {ItemKind::BdeAlias, BdeAliasItem},
    {ItemKind::Dir, DirItem},
    {ItemKind::File, FileItem},
    {ItemKind::Ini, IniItem},
    {ItemKind::Reg, RegItem},
    {ItemKind::Text, TextItem},
});
const ItemProcedures kActionProcedures = AsItemProcedures(kBoundActions);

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
  BdeCloseGuard(RunContext& ctx, const RunMode& mode) : ctx(ctx), mode(mode) {}
  BdeCloseGuard(const BdeCloseGuard&) = delete;
  BdeCloseGuard& operator=(const BdeCloseGuard&) = delete;
  ~BdeCloseGuard() noexcept(false) {
    if (!ctx.BdeInitialized) return;
    // A run that rolls back drops its alias changes: the configuration is not saved.
    if (ctx.Journaled && (!ctx.Success || std::uncaught_exceptions() > 0)) {
      CloseBdeEngine(ctx);
      return;
    }
    if (std::uncaught_exceptions() > 0) {
      // An error is already travelling: report it, not a second one from the close-down.
      try {
        SaveBdeConfiguration(ctx, !mode.SavesUnchangedAliases());
      } catch (...) {
      }
      return;
    }
    SaveBdeConfiguration(ctx, !mode.SavesUnchangedAliases());
  }

 private:
  RunContext& ctx;
  const RunMode& mode;
};

// Reports a failure on `what` as an item line with the system's text for the code; an undo of a
// roll-back that failed is reported so, under the roll-back's line.
void ReportItemFailure(RunContext& ctx, const std::string& what, uint32_t code) {
  ReportItem(ctx, Format(kItemLabel, what));
  ReportFailure(ctx, code);
}

// Rolls back the journal at `path`, reporting every undo that fails.
RollbackOutcome RollBack(RunContext& ctx, const std::string& path,
                         const RecordPermitted& permitted) {
  return RollBackJournal(path, permitted, [&ctx](const std::string& what, uint32_t code) {
    ReportItemFailure(ctx, what, code);
  });
}

// Begins the journal of a run with Rollback=1; false after reporting that it cannot be made.
bool StartJournal(RunContext& ctx, std::optional<JournalMachine>& journal) {
  journal.emplace(*ctx.Disk, ctx.ProgramFolder + kJournalName);
  if (const uint32_t code = journal->Start(); code != 0) {
    journal.reset();
    ReportItemFailure(ctx, kJournalName, code);
    ctx.Success = false;
    return false;
  }
  // What the self-update changed is counted before the journal's machine takes over.
  TakeChanges(ctx);
  ctx.Journaled = true;
  ctx.Installation = &*journal;
  return true;
}

void Process(RunContext& ctx, const RunMode& mode, const std::string& installedScript,
             std::optional<JournalMachine>& journal) {
  LoadConstants(ctx, installedScript);
  ReadOptions(ctx, installedScript);
  ctx.PublisherKeys = ReadPublisherKeys(installedScript);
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
    if (mode.Relaunches()) return;
    PrintLine("=> The program file is out of date: the plan goes on with the running version.");
  }
  // A plan that replaces the script reads the new one at its source, verified.
  const std::string scriptPath = ReadableScript(ctx, installedScript);
  if (!ctx.Success) return;
  // The program's own files are brought up to date before the journal begins: they are not
  // rolled back.
  if (ReadOption(scriptPath, kRollbackOption) == "1") {
    if (!mode.Journals()) {
      PrintLine("Rollback: on");
    } else if (!StartJournal(ctx, journal)) {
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
void StartRunProgram(RunContext& ctx, const RunMode& mode) {
  if (ctx.UnderWine || ctx.RunCommand.empty()) return;
  if (!mode.StartsProgram()) {
    PrintLine("=> Loading " + ctx.RunCommand + "...");
    return;
  }
  Print("=> Loading " + ctx.RunCommand + "...");
  const RunProgram program = SplitRunCommand(ctx);
  const uint32_t error = platform::StartProcess(RunCommandLine(ctx, program));
  if (error != 0) {
    ctx.Success = false;
    throw util::RunError(platform::OsError(error).what() + std::string("\nProgram file: ") +
                         ctx.ProgramFolder + program.Name);
  }
}

void Start(RunContext& ctx, const std::string& commandLine) {
  const uint32_t error = platform::StartProcess(commandLine);
  ctx.Success = error == 0;
  if (error != 0) platform::RaiseOsError(error);
}

// The run (or the plan) of the script named in the run record, up to the start of the next
// program. The bookkeeping (install record, what the source keeps) goes through the machine.
void RunScript(RunContext& ctx, const RunMode& mode, std::optional<JournalMachine>& journal) {
  const std::string scriptPath = ScriptPath(ctx);
  const ProfileReadHold hold;
  {
    BdeCloseGuard guard(ctx, mode);
    Process(ctx, mode, scriptPath, journal);
  }
  EndJournal(ctx, journal);
  SaveInstallRecord(ctx);
  Sources(ctx).Keep(Installation(ctx));
  if (ctx.Success && ctx.RelaunchPending && mode.Relaunches()) {
    Print("=> Repeating of Kestrun loading...");
    platform::HandOverRunLock();
    Start(ctx, RelaunchCommandLine(ctx));
  } else if (ctx.Success) {
    StartRunProgram(ctx, mode);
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
    if (isProgram(command.substr(0, blank)))
      return {command.substr(0, blank), command.substr(blank)};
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

std::string RunCommandLine(const RunContext& ctx) {
  return RunCommandLine(ctx, SplitRunCommand(ctx));
}

void RunUpdate(RunContext& ctx) {
  if (ctx.PlanMode) {
    PlanMachine plan(*ctx.Disk);
    RunPlan(ctx, plan);
    return;
  }
  std::optional<JournalMachine> journal;
  try {
    RunScript(ctx, RunMode{}, journal);
  } catch (...) {
    if (!journal) throw;
    // The error is reported before the roll-back, as the run's other failures are.
    try {
      throw;
    } catch (const std::exception& error) {
      ReportFailure(ctx, error.what());
    } catch (...) {
      ReportFailure(ctx, "A call to an OS function failed");
    }
    ctx.Success = false;
    try {
      EndJournal(ctx, journal);
    } catch (const std::exception& error) {
      ReportFailure(ctx, error.what());
    }
  }
}

void RunPlan(RunContext& ctx, PlanMachine& plan) {
  ctx.Installation = &plan;
  ctx.Plan = &plan;
  // The plan's machine ends with this call, also through an error.
  struct PlanEnd {
    RunContext& ctx;
    ~PlanEnd() {
      TakeChanges(ctx);
      ctx.Installation = nullptr;
      ctx.Plan = nullptr;
    }
  } planEnd{ctx};
  std::optional<JournalMachine> noJournal;
  RunScript(ctx, RunMode{true}, noJournal);
}

namespace {

// Ends the journal of a run with Rollback=1: a run that succeeded keeps its changes, the journal
// and the kept old versions go; a failed one rolls back ("=> Rolling back N changes...") and,
// with StartOffline=1, starts the Run program, the installed version being as it was before
// ("=> Starting the installed version."); the run stays a failure.
void EndJournal(RunContext& ctx, std::optional<JournalMachine>& journal) {
  if (!journal) return;
  const size_t made = journal->TakeChangeCount();
  ctx.Changes += made;
  ctx.Installation = nullptr;
  ctx.Journaled = false;
  if (ctx.Success) {
    const uint32_t code = journal->Commit();
    journal.reset();
    if (code != 0) {
      ReportItemFailure(ctx, kJournalName, code);
      ctx.Success = false;
    }
    return;
  }
  journal->Close();
  PrintLine("=> Rolling back " + ChangesText(made) + "...");
  ctx.RolledBack = made;
  const std::string path = ctx.ProgramFolder + kJournalName;
  journal.reset();
  // The run's own journal holds only what the run itself did.
  RollBack(ctx, path, nullptr);
  if (!ReadStartOffline(ctx, ScriptPath(ctx))) return;
  // The installed version is as it was before the run: it is started as for an unreachable share.
  PrintLine("=> Starting the installed version.");
  StartRunProgram(ctx, RunMode{});
}

}  // namespace

namespace {

// A free name for a refused journal in the program folder:
// "kestrun.refused-YYYYMMDD-HHMMSS.journal" after the UTC time, with "-2", "-3", ... when the
// second has one already.
std::string SetAsideName(const RunContext& ctx) {
  const std::string time = UtcTimeText(platform::UtcNow());
  const std::string stamp = time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2) + "-" +
                            time.substr(11, 2) + time.substr(14, 2) + time.substr(17, 2);
  std::string name = "kestrun.refused-" + stamp + ".journal";
  uint32_t attributes = 0;
  for (int n = 2; platform::QueryAttributes(ctx.ProgramFolder + name, attributes) == 0; ++n)
    name = "kestrun.refused-" + stamp + "-" + std::to_string(n) + ".journal";
  return name;
}

// A journal that cannot be undone is moved out of the next run's way and kept for the
// administrator; a plan only says so. False, after the failure report, when it cannot be moved:
// it then stays where it is and the run changes nothing.
bool SetAsideRefusedJournal(RunContext& ctx, const std::string& path, const std::string& refused) {
  const std::string why = std::string(kJournalName) +
                          " was written by another program version or is damaged; nothing of it "
                          "is undone. First record refused: " +
                          refused;
  if (ctx.PlanMode) {
    ReportWarning(ctx, why + ". The run sets it aside and goes on.");
    return true;
  }
  const std::string name = SetAsideName(ctx);
  if (const uint32_t code = platform::MoveReplacing(path, ctx.ProgramFolder + name); code != 0) {
    ReportItem(ctx, Format(kItemLabel, kJournalName));
    ReportFailure(ctx, why + ". It cannot be set aside (" + platform::CleanErrorText(code) +
                           "); it is kept and nothing is changed.");
    ctx.Success = false;
    return false;
  }
  ctx.SetAsideJournal = name;
  ReportWarning(ctx, why + ". It is kept as " + name + "; the run goes on.");
  return true;
}

}  // namespace

bool RollBackInterruptedRun(RunContext& ctx) {
  const std::string path = ctx.ProgramFolder + kJournalName;
  uint32_t attributes = 0;
  if (platform::QueryAttributes(path, attributes) != 0) return true;
  const std::string scriptPath = ScriptPath(ctx);
  if (ReadOption(scriptPath, kRollbackOption) != "1") {
    // Only a script that asks for roll-backs may have one undone in its name.
    PrintLine(std::string("=> ") + kJournalName +
              " is left alone: the script does not ask for Rollback=1.");
    return true;
  }
  const RecordPermitted permitted = JournalScope(ctx, scriptPath);
  RollbackOutcome outcome = CheckJournal(path, permitted);
  if (outcome.state == JournalText::State::NeverBegan) {
    // A run killed as it made its journal changed nothing; the journal is the program's own
    // bookkeeping, which a plan leaves to the run.
    if (ctx.PlanMode) return true;
    Installation(ctx).DropFile(path);
    return true;
  }
  if (!outcome.readable) return SetAsideRefusedJournal(ctx, path, outcome.refused);
  if (ctx.PlanMode) {
    // A plan changes nothing: it plans over the installation as the killed run left it.
    PrintLine("=> An interrupted run is rolled back first by the next run.");
    return true;
  }
  PrintLine("=> Rolling back an interrupted run...");
  outcome = RollBack(ctx, path, permitted);
  // The journal was checked a moment ago; a refusal now is a journal changed since.
  if (!outcome.readable) return SetAsideRefusedJournal(ctx, path, outcome.refused);
  if (outcome.failed == 0) return true;
  ctx.Success = false;
  return false;
}

}  // namespace kestrun
