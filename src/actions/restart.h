// Replacing and deleting files that are in use at the next restart of the operating system: the
// delayed operations of the NT family, the wininit.ini "Rename" entries of the 9x family.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_context.h"

namespace kestrun {

/// wininit.ini in the Windows folder as the windir constant names it: the 9x family's queue.
std::string WininitPath(RunContext& ctx);

/// The name under which a new copy waits beside the target: its folder, "_", its file name.
std::string StagedName(const std::string& target);

/// Schedules the deletion of the file at the next restart. 0, or the error code of the failed
/// call.
uint32_t ScheduleDeleteAtRestart(RunContext& ctx, const std::string& path);

/// Copies the source beside the target under StagedName (overwriting an earlier staged copy)
/// and schedules the deletion of the target, then the rename of the staged copy to the target.
/// 0, or the error code of the step that failed; a staged copy already made stays.
uint32_t ScheduleReplaceAtRestart(RunContext& ctx, const std::string& source,
                                  const std::string& target);

/// After the target was copied or deleted: takes what earlier runs queued for it at the restart
/// out of the queue, and the staged copy with it. 0, or the error code of the failed call.
uint32_t WithdrawRestart(RunContext& ctx, const std::string& target);

}  // namespace kestrun
