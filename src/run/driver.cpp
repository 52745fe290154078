// The frame of one run.
#include "run/driver.h"
#include "source/source.h"

#include <exception>

#include "platform/paths.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "console/screen.h"
#include "machine/real_machine.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/release_io.h"
#include "platform/run_lock.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "run/install.h"
#include "run/run_log.h"
#include "run/self_update.h"
#include "run/status_record.h"
#include "run/update_run.h"
#include "script/options.h"

namespace kestrun {
namespace {

constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Reads a text value; false when the value does not exist. Any other failure raises the
// platform error.
bool ReadMachineText(platform::RegKey key, const std::string& name, std::string& text) {
  uint32_t type = 0;
  std::string data;
  const uint32_t code = platform::RegQuery(key, name, type, data);
  if (code == util::kErrorFileNotFound) return false;
  if (code != 0) {
    platform::RegClose(key);
    platform::RaiseOsError(code);
  }
  text = UpToZero(data);
  return true;
}

// Reads a text value that every machine has; raises the platform error when it is missing.
std::string RequiredMachineText(platform::RegKey key, const std::string& name) {
  std::string text;
  if (!ReadMachineText(key, name, text)) {
    platform::RegClose(key);
    platform::RaiseOsError(util::kErrorFileNotFound);
  }
  return text;
}

platform::RegKey OpenMachineKey(const std::string& subkey) {
  platform::RegKey key = platform::kNoKey;
  const uint32_t code =
      platform::RegOpen(platform::RegRoot::LocalMachine, subkey, platform::kKeyRead, key);
  if (code != 0) platform::RaiseOsError(code);
  return key;
}

// One run at a time changes a program folder: waits for the run that works in it, as long as
// the script's LockWait allows. The relaunched copy waits for its starter without a word. False
// after the failure report when the other run still holds the folder.
bool WaitForRunLock(RunContext& ctx) {
  if (platform::TakeRunLock(ctx.ProgramFolder, 0)) return true;
  const bool quiet = platform::RunLockHandedOver();
  if (!quiet) Print("=> Waiting for another run in this folder...");
  const int64_t seconds = ReadLockWait(ctx, ScriptPath(ctx));
  if (platform::TakeRunLock(ctx.ProgramFolder, static_cast<uint64_t>(seconds) * 1000)) {
    if (!quiet) EndLine();
    return true;
  }
  if (quiet) Print("=> Waiting for another run in this folder...");
  ReportFailure(ctx, Format("Another run in this folder did not end within %s seconds.",
                            std::to_string(seconds)));
  return false;
}

// A script given by a path into a folder that does not exist cannot be fetched there: the failure
// names the path (the self-check's copy would report only the system's "path not found").
bool ScriptFolderFound(RunContext& ctx) {
  const std::string folder = platform::FolderPart(ScriptPath(ctx));
  uint32_t attributes = 0;
  const uint32_t code = folder.empty() ? 0 : platform::QueryAttributes(folder, attributes);
  if (code == 0 || code == util::kErrorAccessDenied) return true;
  Print("=> Checking the script's folder...");
  ReportFailure(ctx, "The script " + ScriptPath(ctx) +
                         " cannot be reached: " + platform::CleanErrorText(code) +
                         ". A new workstation is set up with /install:FOLDER.");
  return false;
}

void PrintBanner() {
  // The banner is written as it stands, without the code-page conversion.
  Write("Kestrun " KESTRUN_VERSION " - keeps an installed application up to date\n");
  Write("Free software, provided as is, without any warranty.\n");
  Flush();
}

// The exit code of a run; a plan ends with its count of changes. An offline start brought
// nothing up to date: it ends as a failure.
int EndOfRun(RunContext& ctx) {
  TakeChanges(ctx);
  const bool failed = !ctx.Success || ctx.Offline;
  if (!ctx.PlanMode) return failed ? kExitFailure : kExitDone;
  const size_t changes = ctx.Changes;
  PrintLine("=> Plan: " + ChangesText(changes) + ". Nothing was changed.");
  if (failed) return kExitFailure;
  return changes > 0 ? kExitChangesPending : kExitDone;
}

}  // namespace

void BuildBuiltinConstants(RunContext& ctx) {
  std::vector<TConst>& table = ctx.ConstTable;
  table.clear();
  const std::string windir = platform::WindowsFolder();
  const std::string winsysdir = platform::SystemFolder();
  table.push_back({"windir", windir});
  table.push_back({"winsysdir", winsysdir});
  table.push_back({"etcdir", platform::IsNtFamily()
                                 ? winsysdir + platform::kPathSeparator + "drivers" +
                                       platform::kPathSeparator + "etc"
                                 : windir});
  table.push_back({"tempdir", platform::TempFolder()});

  platform::RegKey key = OpenMachineKey(kVersionKey);
  table.push_back({"pfdir", RequiredMachineText(key, "ProgramFilesDir")});
  table.push_back({"cfdir", RequiredMachineText(key, "CommonFilesDir")});
  // Only this one may be missing: the constant is then left out.
  std::string media;
  if (ReadMachineText(key, "MediaPath", media)) table.push_back({"mediadir", media});
  platform::RegClose(key);

  key = OpenMachineKey(std::string(kVersionKey) + "\\Setup");
  table.push_back({"bootdir", RequiredMachineText(key, "BootDir")});
  platform::RegClose(key);

  table.push_back({"srcdir", std::string()});
}

namespace {

// The run itself, from the banner to the exit code.
int Run(RunContext& ctx, const CommandLine& line) {
  platform::CaptureStartupInfo();
  // The run counts its changes from here on.
  Installation(ctx).TakeChangeCount();
  const std::string self = platform::OwnProgramPath();
  ctx.ProgramFolder = platform::FolderPart(self);
  ctx.ProgramFileName = platform::FileNamePart(self);
  ctx.ScriptName = line.Script;
  ctx.PassOnSwitches = line.PassOn;
  ctx.PlanMode = line.Has(Switch::Plan);
  ctx.Sources = MakeRunSource(ctx.ProgramFolder);

  SetTitle(OemText("Kestrun"));
  PrintBanner();
  Print("=> Initialization...");
  if (ctx.ScriptName.empty()) {
    ReportFailure(ctx, "Inifile name is needed as parameter.");
    return kExitCommandLine;
  }

  try {
    ctx.ComputerName = platform::ComputerName();
    ctx.UnderWine = platform::RunsUnderWine();
    BuildBuiltinConstants(ctx);
    EndLine();
    if (line.Has(Switch::Install) &&
        !InstallInto(ctx, line.Value(Switch::Install), line.Value(Switch::Shortcut))) {
      return kExitFailure;
    }
    if (!ScriptFolderFound(ctx)) return kExitFailure;
    if (!WaitForRunLock(ctx)) return kExitFailure;
    InstallOwnFileRules(ctx);
    if (!RollBackInterruptedRun(ctx)) return EndOfRun(ctx);
    RunUpdate(ctx);
    return EndOfRun(ctx);
  } catch (const std::exception& error) {
    ReportFailure(ctx, error.what());
  } catch (...) {
    ReportFailure(ctx, "A call to an OS function failed");
  }
  ctx.Success = false;
  return EndOfRun(ctx);
}

// When a run began: the local clock for the log, UTC for the status record.
struct RunStart {
  platform::ClockReading Local = platform::LocalClock();
  int64_t Utc = platform::UtcNow();
};

// Every run ends with its log entry and its status record, whatever way it ended; neither ever
// changes the exit code. A run that handed over to its relaunched copy leaves the record to it.
void LogRun(RunContext& ctx, const CommandLine& line, const RunStart& started, int code,
            const std::string& error = std::string()) {
  try {
    TakeChanges(ctx);
    const std::string path = RunLogPath(ctx, line.Value(Switch::Log));
    if (!path.empty()) WriteRunLog(ctx, path, started.Local, code);
    if (ctx.PlanMode || code != kExitDone || !ctx.RelaunchPending) {
      WriteStatusRecord(ctx, started.Utc, code, error.empty() ? FirstError() : error);
    }
  } catch (...) {
  }
}

}  // namespace

int RunUpdate(const CommandLine& line) {
  RunContext ctx;
  ctx.Disk = std::make_unique<RealMachine>();
  if (!line.Error.empty()) {
    const RunStart started;
    Write(line.Error + "\n\n" + UsageText());
    Flush();
    // A wrong command line that names a script is a run of it that failed at once: its log,
    // when it is known, gets the entry.
    if (!line.Script.empty()) {
      const std::string self = platform::OwnProgramPath();
      ctx.ProgramFolder = platform::FolderPart(self);
      ctx.ProgramFileName = platform::FileNamePart(self);
      ctx.ScriptName = line.Script;
      LogRun(ctx, line, started, kExitCommandLine, line.Error);
    }
    return kExitCommandLine;
  }
  const RunStart started;
  BeginReport(!line.Has(Switch::NoWait));
  int code = kExitFailure;
  try {
    code = Run(ctx, line);
  } catch (...) {
    // A console that cannot be written ends the run here; the log may be its only record.
    LogRun(ctx, line, started, kExitFailure);
    throw;
  }
  LogRun(ctx, line, started, code);
  return code;
}

}  // namespace kestrun
