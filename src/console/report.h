// The report layout: pending headers, item labels, the OK and FAILED markers at column 45 and
// the error line with its key wait. All text goes through OemText on its way out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/run_context.h"

namespace kestrun {

inline constexpr int kMarkerColumn = 45;
inline constexpr char kItemLabel[] = "    -> %s...";
inline constexpr char kValueLine[] = "       value \"%s\"";

/// Text converted from the ANSI to the console's OEM code page (same length).
std::string OemText(const std::string& text);

/// Replaces the first "%s" of a format with a text.
std::string Format(const std::string& format, const std::string& text);

/// Prints text (converted) without a line end and flushes.
void Print(const std::string& text);
/// Prints the label of a value changed in memory or at once (converted, without a line end):
/// a console shows it at once, a redirected output takes it with its marker in one write.
void PrintValueLabel(const std::string& text);
/// Prints text (converted) and ends the line.
void PrintLine(const std::string& text);
/// Ends the current line.
void EndLine();

/// Prints the run's pending section and kind headers, each on its own line (and empties them),
/// then the label without a line end.
void ReportItem(RunContext& ctx, const std::string& label);
/// Prints the run's pending section and kind headers (as ReportItem does), then the warning line
/// "WARNING: " and `text`; it counts as no item.
void ReportWarning(RunContext& ctx, const std::string& text);
/// Writes "[  OK  ]" at the marker column and ends the line; "[ PLAN ]" instead when the run's
/// machine planned changes since the last marker.
void ReportOk(RunContext& ctx);
/// Writes "[ FAILED ]" at the marker column, the error line for the message and waits for a key;
/// what the run's machine planned for the line fails with it.
void ReportFailure(RunContext& ctx, const std::string& message);
/// ReportFailure with the system's text for an error code.
void ReportFailure(RunContext& ctx, uint32_t code);

/// What a run's log footer counts: the changes made (or planned) through the machine, which the
/// run layer fills in, and the items whose label "[ FAILED ]" followed; a failure reported
/// outside an item counts none.
struct ReportTally {
  int Changed = 0;
  int Failed = 0;
};

/// Shows a download's progress (" 37% ") at the marker column of the label's line on a console;
/// the marker replaces it. Nothing on a redirected output.
void ReportProgress(int percent);

/// Starts a run's report (downloads report their progress through ReportProgress): empties the
/// tally; `waitForKey` false (/nowait) leaves out the key prompt and its wait after a failure.
void BeginReport(bool waitForKey);
ReportTally Tally();
/// The first line of the run's first failure message; empty when nothing failed.
std::string FirstError();
/// Prints "=> " + `line` for a run that ends without an item failing (a refused release, an
/// offline start) and keeps `reason` (the line with its file or URL named) as the run's first
/// error when it has none yet.
void ReportRefusal(const std::string& line, const std::string& reason);

}  // namespace kestrun
