// The Directory action: creating a folder with every missing folder above it, removing an empty
// folder, and accepting only existing folders in the Update section.
#include "actions/dir_action.h"
#include "machine/machine.h"

#include "platform/paths.h"
#include "base/run_context.h"
#include "console/report.h"
#include "platform/files.h"
#include "script/constants.h"

namespace kestrun {
namespace {

constexpr char kNotSupportedMessage[] = "Capability not supported.";

// Creates the folder and its missing parents, outermost first. 0, or the error code of the
// creation that failed; folders made until then stay.
uint32_t MakeFolderTree(Machine& machine, std::string path) {
  if (platform::EndsWithSeparator(path)) path.pop_back();
  // A drive root, or a name too short to be anything else, is taken as present.
  const std::string parent = platform::FolderPart(path);
  if (path.size() < 3 || machine.FolderExists(path) || parent == path) return 0;
  const uint32_t error = MakeFolderTree(machine, parent);
  if (error != 0) return error;
  return machine.MakeFolder(path);
}

void ReportResult(RunContext& ctx, uint32_t error) {
  if (error == 0) {
    ReportOk(ctx);
    return;
  }
  ctx.LastErrorCode = static_cast<int32_t>(error);
  ReportFailure(ctx, error);
  ctx.Success = false;
}

}  // namespace

void DirAction(RunContext& ctx, const std::string& folder, ActionMode mode) {
  const std::string path = ExpandConstants(ctx, folder, true);
  Machine& machine = Installation(ctx);
  const bool exists = machine.FolderExists(path);
  if (exists != (mode == ActionMode::Delete)) return;
  ReportItem(ctx, Format(kItemLabel, path));
  if (mode == ActionMode::Update) {
    ReportFailure(ctx, kNotSupportedMessage);
    ctx.Success = false;
  } else if (mode == ActionMode::Delete) {
    // Only an empty folder goes; its files and subfolders are never deleted.
    ReportResult(ctx, machine.RemoveFolder(path));
  } else {
    ReportResult(ctx, MakeFolderTree(machine, path));
  }
}

void DirItem(RunContext& ctx, const ItemRef& item) { DirAction(ctx, item.Value, item.Mode); }

}  // namespace kestrun
