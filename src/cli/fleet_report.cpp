// The fleet report. The order is the administrator's: what failed needs attention first, then
// what has gone quiet, then everything that is well.
#include "cli/fleet_report.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>

#include "util/errors.h"
#include "platform/paths.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/release_io.h"
#include "release/manifest.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

// Times are counted in 100-nanosecond ticks: 10,000,000 per second times 60 gives 600,000,000 per
// minute, and a day is 864,000,000,000 ticks.
constexpr int64_t kTicksPerMinute = 600000000;
constexpr int64_t kTicksPerDay = kTicksPerMinute * 60 * 24;

std::string ErrorText(uint32_t code) {
  // Falls back to "error " followed by the code when CleanErrorText gives an empty text for it.
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// A computer's installations stay together, by script and program folder.
bool ByComputer(const StatusRecord& a, const StatusRecord& b) {
  // Orders by computer, then script, then folder, so one computer's rows sit together.
  if (a.Computer != b.Computer) return a.Computer < b.Computer;
  if (a.Script != b.Script) return a.Script < b.Script;
  return a.Folder < b.Folder;
}

// The release the workstation runs, and the one its source offered when that is another (a run
// that failed or was refused).
std::string ReleaseCell(const StatusRecord& record) {
  // A release of 12 offered 13 shows "12 (13 offered)"; an offer of 0 or equal to the release adds
  // nothing, and release 0 shows "-".
  std::string cell = record.Release == 0 ? "-" : std::to_string(record.Release);
  if (record.Offered != 0 && record.Offered != record.Release)
    cell += " (" + std::to_string(record.Offered) + " offered)";
  return cell;
}

// Why a failed run failed: its first error, else its result.
std::string Reason(const StatusRecord& record) {
  // Failures are counted by this text, so runs with the same first error share one line of the
  // summary.
  return record.Error.empty() ? record.Result : record.Error;
}

// The made time of the report: "2026-12-17 12:00 UTC".
std::string MadeText(int64_t now) {
  const std::string text = UtcTimeText(now);
  // Takes ten characters from the start as the date and five from index 11 as the time of day,
  // leaving out the character at index 10 and everything after the minutes.
  return text.substr(0, 10) + " " + text.substr(11, 5) + " UTC";
}

// The table's columns; the program folder only when a computer has more than one installation.
std::vector<std::string> Columns(const FleetReport& report) {
  std::vector<std::string> columns = {"Computer", "Script"};
  // The folder column is in every row or in none, decided once for the report by BuildFleetReport;
  // Cells must add its cells in this same order.
  if (report.ShowFolders) columns.push_back("Folder");
  for (const char* name : {"Last run", "Release", "Result", "Version", "User", "Error"})
    columns.push_back(name);
  return columns;
}

std::string WorkstationsText(size_t count) {
  return std::to_string(count) + (count == 1 ? " workstation" : " workstations");
}

std::string Headline(const FleetReport& report) {
  // Every record lands in exactly one of the three groups, so their sizes add up to the
  // workstations read.
  const size_t total = report.Failed.size() + report.Stale.size() + report.Rest.size();
  return "Fleet report of " + report.Folder + ": " + WorkstationsText(total) + ", " +
         std::to_string(report.Failed.size()) + " failed, " + std::to_string(report.Stale.size()) +
         " without a run for " + std::to_string(report.StaleDays) + " days";
}

std::string ReleaseLine(uint64_t release, size_t count) {
  // Release 0 stands for workstations without a release and is named "No release".
  return (release == 0 ? std::string("No release") : "Release " + std::to_string(release)) + ": " +
         WorkstationsText(count);
}

// Every row of the report in its order, each with the name of its group.
template <typename Visit>
void ForEachRow(const FleetReport& report, Visit visit) {
  // The group names double as the CSS classes of the page's rows and as the JSON "group" value.
  for (const StatusRecord& record : report.Failed) visit(record, "failed");
  for (const StatusRecord& record : report.Stale) visit(record, "stale");
  for (const StatusRecord& record : report.Rest) visit(record, "current");
}

std::string Json(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      // Eight bytes hold the six characters of the escape plus the terminator.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string Html(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    // Escapes the characters that could open a tag or an entity or end a double-quoted attribute.
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

constexpr char kPageStyle[] = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse}th,td{padding:.25em .75em;text-align:left;border-bottom:1px solid #ddd}
th{cursor:pointer;background:#eee;user-select:none}th:after{content:" \2195";color:#999}
tr.failed td{background:#fdd}tr.stale td{background:#ffe9b3}td.num{text-align:right}
svg text{font-size:13px;font-family:sans-serif}#filter{margin:.5em 0;padding:.25em;width:20em})";

// Shows only the rows that hold the text typed in the filter box, in any letter case.
constexpr char kFilterScript[] =
    R"(document.getElementById("filter").addEventListener("input", function () {
  var text = this.value.toLowerCase();
  document.querySelectorAll("#fleet tbody tr").forEach(function (row) {
    row.hidden = text !== "" && row.textContent.toLowerCase().indexOf(text) < 0;
  });
});)";

// Sorts the table by the column whose header was clicked; a second click reverses the order.
// Cells with a data-sort value compare by it as numbers.
constexpr char kSortScript[] =
    R"(document.querySelectorAll("#fleet th").forEach(function (th, column) {
  th.addEventListener("click", function () {
    var body = document.querySelector("#fleet tbody");
    var rising = th.getAttribute("data-order") !== "up";
    th.setAttribute("data-order", rising ? "up" : "down");
    var key = function (row) {
      var cell = row.cells[column];
      return cell.hasAttribute("data-sort") ? Number(cell.getAttribute("data-sort")) : cell.textContent;
    };
    Array.prototype.slice.call(body.rows).sort(function (a, b) {
      var x = key(a), y = key(b);
      var order = typeof x === "number" ? x - y : x.localeCompare(y);
      return rising ? order : -order;
    }).forEach(function (row) { body.appendChild(row); });
  });
});)";

