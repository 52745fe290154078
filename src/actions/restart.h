// Replacing and deleting files that are in use at the next restart of the operating system: the
// delayed operations of the NT family, the wininit.ini "Rename" entries of the 9x family.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_context.h"

namespace kestrun {

/// Takes the last queued operation from `from` to `to` (empty: a deletion) out of the NT family's
/// queue again. 0, or the error code of the failed call; nothing queued is no error.
uint32_t UnqueueRestartMove(const std::string& from, const std::string& to);

/// The name under which a new copy waits beside the target: its folder, "_", its file name.
std::string StagedName(const std::string& target);

/// Schedules the deletion of the file at the next restart. 0, or the error code of the failed
/// call.
uint32_t ScheduleDeleteAtRestart(RunContext& ctx, const std::string& path);

/// Copies the source beside the target under StagedName (overwriting an earlier staged copy)
/// and schedules the deletion of the target, then the rename of the staged copy to the target.
/// 0, or the error code of the step that failed; a staged copy already made stays.
uint32_t ScheduleReplaceAtRestart(RunContext& ctx, const std::string& source, const std::string& target);

}  // namespace kestrun
