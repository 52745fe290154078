// The report layout shared by every part of a run.
#include "console/report.h"

#include "console/screen.h"
#include "platform/console.h"
#include "util/errors.h"
#include "util/text_utils.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

constexpr uint8_t kColourOk = 10;
constexpr uint8_t kColourFailed = 12;
constexpr uint8_t kColourErrorLine = 15;
constexpr uint8_t kColourPlan = 14;

struct ReportState {
  bool waitForKey = true;
  bool itemOpen = false;  // a label was printed and no marker followed it yet
  std::string itemName;   // what the last item label names
  ReportTally tally;
  std::string firstError;
};
ReportState gReport;

// Every marker ends the item whose label it follows; a failure marker counts its item.
void CountMarker(bool failed) {
  if (!gReport.itemOpen) return;
  gReport.itemOpen = false;
  if (failed) ++gReport.tally.Failed;
}

// Text from scripts, records and error messages reaches the console with its control characters
// escaped: an escape sequence in a file must not move the cursor or rewrite other lines.
void WriteConverted(const std::string& text) { Write(OemText(ShownText(text, true))); }

// Writes text in a colour and flushes it, with or without a line end; the foreground of
// `saved` comes back also when the write fails.
void WriteInColour(const std::string& text, uint8_t colour, uint8_t saved, bool endLine) {
  SetForeground(colour);
  try {
    WriteConverted(text);
    // On a console the change of colour back writes the text first.
    if (endLine) WriteLineEnd();
  } catch (...) {
    SetForeground(saved & 0x0F);
    throw;
  }
  SetForeground(saved & 0x0F);
}

// Places "[marker]" at the marker column in the marker's colour; the brackets keep the colour
// that was current. Returns the attribute that was current before.
uint8_t PlaceMarker(const std::string& marker, uint8_t colour) {
  int16_t row = CursorRow();
  if (CursorColumn() > kMarkerColumn) {
    int16_t width = 0, height = 0;
    ScreenSize(width, height);
    if (row == height) {
      WriteLineEnd();
    } else {
      ++row;
    }
  }
  MoveCursor(kMarkerColumn, row);
  const uint8_t saved = CurrentAttribute();
  Write("[");
  WriteInColour(marker, colour, saved, false);
  Write("]");
  WriteLineEnd();
  return saved;
}

}  // namespace

std::string OemText(const std::string& text) {
  if (text.empty()) return text;
  return platform::OemFromAnsi(text);
}

std::string Format(const std::string& format, const std::string& text) {
  std::string result = format;
  const size_t at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, text);
  return result;
}

void Print(const std::string& text) {
  WriteConverted(text);
  Flush();
}

void PrintValueLabel(const std::string& text) {
  WriteConverted(text);
  if (OutputIsConsole()) Flush();
}

void PrintLine(const std::string& text) {
  WriteConverted(text);
  WriteLineEnd();
}

void EndLine() { WriteLineEnd(); }

namespace {

void PrintPendingHeaders(RunContext& ctx) {
  if (!ctx.PendingSectionHeader.empty()) {
    PrintLine(ctx.PendingSectionHeader);
    ctx.PendingSectionHeader.clear();
  }
  if (!ctx.PendingKindHeader.empty()) {
    PrintLine(ctx.PendingKindHeader);
    ctx.PendingKindHeader.clear();
  }
}

}  // namespace

// The name in an item label "    -> NAME...".
std::string ItemName(const std::string& label) {
  std::string name = label;
  const size_t arrow = name.find("-> ");
  if (arrow != std::string::npos) name.erase(0, arrow + 3);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

void ReportItem(RunContext& ctx, const std::string& label) {
  PrintPendingHeaders(ctx);
  Print(label);
  gReport.itemOpen = true;
  gReport.itemName = ItemName(label);
}

void ReportWarning(RunContext& ctx, const std::string& text) {
  PrintPendingHeaders(ctx);
  PrintLine("WARNING: " + text);
}

namespace {

// Whether the run's machine planned changes since the last marker; a run without a machine plans
// nothing.
bool TakePlanned(const RunContext& ctx) {
  Machine* machine = ctx.Installation != nullptr ? ctx.Installation : ctx.Disk.get();
  return machine != nullptr && machine->TakeUnmarkedChanges();
}

}  // namespace

void ReportOk(RunContext& ctx) {
  if (TakePlanned(ctx)) {
    CountMarker(false);
    PlaceMarker(" PLAN ", kColourPlan);
    return;
  }
  CountMarker(false);
  PlaceMarker("  OK  ", kColourOk);
}

void ReportFailure(RunContext& ctx, const std::string& message) {
  // The recorded error names what failed: an item's message that does not name it gets its name.
  if (gReport.firstError.empty()) {
    gReport.firstError = message.substr(0, message.find_first_of("\r\n"));
    if (gReport.itemOpen && !gReport.itemName.empty() &&
        gReport.firstError.find(gReport.itemName) == std::string::npos) {
      gReport.firstError = gReport.itemName + ": " + gReport.firstError;
    }
  }
  CountMarker(true);
  TakePlanned(ctx);  // what was planned for this line fails with it
  const uint8_t saved = PlaceMarker(" FAILED ", kColourFailed);
  WriteLineEnd();
  WriteInColour("ERROR: " + message, kColourErrorLine, saved, true);
  WriteLineEnd();
  if (!gReport.waitForKey) return;
  Print("Press any key to continue...");
  WaitKey();
  WriteLineEnd();
}

void ReportFailure(RunContext& ctx, uint32_t code) {
  ReportFailure(ctx, platform::CleanErrorText(code));
}

// A download's progress in the marker column of its label's line, which the marker replaces;
// a label that reaches the column keeps its text.
void ReportProgress(int percent) {
  if (!OutputIsConsole() || CursorColumn() > kMarkerColumn) return;
  const std::string shown = std::to_string(percent);
  ShowInPassing(static_cast<int16_t>(kMarkerColumn),
                std::string(percent < 10 ? "  " : " ") + shown + "% ");
}

void BeginReport(bool waitForKey) {
  platform::SetDownloadProgress(ReportProgress);
  gReport = ReportState{};
  gReport.waitForKey = waitForKey;
}

ReportTally Tally() { return gReport.tally; }

std::string FirstError() { return gReport.firstError; }

void ReportRefusal(const std::string& line, const std::string& reason) {
  PrintLine("=> " + line);
  if (gReport.firstError.empty())
    gReport.firstError = reason.substr(0, reason.find_first_of("\r\n"));
}

}  // namespace kestrun