std::string ReleaseBars(const FleetReport& report) {
  constexpr int kRow = 22, kLabel = 110, kWidth = 360;
  // Starts at 1 so the division below never divides by zero.
  size_t most = 1;
  for (const auto& [release, count] : report.Releases) most = std::max(most, count);
  // The height gives each release a 22-pixel row plus 4 pixels of margin; the width leaves 60
  // pixels after the longest bar for its count.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kLabel + kWidth + 60) + "\" height=\"" +
                    std::to_string(kRow * report.Releases.size() + 4) + "\">\n";
  int y = 2;
  for (const auto& [release, count] : report.Releases) {
    // Bars scale to the largest count: with a largest of 40, a count of 10 is 10*360/40 = 90
    // pixels; a count that rounds down to 0, such as 1 of 500, is still drawn 1 pixel wide.
    const size_t width = std::max<size_t>(1, count * kWidth / most);
    const std::string name = release == 0 ? "No release" : "Release " + std::to_string(release);
    // Appended piece by piece: g++ 12 at -O3 takes a literal added to a temporary for an
    // overlapping copy (-Wrestrict).
    const std::string top = std::to_string(y + 3), baseline = std::to_string(y + 15);
    svg.append("<text x=\"0\" y=\"").append(baseline).append("\">").append(name).append("</text>");
    svg.append("<rect x=\"").append(std::to_string(kLabel)).append("\" y=\"").append(top);
    svg.append("\" width=\"")
        .append(std::to_string(width))
        .append("\" height=\"16\" fill=\"#4a7ab5\"/>");
    svg.append("<text x=\"")
        .append(std::to_string(kLabel + width + 6))
        .append("\" y=\"")
        .append(baseline);
    svg.append("\">").append(std::to_string(count)).append("</text>\n");
    // Each release moves down one row; within it the bar starts 3 pixels below the row top and the
    // text baseline 15.
    y += kRow;
  }
  return svg + "</svg>\n";
}

}  // namespace

std::string AgeText(int64_t from, int64_t to) {
  // A `to` not after `from` gives an age of 0; otherwise whole minutes, rounded down.
  const int64_t minutes = to > from ? (to - from) / kTicksPerMinute : 0;
  // 1,500 minutes is 1 day and 25 % 24 = 1 hour, shown "1d 1h"; 90 minutes shows "1h 30m"; under
  // an hour only minutes are shown.
  const int64_t days = minutes / (60 * 24), hours = minutes / 60 % 24;
  if (days > 0) return std::to_string(days) + "d " + std::to_string(hours) + "h";
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes % 60) + "m";
  return std::to_string(minutes) + "m";
}

