// Operations delayed to the next restart. The platform family decides the mechanism: the NT
// family queues them with MoveFileExA, the 9x family reads wininit.ini at start.
#include "actions/restart.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "machine/machine.h"
#include "platform/paths.h"
#include "release/published.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "platform/files.h"
#include "platform/restart_queue.h"
#include "platform/system.h"
#include "source/source.h"

namespace kestrun {
namespace {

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

// The 9x start-up understands names in their short form only.
uint32_t ScheduleDeleteAtRestart(RunContext& ctx, const std::string& path) {
  if (platform::IsNtFamily()) return Installation(ctx).MoveAtRestart(path, std::nullopt);
  return Installation(ctx).QueueInWininit(WininitPath(ctx), {{platform::ShortPathName(path), ""}});
}

uint32_t ScheduleReplaceAtRestart(RunContext& ctx, const std::string& source,
                                  const std::string& target) {
  const std::string staged = StagedName(target);
  uint32_t error =
      Sources(ctx).CopyInto(Installation(ctx), source, staged, PublishedHash(ctx.Release.get(), ctx.SourcePath, source));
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
  return Installation(ctx).QueueInWininit(
      WininitPath(ctx), {{shortTarget, ""}, {platform::ShortPathName(staged), shortTarget}});
}

uint32_t WithdrawRestart(RunContext& ctx, const std::string& target) {
  // Left in the queue, the older staged copy would replace the newer file at the restart, or a
  // deleted file would come back.
  const std::string staged = StagedName(target);
  Machine& machine = Installation(ctx);
  const bool nt = platform::IsNtFamily();
  const std::string wininit = nt ? std::string() : WininitPath(ctx);
  const std::string queuedTarget = nt ? target : platform::ShortPathName(target);
  const std::string queuedStaged = nt ? staged : platform::ShortPathName(staged);
  const auto moves = nt ? platform::QueuedRestartMovesOf(target)
                        : platform::QueuedWininitMovesOf(wininit, queuedTarget);
  if (moves.empty()) return 0;
  const uint32_t cancelled =
      nt ? machine.CancelRestart(target) : machine.CancelInWininit(wininit, queuedTarget);
  if (cancelled != 0) return cancelled;
  const bool stagedQueued = std::any_of(moves.begin(), moves.end(), [&](const auto& move) {
    return EqualsNoCase(move.first, queuedStaged) && !move.second.empty();
  });
  if (!stagedQueued || !machine.FindFile(staged)) return 0;
  const uint32_t error = machine.ChangeAttributes(staged, platform::kAttrArchive);
  return error != 0 ? error : machine.RemoveFile(staged);
}

}  // namespace kestrun
