// Operations delayed to the next restart. The platform family decides the mechanism: the NT
// family queues them with MoveFileExA, the 9x family reads wininit.ini at start.
#include "actions/restart.h"
#include "base/machine.h"
#include "base/published.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/textfile.h"
#include "platform/system.h"
#include "base/run_context.h"
#include "platform/text_utils.h"

namespace kestrun {
namespace {

constexpr char kRenameSection[] = "Rename";
// The target of a pending rename that deletes its source.
constexpr char kNoTarget[] = "NUL";

// wininit.ini in the Windows folder as the windir constant names it.
std::string WininitPath(RunContext& ctx) {
  std::string folder;
  bool found = false;
  for (const TConst& entry : ctx.ConstTable) {
    if (EqualsNoCase(entry.Name, "windir")) {
      folder = entry.Value;
      found = true;
      break;
    }
  }
  if (!found) folder = platform::WindowsFolder();
  if (!platform::EndsWithSeparator(folder)) folder += platform::kPathSeparator;
  return folder + "wininit.ini";
}

// The 9x family reads every line of the [Rename] section in order, several NUL= lines among
// them, so entries are added as text: the profile functions would keep one NUL key only. Names
// are written in their short form, which is what the 9x start-up understands. A rename entry
// that is there already is not added again (with its deletion), since a second deletion of the
// target would remove the copy the first rename put in place.
uint32_t AppendRenameEntries(RunContext& ctx, const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string path = WininitPath(ctx);
  uint32_t error = 0;
  const std::unique_ptr<TextTarget> file = Installation(ctx).OpenText(path, error);
  if (file == nullptr) return error;
  std::string lastSection;
  bool empty = true;
  std::vector<std::string> lines;
  for (std::string line; file->ReadLine(line);) {
    empty = false;
    const std::string trimmed = TrimControl(line);
    if (!trimmed.empty() && trimmed.front() == '[') lastSection = trimmed;
    lines.push_back(trimmed);
  }
  if (entries.size() > 1) {
    const std::string rename = entries.back().first + "=" + entries.back().second;
    for (const std::string& line : lines) {
      if (EqualsNoCase(line, rename)) return 0;
    }
  }
  std::string text;
  if (!empty) text += "\r\n";
  if (!EqualsNoCase(lastSection, std::string("[") + kRenameSection + "]")) {
    text += std::string("[") + kRenameSection + "]\r\n";
  }
  for (const auto& [key, value] : entries) text += key + "=" + value + "\r\n";
  file->Append(text);
  file->Close();
  return 0;
}

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingOperations[] = "PendingFileRenameOperations";

// The strings of the NT family's queue of operations at the next restart, from and to names
// taking turns (a deletion's to name is empty), as the system stores them; false when the queue
// cannot be read. `key` stays open for the caller, with `access`.
bool ReadQueue(platform::RegKey& key, uint32_t access, uint32_t& type, std::vector<std::string>& strings) {
  if (platform::RegOpen(platform::RegRoot::LocalMachine, kSessionManager, access, key) != 0) return false;
  std::string data;
  if (platform::RegQueryWhole(key, kPendingOperations, type, data) != 0) return false;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\0') continue;
    strings.push_back(data.substr(start, i - start));
    start = i + 1;
  }
  // The list ends with an empty string after its last operation.
  if (strings.size() % 2 == 1 && strings.back().empty()) strings.pop_back();
  return true;
}

// A queued name with its "\??\" and "!" marks taken off.
std::string PlainName(std::string name) {
  if (!name.empty() && name[0] == '!') name.erase(0, 1);
  if (name.rfind("\\??\\", 0) == 0) name.erase(0, 4);
  return name;
}

// The queue as pairs of from and to names without their marks.
std::vector<std::pair<std::string, std::string>> QueuedRestartMoves() {
  std::vector<std::pair<std::string, std::string>> moves;
  platform::RegKey key = platform::kNoKey;
  uint32_t type = 0;
  std::vector<std::string> strings;
  const bool read = ReadQueue(key, platform::kKeyRead, type, strings);
  platform::RegClose(key);
  if (!read) return moves;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    moves.emplace_back(PlainName(strings[i]), PlainName(strings[i + 1]));
  }
  return moves;
}

bool ReplacementQueued(const std::string& staged, const std::string& target) {
  for (const auto& [from, to] : QueuedRestartMoves()) {
    if (EqualsNoCase(from, staged) && EqualsNoCase(to, target)) return true;
  }
  return false;
}

}  // namespace

uint32_t UnqueueRestartMove(const std::string& from, const std::string& to) {
  platform::RegKey key = platform::kNoKey;
  uint32_t type = 0;
  std::vector<std::string> strings;
  if (!ReadQueue(key, platform::kKeyWriteAccess, type, strings)) {
    platform::RegClose(key);
    return 0;  // nothing queued
  }
  // The last entry for the pair goes: it is the one the run added.
  for (size_t i = strings.size() & ~size_t{1}; i >= 2; i -= 2) {
    if (EqualsNoCase(PlainName(strings[i - 2]), from) && EqualsNoCase(PlainName(strings[i - 1]), to)) {
      strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(i - 2),
                    strings.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  std::string data;
  for (const std::string& s : strings) data += s + '\0';
  data += '\0';
  const uint32_t code = strings.empty() ? platform::RegRemoveValue(key, kPendingOperations)
                                        : platform::RegSet(key, kPendingOperations, type, data);
  platform::RegClose(key);
  return code;
}

std::string StagedName(const std::string& target) {
  return platform::FolderPart(target) + "_" + platform::FileNamePart(target);
}

uint32_t ScheduleDeleteAtRestart(RunContext& ctx, const std::string& path) {
  if (platform::IsNtFamily()) return Installation(ctx).MoveAtRestart(path, std::nullopt);
  return AppendRenameEntries(ctx, {{kNoTarget, platform::ShortPathName(path)}});
}

uint32_t ScheduleReplaceAtRestart(RunContext& ctx, const std::string& source, const std::string& target) {
  const std::string staged = StagedName(target);
  uint32_t error = Installation(ctx).CopyFileOver(source, staged, PublishedHash(ctx, source));
  if (error != 0) return error;
  // The deletion is queued first, so that at the restart the old file is gone before the
  // staged copy takes its name.
  // A replacement already queued by an earlier run takes the fresh staged copy; queueing it
  // again would delete that copy at the restart once the first rename has put it in place.
  if (platform::IsNtFamily()) {
    if (ReplacementQueued(staged, target)) return 0;
    error = Installation(ctx).MoveAtRestart(target, std::nullopt);
    if (error != 0) return error;
    return Installation(ctx).MoveAtRestart(staged, target);
  }
  const std::string shortTarget = platform::ShortPathName(target);
  return AppendRenameEntries(ctx, 
      {{kNoTarget, shortTarget}, {shortTarget, platform::ShortPathName(staged)}});
}

}  // namespace kestrun