FleetReport BuildFleetReport(std::vector<StatusRecord> records, int64_t now, int staleDays) {
  FleetReport report;
  report.Now = now;
  report.StaleDays = staleDays;
  // These maps count records per release and per failure reason, and list each computer's distinct
  // folders, while the records are sorted into groups.
  std::map<uint64_t, size_t> releases;
  std::map<std::string, size_t> reasons;
  std::map<std::string, std::vector<std::string>> folders;  // of each computer
  // No day count reaches back before the clock's start: a count beyond it finds nothing stale.
  const int64_t staleBefore = staleDays > now / kTicksPerDay ? INT64_MIN : now - staleDays * kTicksPerDay;
  for (StatusRecord& record : records) {
    ++releases[record.Release];
    std::vector<std::string>& seen = folders[record.Computer];
    // A folder is counted once per computer; a second distinct folder on any computer turns the
    // folder column on for the whole report.
    if (std::find(seen.begin(), seen.end(), record.Folder) == seen.end()) seen.push_back(record.Folder);
    if (seen.size() > 1) report.ShowFolders = true;
    // A failed run goes to Failed whatever its age; only runs that did not fail can be stale.
    if (RunFailed(record)) {
      ++reasons[Reason(record)];
      // Records are moved out of the by-value vector, which is not used again after the loop.
      report.Failed.push_back(std::move(record));
    } else if (staleDays == 0 || record.Ended < staleBefore) {
      report.Stale.push_back(std::move(record));
    } else {
      report.Rest.push_back(std::move(record));
    }
  }
  std::sort(report.Failed.begin(), report.Failed.end(), ByComputer);
  // Stale rows run oldest end time first, ties ordered by computer, script and folder.
  std::stable_sort(report.Stale.begin(), report.Stale.end(),
                   [](const StatusRecord& a, const StatusRecord& b) {
                     return a.Ended != b.Ended ? a.Ended < b.Ended : ByComputer(a, b);
                   });
  std::sort(report.Rest.begin(), report.Rest.end(), ByComputer);
  // The newest release first; workstations without one last.
  for (auto it = releases.rbegin(); it != releases.rend(); ++it) {
    if (it->first != 0) report.Releases.emplace_back(it->first, it->second);
  }
  if (releases.count(0) != 0) report.Releases.emplace_back(0, releases[0]);
  report.Reasons.assign(reasons.begin(), reasons.end());
  // Most frequent reason first; the stable sort keeps reasons with equal counts in the map's
  // alphabetical order.
  std::stable_sort(report.Reasons.begin(), report.Reasons.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return report;
}

// One row of the table, as the columns say.
std::vector<std::string> Cells(const FleetReport& report, const StatusRecord& record) {
  std::vector<std::string> cells = {record.Computer, record.Script};
  if (report.ShowFolders) cells.push_back(record.Folder);
  // Iterates over copies so each cell can be moved into the row; the order matches the columns
  // after Folder.
  for (std::string cell : {AgeText(record.Ended, report.Now), ReleaseCell(record), record.Result,
                           record.Version, record.User, record.Error}) {
    cells.push_back(std::move(cell));
  }
  return cells;
}

std::string FleetReportText(const FleetReport& report) {
  // The header row is the first row, so widths always has one entry per column.
  std::vector<std::vector<std::string>> rows = {Columns(report)};
  // Every field read from a record is shown with its control characters escaped: a record
  // cannot move the cursor over another's line.
  ForEachRow(report, [&](const StatusRecord& record, const char*) {
    std::vector<std::string> cells = Cells(report, record);
    for (std::string& cell : cells) cell = ShownText(cell);
    rows.push_back(std::move(cells));
  });
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    // Widths are measured on the escaped text, which is what is printed.
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  // Warnings about unreadable records come before the headline so they are seen first.
  for (const std::string& name : report.Unreadable) {
    text += "WARNING: The status record " + ShownText(report.Folder + name) + " cannot be read.\n";
  }
  text += ShownText(Headline(report)) + "\n\n";
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Each cell but the last is padded to its column's width plus two spaces: a width of 8 and a
      // cell "pc1" give 7 spaces after it. Trailing spaces of a row are then trimmed.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  text += "\n";
  for (const auto& [release, count] : report.Releases) text += ReleaseLine(release, count) + "\n";
  if (!report.Reasons.empty()) text += "\nFailures by reason:\n";
  for (const auto& [reason, count] : report.Reasons)
    text += WorkstationsText(count) + ": " + ShownText(reason) + "\n";
  return text;
}

std::string FleetReportHtml(const FleetReport& report) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestrun fleet "
      "report</title>\n";
  page += "<style>\n" + std::string(kPageStyle) + "\n</style>\n</head>\n<body>\n";
  page += "<h1>Kestrun fleet report</h1>\n<p id=\"headline\">" + Html(Headline(report)) + "</p>\n";
  // The ages are counted to this time, also when the page is read days later.
  page += "<p id=\"made\">Made " + MadeText(report.Now) + "</p>\n";
  for (const std::string& name : report.Unreadable) {
    page += "<p class=\"warning\">The status record " + Html(report.Folder + name) +
            " cannot be read.</p>\n";
  }
  page += "<input id=\"filter\" type=\"search\" placeholder=\"Filter\" aria-label=\"Filter\">\n";
  page += "<table id=\"fleet\">\n<thead><tr>";
  // Column names are fixed text and need no escaping.
  for (const std::string& column : Columns(report)) page += "<th>" + column + "</th>";
  page += "</tr></thead>\n<tbody>\n";
  ForEachRow(report, [&](const StatusRecord& record, const char* group) {
    // The age in whole seconds (10,000,000 ticks each), the sort key of the Last run cell, so
    // sorting compares numbers instead of texts such as "1d 1h".
    const int64_t age = report.Now > record.Ended ? (report.Now - record.Ended) / 10000000 : 0;
    const std::vector<std::string> cells = Cells(report, record);
    // Last run sits after Computer, Script and, when shown, Folder, so at index 2 or 3; Release
    // follows it.
    const size_t ageColumn = report.ShowFolders ? 3 : 2;
    page += "<tr class=\"" + std::string(group) + "\">";
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i == ageColumn) {
        page += "<td class=\"num\" data-sort=\"" + std::to_string(age) + "\">";
      } else if (i == ageColumn + 1) {
        // Release sorts by its number, not by a cell text such as "12 (13 offered)".
        page += "<td class=\"num\" data-sort=\"" + std::to_string(record.Release) + "\">";
      } else {
        page += "<td>";
      }
      page += Html(cells[i]) + "</td>";
    }
    page += "</tr>\n";
  });
  page +=
      "</tbody>\n</table>\n<h2>Releases</h2>\n" + ReleaseBars(report) + "<ul id=\"releases\">\n";
  for (const auto& [release, count] : report.Releases)
    page += "<li>" + ReleaseLine(release, count) + "</li>\n";
  page += "</ul>\n";
  if (!report.Reasons.empty()) page += "<h2>Failures by reason</h2>\n<ul id=\"reasons\">\n";
  for (const auto& [reason, count] : report.Reasons)
    page += "<li>" + WorkstationsText(count) + ": " + Html(reason) + "</li>\n";
  if (!report.Reasons.empty()) page += "</ul>\n";
  // The scripts come last so the table and filter box they look up already exist when they run.
  page.append("<script>\n").append(kSortScript).append("\n").append(kFilterScript);
  page.append("\n</script>\n</body>\n</html>\n");
  return page;
}

