// The run log: each run appends one entry to a file (/log:FILE or [Options] LogFile), its
// report as a redirected output holds it between a header and a footer line, in one write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/run_context.h"
#include "console/report.h"
#include "platform/log_io.h"

namespace kestrun {

/// What the header and the footer line of an entry say.
struct RunLogFacts {
  platform::ClockReading Started;
  std::string Computer;
  std::string User;
  std::string Script;  // the script's full path; empty when none was given
  int ExitCode = 0;
  ReportTally Tally;
  std::optional<size_t> RolledBack;  // a failed run undid its changes
  bool Offline = false;
  bool Plan = false;
  bool HandedOver = false;  // the run started its underscore copy, which logs its own entry
  uint64_t Release = 0;     // the published release the run installed from; 0 for none
};

/// "2026-12-17 08:01:02 +01:00"
std::string ClockText(const platform::ClockReading& clock);

/// "=== <time> | computer <name> | user <name> | Kestrun <version> | script <path>"
std::string RunLogHeader(const RunLogFacts& facts);
/// "=== exit code <n> | <n> changed | <n> failed" and "| rolled back <n> changes", "| release <n>",
/// "| offline", "| plan",
/// "| handed over to the relaunched copy" as they apply.
std::string RunLogFooter(const RunLogFacts& facts);

/// The whole entry: header, the report (its last line ended), footer, each line ending in
/// `lineEnd`.
std::string RunLogEntry(const RunLogFacts& facts, const std::string& report,
                        std::string_view lineEnd);

/// The file the run logs to: the /log value (a relative name is in the program folder), else
/// the script's LogFile, read now when the run ended before its options; empty for none.
std::string RunLogPath(RunContext& ctx, const std::string& switchValue);

/// Appends the run's entry (this process's report so far) to the log at `path`. A log that
/// cannot be written costs one warning line on the console and nothing else.
void WriteRunLog(RunContext& ctx, const std::string& path, const platform::ClockReading& started,
                 int exitCode);

}  // namespace kestrun
