// The fleet report. The order is the administrator's: what failed needs attention first, then
// what has gone quiet, then everything that is well.
#include "cli/fleet_report.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "util/errors.h"
#include "platform/paths.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/release_io.h"

namespace kestrun {
namespace {

constexpr int64_t kTicksPerMinute = 600000000;
constexpr int64_t kTicksPerDay = kTicksPerMinute * 60 * 24;

std::string ErrorText(uint32_t code) {
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

bool ByComputer(const StatusRecord& a, const StatusRecord& b) {
  if (a.Computer != b.Computer) return a.Computer < b.Computer;
  return a.Script < b.Script;
}

std::string ReleaseCell(uint64_t release) { return release == 0 ? "-" : std::to_string(release); }

std::string WorkstationsText(size_t count) {
  return std::to_string(count) + (count == 1 ? " workstation" : " workstations");
}

std::string Headline(const FleetReport& report) {
  const size_t total = report.Failed.size() + report.Stale.size() + report.Rest.size();
  return "Fleet report of " + report.Folder + ": " + WorkstationsText(total) + ", " +
         std::to_string(report.Failed.size()) + " failed, " + std::to_string(report.Stale.size()) +
         " without a run for " + std::to_string(report.StaleDays) + " days";
}

std::string ReleaseLine(uint64_t release, size_t count) {
  return (release == 0 ? std::string("No release") : "Release " + std::to_string(release)) + ": " +
         WorkstationsText(count);
}

// Every row of the report in its order, each with the name of its group.
template <typename Visit>
void ForEachRow(const FleetReport& report, Visit visit) {
  for (const StatusRecord& record : report.Failed) visit(record, "failed");
  for (const StatusRecord& record : report.Stale) visit(record, "stale");
  for (const StatusRecord& record : report.Rest) visit(record, "current");
}

std::string Html(std::string_view text) {
  std::string escaped;
  for (char c : text) {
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
svg text{font-size:13px;font-family:sans-serif})";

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
  size_t most = 1;
  for (const auto& [release, count] : report.Releases) most = std::max(most, count);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kLabel + kWidth + 60) + "\" height=\"" +
                    std::to_string(kRow * report.Releases.size() + 4) + "\">\n";
  int y = 2;
  for (const auto& [release, count] : report.Releases) {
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
    y += kRow;
  }
  return svg + "</svg>\n";
}

}  // namespace

std::string AgeText(int64_t from, int64_t to) {
  const int64_t minutes = to > from ? (to - from) / kTicksPerMinute : 0;
  const int64_t days = minutes / (60 * 24), hours = minutes / 60 % 24;
  if (days > 0) return std::to_string(days) + "d " + std::to_string(hours) + "h";
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes % 60) + "m";
  return std::to_string(minutes) + "m";
}

FleetReport BuildFleetReport(std::vector<StatusRecord> records, int64_t now, int staleDays) {
  FleetReport report;
  report.Now = now;
  report.StaleDays = staleDays;
  std::map<uint64_t, size_t> releases;
  const int64_t staleBefore = now - staleDays * kTicksPerDay;
  for (StatusRecord& record : records) {
    ++releases[record.Release];
    if (RunFailed(record)) {
      report.Failed.push_back(std::move(record));
    } else if (record.Ended < staleBefore) {
      report.Stale.push_back(std::move(record));
    } else {
      report.Rest.push_back(std::move(record));
    }
  }
  std::sort(report.Failed.begin(), report.Failed.end(), ByComputer);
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
  return report;
}

std::string FleetReportText(const FleetReport& report) {
  std::vector<std::vector<std::string>> rows = {
      {"Computer", "Script", "Last run", "Release", "Result", "Error"}};
  ForEachRow(report, [&](const StatusRecord& record, const char*) {
    rows.push_back({record.Computer, record.Script, AgeText(record.Ended, report.Now),
                    ReleaseCell(record.Release), record.Result, record.Error});
  });
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const std::string& name : report.Unreadable) {
    text += "WARNING: The status record " + report.Folder + name + " cannot be read.\n";
  }
  text += Headline(report) + "\n\n";
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  text += "\n";
  for (const auto& [release, count] : report.Releases) text += ReleaseLine(release, count) + "\n";
  return text;
}

std::string FleetReportHtml(const FleetReport& report) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestrun fleet "
      "report</title>\n";
  page += "<style>\n" + std::string(kPageStyle) + "\n</style>\n</head>\n<body>\n";
  page += "<h1>Kestrun fleet report</h1>\n<p id=\"headline\">" + Html(Headline(report)) + "</p>\n";
  for (const std::string& name : report.Unreadable) {
    page += "<p class=\"warning\">The status record " + Html(report.Folder + name) +
            " cannot be read.</p>\n";
  }
  page +=
      "<table id=\"fleet\">\n<thead><tr><th>Computer</th><th>Script</th><th>Last "
      "run</th><th>Release</th>"
      "<th>Result</th><th>Error</th></tr></thead>\n<tbody>\n";
  ForEachRow(report, [&](const StatusRecord& record, const char* group) {
    const int64_t age = report.Now > record.Ended ? (report.Now - record.Ended) / 10000000 : 0;
    page += "<tr class=\"" + std::string(group) + "\"><td>" + Html(record.Computer) + "</td><td>" +
            Html(record.Script) + "</td><td class=\"num\" data-sort=\"" + std::to_string(age) +
            "\">" + AgeText(record.Ended, report.Now) + "</td><td class=\"num\" data-sort=\"" +
            std::to_string(record.Release) + "\">" + ReleaseCell(record.Release) + "</td><td>" +
            Html(record.Result) + "</td><td>" + Html(record.Error) + "</td></tr>\n";
  });
  page +=
      "</tbody>\n</table>\n<h2>Releases</h2>\n" + ReleaseBars(report) + "<ul id=\"releases\">\n";
  for (const auto& [release, count] : report.Releases)
    page += "<li>" + ReleaseLine(release, count) + "</li>\n";
  page.append("</ul>\n<script>\n").append(kSortScript).append("\n</script>\n</body>\n</html>\n");
  return page;
}

bool ReadFleetReport(const std::string& folder, int64_t now, int staleDays, FleetReport& report,
                     uint32_t& error) {
  std::string base = folder;
  if (!platform::EndsWithSeparator(base)) base += platform::kPathSeparator;
  std::vector<StatusRecord> records;
  std::vector<std::string> unreadable;
  platform::DirSearch search(base + "*.status");
  if (search.Status() != 0 && search.Status() != util::kErrorFileNotFound) {
    error = search.Status();
    return false;
  }
  for (; search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    if ((found.attributes & platform::kAttrDirectory) != 0) continue;
    std::string text;
    StatusRecord record;
    // A record that vanished between the listing and the read was being replaced: its
    // successor is read instead.
    uint32_t code = platform::ReadWholeFile(base + found.name, text);
    if (code != 0) code = platform::ReadWholeFile(base + found.name, text);
    if (code == 0 && ParseStatusRecord(text, record)) {
      records.push_back(std::move(record));
    } else {
      unreadable.push_back(found.name);
    }
  }
  report = BuildFleetReport(std::move(records), now, staleDays);
  report.Folder = base;
  report.Unreadable = std::move(unreadable);
  return true;
}

int RunFleetReport(const CommandLine& line) {
  int staleDays = 7;
  const std::string stale = line.Value(Switch::Stale);
  if (!stale.empty()) {
    const auto [end, bad] = std::from_chars(stale.data(), stale.data() + stale.size(), staleDays);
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
  Flush();
  return report.Failed.empty() ? kExitDone : kExitFailure;
}

}  // namespace kestrun