std::string FleetReportJson(const FleetReport& report) {
  std::string json = "{\"made\": " + Json(UtcTimeText(report.Now)) +
                     ", \"folder\": " + Json(report.Folder) +
                     ", \"staleDays\": " + std::to_string(report.StaleDays) + ",\n\"workstations\": [";
  // The separator starts as a line break and becomes ",\n" after the first row, so no comma
  // precedes the first entry or follows the last.
  const char* separator = "\n";
  ForEachRow(report, [&](const StatusRecord& record, const char* group) {
    // Age in seconds as on the page; the start and end times are also given in full.
    const int64_t age = report.Now > record.Ended ? (report.Now - record.Ended) / 10000000 : 0;
    json += separator;
    separator = ",\n";
    json += "{\"computer\": " + Json(record.Computer) + ", \"user\": " + Json(record.User) +
            ", \"script\": " + Json(record.Script) + ", \"folder\": " + Json(record.Folder) +
            ", \"group\": " + Json(group) + ", \"started\": " + Json(UtcTimeText(record.Started)) +
            ", \"ended\": " + Json(UtcTimeText(record.Ended)) +
            ", \"ageSeconds\": " + std::to_string(age) + ", \"version\": " + Json(record.Version) +
            ", \"release\": " + std::to_string(record.Release) +
            ", \"offered\": " + std::to_string(record.Offered) + ", \"result\": " + Json(record.Result) +
            ", \"exit\": " + std::to_string(record.ExitCode) +
            ", \"changes\": " + std::to_string(record.Changes) + ", \"error\": " + Json(record.Error) +
            "}";
  });
  json += "],\n\"releases\": [";
  separator = "";
  for (const auto& [release, count] : report.Releases) {
    json += separator;
    separator = ", ";
    json += "{\"release\": " + std::to_string(release) + ", \"workstations\": " + std::to_string(count) + "}";
  }
  json += "],\n\"failures\": [";
  separator = "";
  for (const auto& [reason, count] : report.Reasons) {
    json += separator;
    separator = ", ";
    json += "{\"reason\": " + Json(reason) + ", \"workstations\": " + std::to_string(count) + "}";
  }
  json += "],\n\"unreadable\": [";
  separator = "";
  for (const std::string& name : report.Unreadable) {
    json += separator;
    separator = ", ";
    json += Json(name);
  }
  return json + "]}\n";
}

