// The run log: the entry's header and footer, the report between them, where the log goes,
// appending to a file that holds earlier entries and a log that cannot be written.
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/paths.h"
#include "console/screen.h"
#include "fake_console.h"
#include "util/errors.h"
#include "platform/errors.h"
#include "platform/log_io.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

// Binary mode keeps the "\r\n" line ends intact, so they can be compared byte for byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RunLog, ClockTextCarriesTheOffsetFromUtc) {
  // The cases cover a zero offset, a negative half-hour offset and a quarter-hour one: 345 minutes
  // is 5 h 45 min, giving "+05:45".
  const struct {
    int offset;
    const char* text;
  } cases[] = {{60, "2026-03-04 05:06:07 +01:00"},
               {0, "2026-03-04 05:06:07 +00:00"},
               {-210, "2026-03-04 05:06:07 -03:30"},
               {345, "2026-03-04 05:06:07 +05:45"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    platform::ClockReading clock{2026, 3, 4, 5, 6, 7, c.offset};
    EXPECT_EQ(ClockText(clock), c.text);
  }
}

TEST(RunLog, LocalClockGivesAPlausibleReading) {
  // This reads the real clock, so only ranges are checked. UTC offsets stay within fourteen hours
  // either way.
  const platform::ClockReading now = platform::LocalClock();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
  EXPECT_LE(std::abs(now.utcOffsetMinutes), 14 * 60);
}

TEST(RunLog, HeaderAndFooterLines) {
  RunLogFacts facts;
  facts.Started = {2026, 12, 17, 8, 1, 2, 60};
  facts.Computer = "PC01";
  facts.User = "alice";
  facts.Script = "C:\\App\\update.ini";
  facts.ExitCode = 2;
  // The footer expected below shows that the first value counts changes and the second counts
  // failures.
  facts.Tally = {3, 1};
  EXPECT_EQ(RunLogHeader(facts),
            "=== 2026-12-17 08:01:02 +01:00 | computer PC01 | user alice | Kestrun " KESTRUN_VERSION
            " | script C:\\App\\update.ini");
  EXPECT_EQ(RunLogFooter(facts), "=== exit code 2 | 3 changed | 1 failed");
  facts.Offline = true;
  facts.Plan = true;
  EXPECT_EQ(RunLogFooter(facts), "=== exit code 2 | 3 changed | 1 failed | offline | plan");
  facts.Offline = false;
  facts.Plan = false;
  facts.RolledBack = 1;
  EXPECT_EQ(RunLogFooter(facts), "=== exit code 2 | 3 changed | 1 failed | rolled back 1 change");
  facts.RolledBack = 3;
  EXPECT_EQ(RunLogFooter(facts), "=== exit code 2 | 3 changed | 1 failed | rolled back 3 changes");
  // Resetting to defaults shows the plain all-zero footer, and that an empty script prints as
  // "(none)".
  facts = RunLogFacts{};
  facts.HandedOver = true;
  EXPECT_EQ(RunLogFooter(facts),
            "=== exit code 0 | 0 changed | 0 failed | handed over to the relaunched copy");
  EXPECT_NE(RunLogHeader(facts).find("| script (none)"), std::string::npos);
}

TEST(RunLog, EntryFramesTheReportWithTheOutputsLineEnds) {
  RunLogFacts facts;
  // A report that ends inside a line ("=> Loading ...") gets its line end before the footer.
  for (const std::string report : {"a\r\n=> Loading x...", "a\r\n=> Loading x...\r\n"}) {
    SCOPED_TRACE(report);
    // Both reports, with and without a final line end, must give exactly the same entry.
    const std::string entry = RunLogEntry(facts, report, "\r\n");
    EXPECT_EQ(entry,
              RunLogHeader(facts) + "\r\na\r\n=> Loading x...\r\n" + RunLogFooter(facts) + "\r\n");
  }
}

