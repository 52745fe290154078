// Operations delayed to the next restart. The platform family decides the mechanism: the NT
// family queues them with MoveFileExA, the 9x family reads wininit.ini at start.
#include "actions/restart.h"
#include "base/machine.h"
#include "base/published.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/restart_queue.h"
#include "platform/system.h"
#include "platform/textfile.h"
#include "base/run_context.h"
#include "base/text_utils.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/textfile.h"

namespace kestrun {
namespace {

using platform::kNoTarget;
using platform::kRenameSection;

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

bool ReplacementQueued(const std::string& staged, const std::string& target) {
  for (const auto& [from, to] : platform::QueuedRestartMoves()) {
    if (EqualsNoCase(from, staged) && EqualsNoCase(to, target)) return true;
  }
  return false;
}

}  // namespace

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

uint32_t WithdrawRestart(RunContext& ctx, const std::string& target) {
  // Left in the queue, the older staged copy would replace the newer file at the restart, or a
  // deleted file would come back.
  if (!platform::IsNtFamily()) return 0;
  const std::string staged = StagedName(target);
  const auto moves = platform::QueuedRestartMovesOf(target);
  if (moves.empty()) return 0;
  Machine& machine = Installation(ctx);
  if (const uint32_t error = machine.CancelRestart(target); error != 0) return error;
  const bool stagedQueued = std::any_of(moves.begin(), moves.end(), [&](const auto& move) {
    return EqualsNoCase(move.first, staged) && !move.second.empty();
  });
  if (!stagedQueued || !machine.FindFile(staged)) return 0;
  const uint32_t error = machine.ChangeAttributes(staged, platform::kAttrArchive);
  return error != 0 ? error : machine.RemoveFile(staged);
}

}  // namespace kestrun
