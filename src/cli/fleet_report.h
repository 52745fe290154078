// The fleet report: every workstation's last run as its status record tells it, failures first,
// then the workstations that have not run for a while, then the rest, with a count per release;
// as text for the console and as one self-contained HTML page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run/command_line.h"
#include "run/status_record.h"

namespace kestrun {

/// The records of a status folder put in the report's order.
struct FleetReport {
  std::string Folder;
  int64_t Now = 0;  // FILETIME, UTC: the ages are counted to it
  int StaleDays = 7;
  std::vector<StatusRecord> Failed;  // by computer name
  std::vector<StatusRecord> Stale;   // the oldest first
  std::vector<StatusRecord> Rest;    // by computer name
  std::vector<std::pair<uint64_t, size_t>>
      Releases;  // release run (0: none) and its workstations, newest first
  std::vector<std::pair<std::string, size_t>>
      Reasons;                          // why the failed ones failed, the most frequent first
  std::vector<std::string> Unreadable;  // files of the folder that hold no record
  bool ShowFolders = false;             // a computer has more than one installation
};

/// Sorts `records` into a report. A last run that ended more than `staleDays` days before `now`
/// is stale; with 0 days every workstation whose run did not fail is.
FleetReport BuildFleetReport(std::vector<StatusRecord> records, int64_t now, int staleDays);

/// "3d 4h", "5h 12m", "12m" from `from` to `to` (FILETIMEs); "0m" for a time to come.
std::string AgeText(int64_t from, int64_t to);

/// The report as console text, each line ended by "\n".
std::string FleetReportText(const FleetReport& report);

/// The report as one HTML page that needs nothing from outside.
std::string FleetReportHtml(const FleetReport& report);

/// The report's data as one JSON object, for monitoring tools.
std::string FleetReportJson(const FleetReport& report);

/// Reads every "*.status" file of `folder` into a report. False with the system's error code when
/// the folder cannot be read.
bool ReadFleetReport(const std::string& folder, int64_t now, int staleDays, FleetReport& report,
                     uint32_t& error);

/// `kestrun /report:FOLDER [/stale:DAYS] [/html:FILE] [/json:FILE]`: prints the report (and
/// writes the page and the data);
/// 0 when no workstation's last run failed, 2 when one did or the report cannot be made.
int RunFleetReport(const CommandLine& line);

}  // namespace kestrun
