// The status record's line and the fleet report made from a folder of them: the order of the
// workstations, the counts per release, the exit code, and the HTML page's independence.
#include "cli/fleet_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex>

#include "release/manifest.h"
#include "platform/release_io.h"
#include "run/status_record.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

constexpr int64_t kHour = 36000000000;
constexpr int64_t kDay = 24 * kHour;

int64_t Now() {
  int64_t now = 0;
  EXPECT_TRUE(ParseUtcTime("2026-12-17T12:00:00.0000000Z", now));
  return now;
}

StatusRecord Record(const std::string& computer, int64_t age, uint64_t release,
                    const std::string& result, int exitCode,
                    const std::string& error = std::string()) {
  StatusRecord record;
  record.Computer = computer;
  record.User = "alice";
  record.Script = "update.ini";
  record.Ended = Now() - age;
  record.Started = record.Ended - 600000000;
  record.Version = "1.0.0";
  record.Release = release;
  record.Result = result;
  record.ExitCode = exitCode;
  record.Error = error;
  return record;
}

TEST(StatusRecord, LineReadsBackWhateverTheFieldsHold) {
  StatusRecord cases[] = {
      Record("PC01", kHour, 12, "changed", 0),
      Record("PC02", 0, 0, "failed", 2, "File not found: C:\\Acme\\a b.dll = gone"),
      Record("PC03", kDay, 7, "rolled back", 2, "tab\there and\r\nline end"),
  };
  cases[1].Offered = 13;
  cases[1].Folder = "C:\\Acme App\\";
  for (const StatusRecord& written : cases) {
    SCOPED_TRACE(written.Computer);
    const std::string text = StatusRecordText(written);
    // One line: the fields' own line ends and tabs never split it.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    StatusRecord read;
    ASSERT_TRUE(ParseStatusRecord(text, read));
    EXPECT_EQ(read.Computer, written.Computer);
    EXPECT_EQ(read.Started, written.Started);
    EXPECT_EQ(read.Ended, written.Ended);
    EXPECT_EQ(read.Release, written.Release);
    EXPECT_EQ(read.Result, written.Result);
    EXPECT_EQ(read.ExitCode, written.ExitCode);
    EXPECT_EQ(read.Error.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_EQ(read.Error.empty(), written.Error.empty());
    EXPECT_EQ(read.Offered, written.Offered);
    EXPECT_EQ(read.Folder, written.Folder);
  }
  // A record of an earlier version, without the release offered and the folder, reads as before.
  StatusRecord old;
  ASSERT_TRUE(ParseStatusRecord(
      "computer=PC09\tuser=bob\tscript=update.ini\tstarted=2026-12-17T08:00:00.0000000Z\tended="
      "2026-12-17T08:01:00.0000000Z\tversion=0.9\trelease=4\tresult=ok\texit=0\tchanges=0\terror=\n",
      old));
  EXPECT_EQ(old.Release, 4u);
  EXPECT_EQ(old.Offered, 0u);
  EXPECT_EQ(old.Folder, "");
}

TEST(StatusRecord, EachInstallationOfAComputerHasItsOwnRecord) {
  const std::string first = StatusRecordName("PC01", "update.ini", "C:\\Acme\\");
  EXPECT_TRUE(std::regex_match(first, std::regex("PC01\\.update\\.ini\\.[0-9a-f]{8}\\.status"))) << first;
  // Another program folder (a second installation, a user's own copy on a terminal server) is
  // another record; the same folder in other letters is the same one.
  EXPECT_NE(StatusRecordName("PC01", "update.ini", "C:\\Users\\bob\\Acme\\"), first);
  EXPECT_EQ(StatusRecordName("PC01", "C:\\Acme\\update.ini", "c:\\acme\\"), first);
}

TEST(StatusRecord, DamagedLinesAreRefused) {
  const std::string good = StatusRecordText(Record("PC01", 0, 3, "ok", 0));
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut short before the result", good.substr(0, good.find("\tresult="))},
      {"a field without =", "computer=PC01\tjunk\t" + good.substr(good.find("ended="))},
      {"a time out of form",
       std::regex_replace(good, std::regex("ended=[^\t]*"), "ended=yesterday")},
      {"a release that is no number",
       std::regex_replace(good, std::regex("release=3"), "release=three")},
      {"no computer", good.substr(good.find('\t') + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StatusRecord record;
    EXPECT_FALSE(ParseStatusRecord(c.text, record));
  }
}

TEST(StatusRecord, ResultFollowsWhatTheRunDid) {
  const struct {
    bool plan, rolledBack, offline;
    int exitCode;
    uint64_t changes;
    const char* result;
  } cases[] = {
      {false, false, false, 0, 0, "ok"},     {false, false, false, 0, 4, "changed"},
      {false, false, false, 2, 4, "failed"}, {false, true, false, 2, 4, "rolled back"},
      {false, false, true, 2, 0, "offline"}, {true, false, false, 3, 4, "planned"},
      {false, false, false, 1, 0, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(RunResultText(c.plan, c.rolledBack, c.offline, c.exitCode, c.changes), c.result);
  }
  EXPECT_EQ(StatusRecordName("PC01", "C:\\Acme\\update.ini"), "PC01.update.ini.status");
}

// Fifty workstations: every seventh failed (some rolled back), every fifth of the others has not
// run for ten days, a few were offline, and they run four releases or none.
std::vector<StatusRecord> Fleet() {
  std::vector<StatusRecord> fleet;
  for (int i = 1; i <= 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PC%02d", i);
    const uint64_t release = i % 10 == 0 ? 0 : 10 + i % 4;
    if (i % 7 == 0) {
      fleet.push_back(Record(name, i * kHour, release, i % 14 == 0 ? "rolled back" : "failed", 2,
                             "ERR " + std::to_string(i)));
    } else if (i % 5 == 0) {
      fleet.push_back(Record(name, 10 * kDay + i * kHour, release, "ok", 0));
    } else if (i % 11 == 0) {
      fleet.push_back(Record(name, kHour, release, "offline", 2));
    } else {
      fleet.push_back(Record(name, i * kHour / 10, release, i % 2 == 0 ? "changed" : "ok", 0));
    }
  }
  return fleet;
}

std::vector<std::string> Computers(const std::vector<StatusRecord>& records) {
  std::vector<std::string> names;
  for (const StatusRecord& record : records) names.push_back(record.Computer);
  return names;
}

TEST(FleetReport, FailuresFirstThenStaleOldestFirstThenTheRest) {
  const FleetReport report = BuildFleetReport(Fleet(), Now(), 7);
  // An offline start ended as a failure on the workstation: it is listed with the failures.
  EXPECT_EQ(Computers(report.Failed),
            (std::vector<std::string>{"PC07", "PC11", "PC14", "PC21", "PC22", "PC28", "PC33",
                                      "PC35", "PC42", "PC44", "PC49"}));
  EXPECT_EQ(Computers(report.Stale),
            (std::vector<std::string>{"PC50", "PC45", "PC40", "PC30", "PC25", "PC20", "PC15",
                                      "PC10", "PC05"}));
  EXPECT_EQ(report.Rest.size(), 30u);
  EXPECT_TRUE(std::is_sorted(
      report.Rest.begin(), report.Rest.end(),
      [](const StatusRecord& a, const StatusRecord& b) { return a.Computer < b.Computer; }));
  // The newest release first, the workstations without one last; every workstation counted once.
  const std::vector<std::pair<uint64_t, size_t>> releases = {
      {13, 12}, {12, 10}, {11, 13}, {10, 10}, {0, 5}};
  EXPECT_EQ(report.Releases, releases);
  // A longer stale period takes the ten-day-old runs back among the current ones.
  EXPECT_TRUE(BuildFleetReport(Fleet(), Now(), 30).Stale.empty());
}

TEST(FleetReport, StaleDaysAtTheirLimits) {
  const struct {
    int days;
    size_t stale;
  } cases[] = {
      // No day at all: every workstation whose run did not fail is stale, one of a minute ago too.
      {0, 39},
      {7, 9},
      // A count of days beyond the clock's start finds nothing stale (and overflows nothing).
      {99999999, 0},
      {INT32_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    const FleetReport report = BuildFleetReport(Fleet(), Now(), c.days);
    EXPECT_EQ(report.Stale.size(), c.stale);
    EXPECT_EQ(report.Failed.size(), 11u);
  }
}

// Three workstations on one release: one installed it, one failed while installing release 2,
// one refused release 2 (still being copied); PC04 holds two installations.
std::vector<StatusRecord> SmallFleet() {
  std::vector<StatusRecord> fleet = {
      Record("PC01", kHour, 2, "changed", 0),
      Record("PC02", kHour, 1, "failed", 2, "The file C:\\Acme\\app.exe is in use."),
      Record("PC03", kHour, 1, "failed", 2,
             "The release on the share is incomplete: \\\\srv\\acme\\one.dll differs from the "
             "published release."),
      Record("PC04", kHour, 1, "failed", 2, "The file C:\\Acme\\app.exe is in use."),
      Record("PC04", kHour, 2, "ok", 0),
  };
  fleet[0].Offered = fleet[1].Offered = fleet[2].Offered = fleet[4].Offered = 2;
  fleet[3].Folder = "C:\\Acme\\";
  fleet[4].Folder = "C:\\Users\\bob\\Acme\\";
  fleet[4].User = "bob";
  return fleet;
}

TEST(FleetReport, WorkstationsCountUnderTheReleaseTheyRunWithEveryFailureExplained) {
  const FleetReport report = BuildFleetReport(SmallFleet(), Now(), 7);
  const std::vector<std::pair<uint64_t, size_t>> releases = {{2, 2}, {1, 3}};
  EXPECT_EQ(report.Releases, releases);
  const std::vector<std::pair<std::string, size_t>> reasons = {
      {"The file C:\\Acme\\app.exe is in use.", 2},
      {"The release on the share is incomplete: \\\\srv\\acme\\one.dll differs from the published "
       "release.",
       1}};
  EXPECT_EQ(report.Reasons, reasons);
  EXPECT_TRUE(report.ShowFolders);
  const std::string text = FleetReportText(report);
  EXPECT_TRUE(std::regex_search(text, std::regex("\nPC02 +update\\.ini +1h 0m +1 \\(2 offered\\) +failed")))
      << text;
  // A computer's installations stand together, each with its folder and user.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\nPC04 +update\\.ini +C:\\\\Users\\\\bob\\\\Acme\\\\ +1h 0m +2 +ok +1\\.0\\.0 +bob\n")))
      << text;
  EXPECT_NE(text.find("\nFailures by reason:\n2 workstations: The file C:\\Acme\\app.exe is in use.\n"
                      "1 workstation: The release on the share is incomplete: "),
            std::string::npos)
      << text;
  const std::string page = FleetReportHtml(report);
  EXPECT_NE(page.find("<p id=\"made\">Made 2026-12-17 12:00 UTC</p>"), std::string::npos);
  EXPECT_NE(page.find("<input id=\"filter\""), std::string::npos);
  EXPECT_NE(page.find("<li>2 workstations: The file C:\\Acme\\app.exe is in use.</li>"),
            std::string::npos);
}

TEST(FleetReport, RecordsCannotWriteToTheTerminalOrBreakTheData) {
  std::vector<StatusRecord> fleet = SmallFleet();
  // A record that would clear the line above and write a line of its own over it.
  fleet.push_back(Record("PC05\x1b[1A\x1b[2K", 0, 2, "failed", 2, "gone\x1b]0;owned\x07\rPC01 ok"));
  const FleetReport report = BuildFleetReport(fleet, Now(), 7);
  const std::string text = FleetReportText(report);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_NE(text.find("PC05^[[1A^[[2K"), std::string::npos) << text;
  EXPECT_NE(text.find("gone^[]0;owned^G^MPC01 ok"), std::string::npos) << text;
  const std::string json = FleetReportJson(report);
  EXPECT_NE(json.find("\"computer\": \"PC05\\u001b[1A\\u001b[2K\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"made\": \"2026-12-17T12:00:00.0000000Z\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"error\": \"The file C:\\\\Acme\\\\app.exe is in use.\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"release\": 1, \"offered\": 2"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"release\": 2, \"workstations\": 3}"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"reason\": \"The file C:\\\\Acme\\\\app.exe is in use.\", \"workstations\": 2}"),
            std::string::npos)
      << json;
}

TEST(FleetReport, TextListsEveryWorkstationOnceWithAgeReleaseAndError) {
  const std::string text = FleetReportText(BuildFleetReport(Fleet(), Now(), 7));
  EXPECT_NE(text.find("50 workstations, 11 failed, 9 without a run for 7 days\n"),
            std::string::npos);
  const std::regex row("(?:^|\n)PC07 +update\\.ini +7h 0m +13 +failed +1\\.0\\.0 +alice +ERR 7\n");
  EXPECT_TRUE(std::regex_search(text, row)) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\nPC50 +update\\.ini +12d 2h +- +ok +1\\.0\\.0 +alice\n")))
      << text;
  EXPECT_NE(text.find("\nRelease 13: 12 workstations\n"), std::string::npos);
  EXPECT_NE(text.find("\nNo release: 5 workstations\n"), std::string::npos);
  // Failures come before the stale runs, those before the rest.
  EXPECT_LT(text.find("\nPC49 "), text.find("\nPC50 "));
  EXPECT_LT(text.find("\nPC05 "), text.find("\nPC01 "));
}

TEST(FleetReport, AgeIsShownInItsLargestUnits) {
  const struct {
    int64_t age;
    const char* text;
  } cases[] = {{0, "0m"},
               {kHour / 60 * 59, "59m"},
               {kHour + kHour / 2, "1h 30m"},
               {3 * kDay + 4 * kHour, "3d 4h"},
               {-kHour, "0m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AgeText(Now() - c.age, Now()), c.text);
  }
}

TEST(FleetReport, PageNeedsNothingFromOutsideAndEscapesWhatRecordsHold) {
  std::vector<StatusRecord> fleet = Fleet();
  fleet.push_back(Record("PC<script>", 0, 12, "failed", 2, "a & b \"quoted\" <b>"));
  const std::string page = FleetReportHtml(BuildFleetReport(fleet, Now(), 7));
  for (const char* outside : {"src=", "href=", "<link", "@import", "url("}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(page.find(outside), std::string::npos);
  }
  EXPECT_EQ(page.find("PC<script>"), std::string::npos);
  EXPECT_NE(page.find("<td>a &amp; b &quot;quoted&quot; &lt;b&gt;</td>"), std::string::npos);
  // One bar per release and one for the workstations without one.
  size_t bars = 0;
  for (size_t at = page.find("<rect "); at != std::string::npos; at = page.find("<rect ", at + 1))
    ++bars;
  EXPECT_EQ(bars, 5u);
}

TEST(FleetReport, FolderIsReadWithDamagedRecordsNamed) {
  testing::TempFolder folder;
  for (const StatusRecord& record : Fleet()) {
    ASSERT_EQ(
        platform::ReplaceWholeFile(folder.Path(StatusRecordName(record.Computer, record.Script)),
                                   StatusRecordText(record)),
        0u);
  }
  folder.Write("PC99.update.ini.status", "computer=PC99\tresult=");
  folder.Write("notes.txt", "not a record");
  FleetReport report;
  uint32_t error = 0;
  ASSERT_TRUE(ReadFleetReport(folder.Folder(), Now(), 7, report, error));
  EXPECT_EQ(report.Failed.size() + report.Stale.size() + report.Rest.size(), 50u);
  EXPECT_EQ(report.Unreadable, std::vector<std::string>{"PC99.update.ini.status"});
  // A folder that is not there is an error, not an empty fleet.
  EXPECT_FALSE(ReadFleetReport(folder.Path("missing"), Now(), 7, report, error));
  EXPECT_NE(error, 0u);
}

}  // namespace
}  // namespace kestrun