TEST(RunLog, TheSwitchWinsAndRelativeNamesLieInTheProgramFolder) {
  testing::TempFolder folder;
  RunContext ctx;
  ctx.ProgramFolder = folder.Folder();
  ctx.ScriptName = "update.ini";
  folder.Write("update.ini", "[Options]\r\nLogFile=from-script.log\r\n");
  // Before the options were read (a run that failed early) the script is read now.
  EXPECT_EQ(RunLogPath(ctx, ""), folder.Folder() + "from-script.log");
  // Once LogFileOption is set it wins over the script, and a switch value wins over both. A
  // relative switch name lands in the program folder.
  ctx.LogFileOption = folder.Folder() + "read.log";
  EXPECT_EQ(RunLogPath(ctx, ""), folder.Folder() + "read.log");
  EXPECT_EQ(RunLogPath(ctx, "run.log"), folder.Folder() + "run.log");
  const std::string absolute = folder.Folder() + "abs.log";
  // An absolute switch value is returned unchanged.
  EXPECT_EQ(RunLogPath(ctx, absolute), absolute);
  ctx = testing::NewRunRecord();
  // The record from NewRunRecord yields an empty path, meaning no log is written.
  EXPECT_EQ(RunLogPath(ctx, ""), "");
}

TEST(RunLog, AppendsTheReportAsARedirectedOutputHoldsItAfterEarlierEntries) {
  testing::TempFolder folder;
  testing::ConsoleFixture fx;  // a console: the log must still read as a redirected output
  RunContext& ctx = fx.ctx;
  ctx.ProgramFolder = folder.Folder();
  ctx.ScriptName = "update.ini";
  ctx.ComputerName = "PC01";
  // The file already holds an entry, so the new one must be appended after it and must not replace
  // it.
  const std::string path = folder.Write("run.log", "earlier entry\r\n");
  BeginReport(true);
  PrintLine("=> Processing update.ini...");
  ReportItem(ctx, "    -> made...");
  ReportOk(ctx);
  ReportItem(ctx, "    -> missing.dll...");
  ReportFailure(ctx, "New version of file missing.dll not found.");
  // The footer counts the changes the run's machines counted, not the markers.
  ctx.Changes = 2;
  // Exit code 2 goes straight into the footer as "exit code 2".
  WriteRunLog(ctx, path, platform::ClockReading{2026, 1, 2, 3, 4, 5, 0}, 2);
  const std::string log = ReadAll(path);
  // The OK marker sits at a fixed column: "    -> made..." is 14 characters long, so it is padded
  // with 45 - 1 - 14 = 30 spaces.
  const std::string pad(45 - 1 - std::string("    -> made...").size(), ' ');
  const std::string body = "=> Processing update.ini...\r\n    -> made..." + pad + "[  OK  ]\r\n";
  // rfind from position 0 can only match at the start. So this checks that the file begins with
  // the earlier entry, followed at once by the new header.
  EXPECT_EQ(log.rfind("earlier entry\r\n=== 2026-01-02 03:04:05 +00:00 | computer PC01 | user ", 0),
            0u)
      << log;
  EXPECT_NE(log.find("\r\n" + body), std::string::npos) << log;
  // The failure text, the pause prompt and the footer must all land in the log, in that order.
  EXPECT_NE(log.find("[ FAILED ]\r\n\r\nERROR: New version of file missing.dll not found.\r\n\r\n"
                     "Press any key to continue...\r\n=== exit code 2 | 2 changed | 1 failed\r\n"),
            std::string::npos)
      << log;
  // No escape character may reach the file, even though the fixture is a console.
  EXPECT_EQ(log.find("\x1b"), std::string::npos);
}

TEST(RunLog, ALogThatCannotBeWrittenCostsOneWarningLine) {
  testing::TempFolder folder;
  testing::ConsoleFixture fx(true);
  RunContext& ctx = fx.ctx;
  ctx.ProgramFolder = folder.Folder();
  // A file in a folder that does not exist cannot be created, so the append must fail.
  const std::string path =
      folder.Folder() + "no-such-folder" + platform::kPathSeparator + "run.log";
  Print("=> Loading app...");  // the report ends inside a line
  WriteRunLog(ctx, path, platform::LocalClock(), 0);
  // The report ended mid-line, so the warning follows a line end. Nothing else is printed.
  EXPECT_EQ(fx.console.Stream(), "=> Loading app...\r\nWARNING: The run log " + path +
                                     " cannot be written: " + platform::CleanErrorText(3) +
                                     ".\r\n");
  // The error text in the warning matches the code that a direct append returns.
  EXPECT_EQ(platform::AppendToFile(path, "x"), 3u);
}

}  // namespace
}  // namespace kestrun
