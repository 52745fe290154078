// Operations delayed to the next restart. The platform family decides the mechanism: the NT
// family queues them with MoveFileExA, the 9x family reads wininit.ini at start.
#include "actions/restart.h"

#include <optional>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "base/run_context.h"
#include "base/text_utils.h"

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

uint32_t WriteRenameEntry(RunContext& ctx, const std::string& key, const std::string& value) {
  return platform::WriteProfileValue(WininitPath(ctx), kRenameSection, key, value);
}

}  // namespace

std::string StagedName(const std::string& target) {
  return platform::FolderPart(target) + "_" + platform::FileNamePart(target);
}

uint32_t ScheduleDeleteAtRestart(RunContext& ctx, const std::string& path) {
  if (platform::IsNtFamily()) return platform::MoveAtRestart(path, std::nullopt);
  return WriteRenameEntry(ctx, kNoTarget, path);
}

uint32_t ScheduleReplaceAtRestart(RunContext& ctx, const std::string& source, const std::string& target) {
  const std::string staged = StagedName(target);
  uint32_t error = platform::CopyFileOver(source, staged);
  if (error != 0) return error;
  // The deletion is queued first, so that at the restart the old file is gone before the
  // staged copy takes its name.
  if (platform::IsNtFamily()) {
    error = platform::MoveAtRestart(target, std::nullopt);
    if (error != 0) return error;
    return platform::MoveAtRestart(staged, target);
  }
  error = WriteRenameEntry(ctx, kNoTarget, target);
  if (error != 0) return error;
  return WriteRenameEntry(ctx, target, staged);
}

}  // namespace kestrun
