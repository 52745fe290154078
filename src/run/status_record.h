// The status record of a workstation: one line of key=value fields that every run, plan and
// roll-back writes into the fleet's status folder, and its reading for the fleet report.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_context.h"

namespace kestrun {

/// What one run of one script on one computer left as its last word.
struct StatusRecord {
  std::string Computer;
  std::string User;
  std::string Script;    // the script's file name
  int64_t Started = 0;   // FILETIME, UTC
  int64_t Ended = 0;     // FILETIME, UTC
  std::string Version;   // of the Kestrun that ran
  uint64_t Release = 0;  // the release the workstation runs after the run; 0 for none
  std::string Result;    // ok, changed, failed, rolled back, offline, planned
  int ExitCode = 0;
  uint64_t Changes = 0;
  std::string Error;  // the run's first error line; empty when it had none
  uint64_t Offered = 0;  // the release the source folder offered, refused or not; 0 for none
  std::string Folder;    // the program folder: one installation of the computer
  std::string Journal;  // the name a refused journal was set aside under; empty for none
};

/// The file name of the record of `script` (a name or a path) on `computer`:
/// "PC01.update.ini.status"; with the program folder, that installation's own record
/// "PC01.update.ini.1a2b3c4d.status" (a digest of the folder's name).
std::string StatusRecordName(const std::string& computer, const std::string& script,
                             const std::string& folder = std::string());

/// The record as its one line (fields separated by tabs, each "key=value"), ended by a line end.
std::string StatusRecordText(const StatusRecord& record);

/// Reads a record StatusRecordText wrote; unknown fields are passed over. False when the
/// computer, the end time or the result is missing or a field is out of form.
bool ParseStatusRecord(const std::string& text, StatusRecord& record);

/// The result word of a run from what it did.
std::string RunResultText(bool plan, bool rolledBack, bool offline, int exitCode, uint64_t changes);

/// True when the record's run failed: it ended with exit code 1 or 2 (an offline start and a plan
/// that foresaw a failure included).
bool RunFailed(const StatusRecord& record);

/// The status folder of the run's script ([Options] StatusFolder with constants substituted, a
/// relative name in the program folder), with its trailing separator; empty for none.
std::string StatusFolderOf(RunContext& ctx);

/// Replaces the run's record in the script's status folder, when it names one. A folder that
/// cannot be written costs one warning line and nothing else.
void WriteStatusRecord(RunContext& ctx, int64_t started, int exitCode,
                       const std::string& firstError);

}  // namespace kestrun