bool ReadFleetReport(const std::string& folder, int64_t now, int staleDays, FleetReport& report,
                     uint32_t& error) {
  std::string base = folder;
  if (!platform::EndsWithSeparator(base)) base += platform::kPathSeparator;
  std::vector<StatusRecord> records;
  std::vector<std::string> unreadable;
  platform::DirSearch search(base + "*.status");
  // A folder without any .status file is not an error: the report is then built from no records.
  if (search.Status() != 0 && search.Status() != util::kErrorFileNotFound) {
    error = search.Status();
    return false;
  }
  for (; search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    // Folders whose names match the pattern are skipped.
    if ((found.attributes & platform::kAttrDirectory) != 0) continue;
    std::string text;
    StatusRecord record;
    // A record that vanished between the listing and the read was being replaced: its
    // successor is read instead.
    uint32_t code = platform::ReadWholeFile(base + found.name, text);
    // One retry only; a second failure, like text that does not parse, puts the file's name on the
    // unreadable list and the reading goes on.
    if (code != 0) code = platform::ReadWholeFile(base + found.name, text);
    if (code == 0 && ParseStatusRecord(text, record)) {
      records.push_back(std::move(record));
    } else {
      unreadable.push_back(found.name);
    }
  }
  report = BuildFleetReport(std::move(records), now, staleDays);
  // Folder is set after building, with its separator, so the warnings can put it before the record
  // names.
  report.Folder = base;
  report.Unreadable = std::move(unreadable);
  return true;
}

int RunFleetReport(const CommandLine& line) {
  // Seven days unless /stale gives another count.
  int staleDays = 7;
  const std::string stale = line.Value(Switch::Stale);
  if (!stale.empty()) {
    const auto [end, bad] = std::from_chars(stale.data(), stale.data() + stale.size(), staleDays);
    // from_chars accepts a leading minus, so a negative count is rejected here; "7x" is rejected
    // because parsing stops before the end, and a value beyond int fails with a range error.
    if (bad != std::errc() || end != stale.data() + stale.size() || staleDays < 0) {
      Write("The switch /stale needs a number of days: /stale:" + stale + ".\n\n" + UsageText());
      Flush();
      return kExitCommandLine;
    }
  }
  const std::string folder = line.Value(Switch::Report);
  FleetReport report;
  uint32_t error = 0;
  if (!ReadFleetReport(folder, platform::UtcNow(), staleDays, report, error)) {
    Write("=> The status folder " + folder + " cannot be read: " + ErrorText(error) + ".\n");
    Flush();
    return kExitFailure;
  }
  // The text report is printed before the files are written, so it appears even when writing the
  // page or the data file fails.
  Write(FleetReportText(report));
  const std::string page = line.Value(Switch::Html);
  if (!page.empty()) {
    if (const uint32_t code = platform::ReplaceWholeFile(page, FleetReportHtml(report));
        code != 0) {
      Write("=> The page " + page + " cannot be written: " + ErrorText(code) + ".\n");
      Flush();
      return kExitFailure;
    }
    Write("=> The page " + page + " was written.\n");
  }
  const std::string data = line.Value(Switch::Json);
  if (!data.empty()) {
    if (const uint32_t code = platform::ReplaceWholeFile(data, FleetReportJson(report)); code != 0) {
      Write("=> The file " + data + " cannot be written: " + ErrorText(code) + ".\n");
      Flush();
      return kExitFailure;
    }
    Write("=> The file " + data + " was written.\n");
  }
  Flush();
  // Any failed workstation makes the exit code a failure, even when every file was written.
  return report.Failed.empty() ? kExitDone : kExitFailure;
}

}  // namespace kestrun
