// The status record of a workstation. A record is replaced whole (temporary name, then rename),
// so the fleet report reads either the last record or the one before it, never a part.
#include "run/status_record.h"

#include <charconv>
#include <string_view>

#include "release/manifest.h"
#include "platform/paths.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/log_io.h"
#include "platform/release_io.h"
#include "platform/system.h"
#include "run/command_line.h"
#include "run/self_update.h"
#include "script/constants.h"
#include "script/options.h"

namespace kestrun {
namespace {

// A value never holds the characters that end a field or the record.
std::string FieldValue(std::string_view value) {
  // Tabs separate fields, and CR or LF would end the record, so each of them becomes a space:
  // "a\tb" is written as "a b".
  std::string clean(value);
  for (char& c : clean) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return clean;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  // The whole text must be a number: "12x" stops early and fails the end check, and empty text is
  // refused as well. from_chars accepts no leading spaces or plus sign.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The release the program folder runs as its install record says, after the run wrote it: a run
// that failed or was refused leaves the release installed before it.
uint64_t InstalledRelease(const RunContext& ctx) {
  std::string text, why;
  Manifest record;
  // A missing or unparsable install record counts as release 0, which the record writes as an
  // empty value.
  if (platform::ReadWholeFile(ctx.ProgramFolder + kInstalledRecordName, text) != 0 ||
      !ParseManifest(text, record, why, ManifestKind::InstallRecord)) {
    return 0;
  }
  return record.Release;
}

}  // namespace

std::string StatusRecordName(const std::string& computer, const std::string& script,
                             const std::string& folder) {
  std::string name = computer + "." + platform::FileNamePart(script);
  if (!folder.empty()) {
    // Letter case aside, as Windows names folders; eight digits tell a computer's few apart.
    const std::string key = UpperAscii(folder);
    // Appended piece by piece: g++ 12 at -O3 takes a literal added to a temporary for an
    // overlapping copy (-Wrestrict).
    name += '.';
    // The folder is upper-cased first, so "C:\App\" and "c:\app\" give the same eight characters.
    name += platform::DigestText(platform::HashBytes(key.data(), key.size())).substr(0, 8);
  }
  return name + ".status";
}

std::string StatusRecordText(const StatusRecord& record) {
  // Computer comes first, with no leading tab. Every other field is added after it in this fixed
  // order, as a tab and then key=value.
  std::string line = "computer=" + FieldValue(record.Computer);
  const auto add = [&line](const char* key, std::string_view value) {
    line += '\t';
    line += key;
    line += '=';
    line += FieldValue(value);
  };
  add("user", record.User);
  add("script", record.Script);
  add("started", UtcTimeText(record.Started));
  add("ended", UtcTimeText(record.Ended));
  add("version", record.Version);
  // A zero release or offered number is written as an empty value, which the parser reads back as
  // 0.
  add("release", record.Release == 0 ? std::string() : std::to_string(record.Release));
  add("result", record.Result);
  add("exit", std::to_string(record.ExitCode));
  add("changes", std::to_string(record.Changes));
  add("error", record.Error);
  add("offered", record.Offered == 0 ? std::string() : std::to_string(record.Offered));
  add("folder", record.Folder);
  // The journal key is left out entirely when it is empty, unlike all the other keys.
  if (!record.Journal.empty()) add("journal", record.Journal);
  return line + "\n";
}

bool ParseStatusRecord(const std::string& text, StatusRecord& record) {
  // The record is reset first, so keys that are missing from the text keep their defaults.
  record = StatusRecord();
  std::string_view line(text);
  const size_t end = line.find_first_of("\r\n");
  // Only the first line counts. Anything after a CR or LF is ignored.
  if (end != std::string_view::npos) line = line.substr(0, end);
  bool ended = false;
  while (!line.empty()) {
    const size_t tab = line.find('\t');
    const std::string_view field = line.substr(0, tab);
    // Fields are split on tabs. Two tabs in a row give an empty field, which has no "=" and so
    // fails the parse.
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    const size_t mark = field.find('=');
    if (mark == std::string_view::npos) return false;
    const std::string_view key = field.substr(0, mark);
    // The value is everything after the first "=", so a value may itself contain "=".
    const std::string_view value = field.substr(mark + 1);
    bool good = true;
    if (key == "computer") {
      record.Computer = value;
    } else if (key == "user") {
      record.User = value;
    } else if (key == "script") {
      record.Script = value;
    } else if (key == "started") {
      good = ParseUtcTime(std::string(value), record.Started);
    } else if (key == "ended") {
      good = ended = ParseUtcTime(std::string(value), record.Ended);
    } else if (key == "version") {
      record.Version = value;
    } else if (key == "release") {
      good = value.empty() || ParseNumber(value, record.Release);
    } else if (key == "result") {
      record.Result = value;
    } else if (key == "exit") {
      good = ParseNumber(value, record.ExitCode);
    } else if (key == "changes") {
      good = ParseNumber(value, record.Changes);
    } else if (key == "error") {
      record.Error = value;
    } else if (key == "offered") {
      good = value.empty() || ParseNumber(value, record.Offered);
    } else if (key == "folder") {
      record.Folder = value;
    } else if (key == "journal") {
      // Unknown keys fall through with good still true, so they are ignored.
      record.Journal = value;
    }
    if (!good) return false;
  }
  // A record is accepted only with a parsed ended time, a computer and a result. Started, exit and
  // the other fields may be absent.
  return ended && !record.Computer.empty() && !record.Result.empty();
}

std::string RunResultText(bool plan, bool rolledBack, bool offline, int exitCode,
                          uint64_t changes) {
  // The checks run in this order, so a plan run reports "planned" even with a failing exit code,
  // and a rollback wins over offline.
  if (plan) return "planned";
  if (rolledBack) return "rolled back";
  if (offline) return "offline";
  if (exitCode != kExitDone) return "failed";
  // Example: kExitDone with 0 changes gives "ok", and with 2 changes gives "changed".
  return changes > 0 ? "changed" : "ok";
}

bool RunFailed(const StatusRecord& record) {
  // Only these two exit codes count as a failure. Any other code, kExitDone included, does not.
  return record.ExitCode == kExitCommandLine || record.ExitCode == kExitFailure;
}

std::string StatusFolderOf(RunContext& ctx) {
  // The result is empty when there is no script, no status-folder option, or an option that
  // expands to nothing. A relative folder is placed in the program folder, and a separator is
  // added so a file name can be appended.
  if (ctx.ScriptName.empty()) return std::string();
  const std::string text = ReadOption(ScriptPath(ctx), kStatusFolderOption);
  if (text.empty()) return text;
  std::string folder = ExpandConstants(ctx, text, false);
  if (folder.empty()) return folder;
  folder = InProgramFolder(ctx, folder);
  if (!platform::EndsWithSeparator(folder)) folder += platform::kPathSeparator;
  return folder;
}

void WriteStatusRecord(RunContext& ctx, int64_t started, int exitCode,
                       const std::string& firstError) {
  const std::string folder = StatusFolderOf(ctx);
  // Without a status folder, no record is written and no warning is shown.
  if (folder.empty()) return;
  StatusRecord record;
  record.Computer = ctx.ComputerName.empty() ? platform::ComputerName() : ctx.ComputerName;
  record.User = platform::UserName();
  record.Script = platform::FileNamePart(ctx.ScriptName);
  record.Started = started;
  record.Ended = platform::UtcNow();
  record.Version = KESTRUN_VERSION;
  // Release is what the install record says after the run. Offered is the published release the
  // run saw, or ctx.OfferedRelease when there is none.
  record.Release = InstalledRelease(ctx);
  record.Offered = ctx.Release != nullptr ? ctx.Release->Release : ctx.OfferedRelease;
  record.Folder = ctx.ProgramFolder;
  record.ExitCode = exitCode;
  record.Changes = ctx.Changes;
  record.Result =
      RunResultText(ctx.PlanMode, ctx.RolledBack.has_value(), ctx.Offline, exitCode, ctx.Changes);
  record.Error = firstError;
  record.Journal = ctx.SetAsideJournal;
  const std::string path =
      folder + StatusRecordName(record.Computer, ctx.ScriptName, ctx.ProgramFolder);
  const uint32_t error = platform::ReplaceWholeFile(path, StatusRecordText(record));
  if (error == 0) {
    // The record an earlier version kept under the computer's and script's name alone is this
    // installation's last word no longer.
    (void)platform::RemoveFile(folder + StatusRecordName(record.Computer, ctx.ScriptName));
    return;
  }
  // A write failure costs one warning line, which starts on a fresh line when the cursor is
  // mid-line.
  if (CursorColumn() > 1) EndLine();
  PrintLine("WARNING: The status folder " + folder +
            " cannot be written: " + platform::CleanErrorText(error) + ".");
}

}  // namespace kestrun
