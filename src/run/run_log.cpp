// The run log.
#include "run/run_log.h"

#include <cstdio>

#include "console/screen.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "run/self_update.h"
#include "script/options.h"
#include "release/manifest.h"

namespace kestrun {

std::string ClockText(const platform::ClockReading& clock) {
  // The sign is taken off before splitting into hours and minutes, because integer division
  // truncates toward zero: -210 minutes becomes 210 with sign '-', then 210 / 60 = 3 and 210 % 60
  // = 30, giving "-03:30".
  const int offset = clock.utcOffsetMinutes < 0 ? -clock.utcOffsetMinutes : clock.utcOffsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02d:%02d", clock.year,
                clock.month, clock.day, clock.hour, clock.minute, clock.second,
                clock.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

// KESTRUN_VERSION has to be a string literal, because it is joined to the literals beside it at
// compile time. An empty Script prints as "(none)".
std::string RunLogHeader(const RunLogFacts& facts) {
  return "=== " + ClockText(facts.Started) + " | computer " + facts.Computer + " | user " +
         facts.User + " | Kestrun " KESTRUN_VERSION " | script " +
         (facts.Script.empty() ? "(none)" : facts.Script);
}

std::string RunLogFooter(const RunLogFacts& facts) {
  std::string footer = "=== exit code " + std::to_string(facts.ExitCode) + " | " +
                       std::to_string(facts.Tally.Changed) + " changed | " +
                       std::to_string(facts.Tally.Failed) + " failed";
  // RolledBack is tested for having a value, so a rollback of zero changes still shows in the
  // footer.
  if (facts.RolledBack) footer += " | rolled back " + ChangesText(*facts.RolledBack);
  if (facts.Release != 0) footer += " | release " + std::to_string(facts.Release);
  if (facts.Offline) footer += " | offline";
  if (facts.Plan) footer += " | plan";
  if (facts.HandedOver) footer += " | handed over to the relaunched copy";
  return footer;
}

std::string RunLogEntry(const RunLogFacts& facts, const std::string& report,
                        std::string_view lineEnd) {
  // Only the header and the footer pass through OemText. The report is copied in as given.
  std::string entry = OemText(RunLogHeader(facts));
  entry += lineEnd;
  entry += report;
  // The report may end inside a line ("=> Loading app.exe..."): the footer starts a new one.
  if (!report.empty() && report.back() != '\n') entry += lineEnd;
  entry += OemText(RunLogFooter(facts));
  entry += lineEnd;
  return entry;
}

std::string RunLogPath(RunContext& ctx, const std::string& switchValue) {
  if (!switchValue.empty()) {
    return InProgramFolder(ctx, switchValue);
  }
  // A LogFile already read from the script's options is used before the script is read again. With
  // no script name at all, there is no log.
  if (ctx.LogFileOption) return *ctx.LogFileOption;
  if (ctx.ScriptName.empty()) return std::string();
  return ReadLogFile(ctx, ScriptPath(ctx));
}

void WriteRunLog(RunContext& ctx, const std::string& path, const platform::ClockReading& started,
                 int exitCode) {
  RunLogFacts facts;
  facts.Started = started;
  facts.Computer = ctx.ComputerName.empty() ? platform::ComputerName() : ctx.ComputerName;
  facts.User = platform::UserName();
  facts.Script = ctx.ScriptName.empty() ? std::string() : ScriptPath(ctx);
  facts.ExitCode = exitCode;
  // Failed comes from the report's tally, but Changed is replaced by the run's own change count.
  facts.Tally = Tally();
  facts.Tally.Changed = static_cast<int>(ctx.Changes);
  facts.RolledBack = ctx.RolledBack;
  facts.Offline = ctx.Offline;
  facts.Release = ctx.Release != nullptr ? ctx.Release->Release : 0;
  facts.Plan = ctx.PlanMode;
  // A hand-over is claimed only for a real run that ended with kExitDone while a relaunch was
  // pending.
  facts.HandedOver = !ctx.PlanMode && exitCode == kExitDone && ctx.RelaunchPending;
  const uint32_t error =
      platform::AppendToFile(path, RunLogEntry(facts, Transcript(), LineEndText()));
  if (error == 0) return;
  // When the console cursor sits mid-line, the warning starts on a fresh line, as the
  // unwritable-log test shows after "=> Loading app...".
  if (CursorColumn() > 1) EndLine();
  PrintLine("WARNING: The run log " + path +
            " cannot be written: " + platform::CleanErrorText(error) + ".");
}

}  // namespace kestrun
