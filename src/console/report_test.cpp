// The report layout on a console screen and on a redirected output.
#include "console/report.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "fake_console.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "base/run_context.h"

namespace kestrun {
namespace {

using testing::ConsoleFixture;

TEST(Report, MarkerStartsAtColumn45OrWrapsBelowALongLabel) {
  struct Row {
    size_t labelLength;
    int16_t markerRow;  // 0-based row of "[" after a label written on row 0
  };
  // A label that ends before column 45 keeps the marker on its line; one that reaches column 45
  // pushes it to the next line, still at column 45.
  const Row rows[] = {{10, 0}, {44, 0}, {45, 1}, {60, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.labelLength);
    ConsoleFixture fx;
    RunContext& ctx = fx.ctx;
    ReportItem(ctx, std::string(row.labelLength, 'x'));
    ReportOk(fx.ctx);
    EXPECT_EQ(fx.console.At(44, row.markerRow).ch, '[');
    EXPECT_EQ(fx.console.Row(row.markerRow).substr(44), "[  OK  ]");
    EXPECT_EQ(fx.console.CursorY(), row.markerRow + 1);
  }
}

TEST(Report, LongLabelOnTheLastRowScrollsFirst) {
  ConsoleFixture fx(false, 80, 5);
  RunContext& ctx = fx.ctx;
  for (int i = 0; i < 4; ++i) PrintLine("line " + std::to_string(i));
  ReportItem(ctx, std::string(50, 'y'));  // ends on the last row
  ReportOk(fx.ctx);
  // The label scrolled up by one so that the marker fits below it at column 45; ending the
  // marker's line scrolled once more.
  EXPECT_EQ(fx.console.Row(2), std::string(50, 'y'));
  EXPECT_EQ(fx.console.Row(3), std::string(44, ' ') + "[  OK  ]");
  EXPECT_EQ(fx.console.Row(4), "");
}

TEST(Report, MarkersTakeTheirColoursAndRestoreThePreviousOne) {
  ConsoleFixture fx;
  RunContext& ctx = fx.ctx;
  SetAttribute(0x17);
  ReportItem(ctx, "    -> a...");
  ReportOk(fx.ctx);
  EXPECT_EQ(fx.console.At(44, 0).attribute, 0x17);  // "["
  EXPECT_EQ(fx.console.At(47, 0).attribute, 0x1A);  // "OK" in light green
  EXPECT_EQ(fx.console.At(51, 0).attribute, 0x17);  // "]"
  ReportItem(ctx, "    -> b...");
  ReportFailure(fx.ctx, "Boom.");
  EXPECT_EQ(fx.console.Row(1).substr(44), "[ FAILED ]");
  EXPECT_EQ(fx.console.At(46, 1).attribute, 0x1C);  // "FAILED" in light red
  EXPECT_EQ(fx.console.Row(3), "ERROR: Boom.");
  EXPECT_EQ(fx.console.At(0, 3).attribute, 0x1F);  // the error line in white
  EXPECT_EQ(fx.console.Row(5), "Press any key to continue...");
  EXPECT_EQ(fx.console.Attribute(), 0x17);
  EXPECT_EQ(fx.console.KeyWaits(), 1);
}

TEST(Report, DownloadProgressStandsInTheMarkerColumnUntilTheMarkerReplacesIt) {
  // On a console the share done shows where the marker will stand, the cursor stays after the
  // label, and the run's transcript (its log) never holds it.
  {
    ConsoleFixture fx;
    ReportItem(fx.ctx, "    -> big.bin...");
    ReportProgress(37);
    EXPECT_EQ(fx.console.Row(0).substr(44), " 37%");  // the row without its trailing blank
    EXPECT_EQ(fx.console.CursorX(), 17);
    ReportOk(fx.ctx);
    EXPECT_EQ(fx.console.Row(0).substr(44), "[  OK  ]");
    EXPECT_EQ(Transcript().find('%'), std::string::npos);
  }
  // A redirected output gets the final line only.
  ConsoleFixture redirected(true);
  ReportItem(redirected.ctx, "    -> big.bin...");
  ReportProgress(37);
  ReportOk(redirected.ctx);
  EXPECT_EQ(redirected.console.Stream().find('%'), std::string::npos);
}

TEST(Report, NoKeyWaitWhenTheOutputIsNoConsole) {
  ConsoleFixture fx(true);
  fx.console.QueueKey('x');
  ReportItem(fx.ctx, "    -> b...");
  ReportFailure(fx.ctx, "Boom.");
  EXPECT_EQ(fx.console.KeyWaits(), 0);
}

TEST(Report, ErrorLineForACodeUsesTheSystemTextWithoutItsPeriod) {
  ConsoleFixture fx(true);
  // The system's own text, whose wording differs between systems, without the period and the
  // line end that end it.
  const std::string text = platform::CleanErrorText(5);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_EQ(platform::SystemErrorText(5).rfind(text, 0), 0u);
  Print("x");
  ReportFailure(fx.ctx, 5u);
  Print("y");
  ReportFailure(fx.ctx, 5000u);  // no text for this code
  const std::string& out = fx.console.Stream();
  EXPECT_NE(out.find("\r\nERROR: " + text + "\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nERROR: \r\n"), std::string::npos) << out;
}

TEST(Report, PendingHeadersArePrintedOnceAboveTheFirstItem) {
  ConsoleFixture fx(true);
  RunContext& ctx = fx.ctx;
  ctx.PendingSectionHeader = "=> Updating";
  ctx.PendingKindHeader = "   files:";
  ReportItem(ctx, "    -> a...");
  ReportOk(fx.ctx);
  ReportItem(ctx, "    -> b...");
  ReportOk(fx.ctx);
  // Redirected output: no colours, the marker padded with blanks to column 45.
  EXPECT_EQ(fx.console.Stream(),
            "=> Updating\r\n   files:\r\n"
            "    -> a..." +
                std::string(33, ' ') +
                "[  OK  ]\r\n"
                "    -> b..." +
                std::string(33, ' ') + "[  OK  ]\r\n");
  EXPECT_TRUE(ctx.PendingSectionHeader.empty());
  EXPECT_TRUE(ctx.PendingKindHeader.empty());
}

TEST(Report, RedirectedFailureReportLayout) {
  ConsoleFixture fx(true);
  Print(std::string(46, 'z'));
  ReportFailure(fx.ctx, "Bad.");
  EXPECT_EQ(fx.console.Stream(),
            std::string(46, 'z') + "\r\n" + std::string(44, ' ') +
                "[ FAILED ]\r\n\r\nERROR: Bad.\r\n\r\nPress any key to continue...\r\n");
}

TEST(Report, TranscriptOfAConsoleReadsAsTheRedirectedOutput) {
  struct Row {
    const char* what;
    int16_t height;
    std::vector<size_t> labels;  // label lengths, each followed by a marker
  };
  // Labels before, at and beyond column 45, one wider than the 80-column screen (which the
  // console wraps), and a long label on the last row of the screen (which scrolls first).
  const Row rows[] = {
      {"short and long labels", 25, {10, 44, 45, 60}},
      {"wider than the screen", 25, {90, 130}},
      {"last row", 3, {10, 50, 50, 10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string redirected;
    for (bool console : {false, true}) {
      ConsoleFixture fx(!console, 80, row.height);
      PrintLine("=> Inserting");
      bool fail = false;
      for (size_t length : row.labels) {
        ReportItem(fx.ctx, std::string(length, 'x'));
        fail ? ReportFailure(fx.ctx, "Boom.") : ReportOk(fx.ctx);
        fail = !fail;
      }
      if (!console) redirected = fx.console.Stream();
      EXPECT_EQ(Transcript(), redirected);
    }
  }
}

TEST(Report, AValueLineGoesToARedirectedOutputInOneWriteAndShowsAtOnceOnAConsole) {
  // Labels before, at and past the marker column: the same bytes as a label written at once,
  // one write per value line.
  for (size_t length : {10u, 44u, 45u, 60u}) {
    SCOPED_TRACE(length);
    const std::string label(length, 'v');
    std::string expected;
    {
      ConsoleFixture fx(true);
      Print(label);
      ReportOk(fx.ctx);
      expected = fx.console.Stream();
    }
    ConsoleFixture fx(true);
    const int before = fx.console.Writes();
    PrintValueLabel(label);
    EXPECT_EQ(fx.console.Writes(), before);
    ReportOk(fx.ctx);
    EXPECT_EQ(fx.console.Writes(), before + 1);
    EXPECT_EQ(fx.console.Stream(), expected);
    EXPECT_EQ(Transcript(), expected);
  }
  ConsoleFixture fx(false);
  PrintValueLabel("       value \"k\"");
  EXPECT_EQ(fx.console.Row(0), "       value \"k\"");
}

TEST(Report, TallyAndFailuresWithoutAKeyWait) {
  for (bool console : {false, true}) {
    SCOPED_TRACE(console ? "console" : "redirected");
    ConsoleFixture fx(!console);
    fx.console.QueueKey('x');
    BeginReport(false);
    ReportItem(fx.ctx, "    -> a...");
    ReportOk(fx.ctx);
    ReportItem(fx.ctx, "    -> b...");
    ReportFailure(fx.ctx, "Bad.");
    ReportFailure(fx.ctx, "Outside any item.");
    // Changes are counted where the machine makes them, not by markers.
    EXPECT_EQ(Tally().Changed, 0);
    EXPECT_EQ(Tally().Failed, 1);
    EXPECT_EQ(fx.console.KeyWaits(), 0);
    EXPECT_EQ(Transcript().find("Press any key"), std::string::npos);
    EXPECT_NE(Transcript().find("[ FAILED ]\r\n\r\nERROR: Bad.\r\n\r\n"), std::string::npos);
    BeginReport(true);
    EXPECT_EQ(Tally().Changed + Tally().Failed, 0);
  }
}

TEST(Report, TheRecordedErrorNamesWhatFailed) {
  const struct {
    const char* label;  // empty: a failure outside an item
    const char* message;
    const char* recorded;
  } rows[] = {
      {"    -> C:\\Acme\\readme.txt...", "Access is denied", "C:\\Acme\\readme.txt: Access is denied"},
      {"    -> app.dll...", "New version of file \\\\srv\\app.dll not found.",
       "New version of file \\\\srv\\app.dll not found."},
      {"", "Inifile name is needed as parameter.", "Inifile name is needed as parameter."},
      {"    -> a...", "System Error.  Code: 5.\r\nAccess is denied.", "a: System Error.  Code: 5."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.recorded);
    ConsoleFixture fx(true);
    BeginReport(false);
    if (*row.label != '\0') ReportItem(fx.ctx, row.label);
    ReportFailure(fx.ctx, row.message);
    ReportFailure(fx.ctx, "A second failure.");
    EXPECT_EQ(FirstError(), row.recorded);
  }
  // A refusal is printed on its own line and recorded as given, naming its file.
  ConsoleFixture fx(true);
  BeginReport(false);
  ReportRefusal("The release is incomplete: a.dll differs.", "The release is incomplete: \\\\srv\\a.dll differs.");
  EXPECT_EQ(FirstError(), "The release is incomplete: \\\\srv\\a.dll differs.");
  EXPECT_NE(Transcript().find("=> The release is incomplete: a.dll differs.\r\n"), std::string::npos);
}

TEST(Report, ControlCharactersOfFileTextAreShownEscaped) {
  ConsoleFixture fx(true);
  BeginReport(false);
  ReportItem(fx.ctx, "    -> evil\x1b[2J\rname...");
  ReportFailure(fx.ctx, "System Error.  Code: 5.\r\nAccess is denied.");
  const std::string transcript = Transcript();
  EXPECT_EQ(transcript.find('\x1b'), std::string::npos);
  EXPECT_NE(transcript.find("    -> evil^[[2J^Mname..."), std::string::npos) << transcript;
  // The line ends of a message stay line ends.
  EXPECT_NE(transcript.find("ERROR: System Error.  Code: 5.\r\nAccess is denied."), std::string::npos)
      << transcript;
}

TEST(Report, ANoteForTheRunLogStaysOffTheConsole) {
  for (bool console : {false, true}) {
    SCOPED_TRACE(console ? "console" : "redirected");
    ConsoleFixture fx(!console);
    ReportItem(fx.ctx, "    -> big.bin...");
    ReportOk(fx.ctx);
    NoteInTranscript("       (the download was resumed once)");
    ReportItem(fx.ctx, "    -> next.dll...");
    ReportOk(fx.ctx);
    Flush();
    EXPECT_EQ(fx.console.Stream().find("resumed"), std::string::npos);
    EXPECT_NE(Transcript().find("[  OK  ]\r\n       (the download was resumed once)\r\n    -> next.dll..."),
              std::string::npos)
        << Transcript();
  }
}

TEST(Screen, CursorMovesOutsideTheWindowAreIgnored) {
  ConsoleFixture fx;
  MoveCursor(10, 3);
  for (auto [column, row] : {std::pair<int16_t, int16_t>{0, 5}, {81, 1}, {1, 26}}) {
    MoveCursor(column, row);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 3);
  }
  MoveCursor(45, 2);
  EXPECT_EQ(CursorColumn(), 45);
}

TEST(Screen, SetForegroundKeepsTheBackground) {
  ConsoleFixture fx;
  SetAttribute(0x17);
  SetForeground(12);
  EXPECT_EQ(CurrentAttribute(), 0x1C);
  SetForeground(0x3A);
  EXPECT_EQ(CurrentAttribute(), 0x1A);
}

}  // namespace
}  // namespace kestrun
