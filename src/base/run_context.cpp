// The run record's members that need the whole of what it points at, and the helpers that reach
// through it to the machine, the plan and the source.
#include "base/run_context.h"

#include <stdexcept>

#include "base/bde_engine.h"
#include "machine/machine.h"
#include "machine/plan_view.h"
#include "platform/paths.h"
#include "release/manifest.h"
#include "source/source.h"

namespace kestrun {

RunContext::RunContext() = default;
RunContext::~RunContext() = default;
RunContext::RunContext(RunContext&&) noexcept = default;
RunContext& RunContext::operator=(RunContext&&) noexcept = default;

Machine& Installation(RunContext& ctx) {
  // Every run and every test that changes something hands its machine down; reaching here
  // without one is a fault of the program, not of the installation.
  if (ctx.Installation != nullptr) return *ctx.Installation;
  if (ctx.Disk == nullptr) throw std::logic_error("The run has no machine.");
  return *ctx.Disk;
}

std::string InProgramFolder(const RunContext& ctx, const std::string& path) {
  return platform::IsAbsolutePath(path) ? path : ctx.ProgramFolder + path;
}

std::string ContentPath(const RunContext& ctx, const std::string& path) {
  return ctx.Plan != nullptr ? ctx.Plan->ContentPath(path) : path;
}

std::optional<bool> PlannedPresence(const RunContext& ctx, const std::string& object) {
  return ctx.Plan != nullptr ? ctx.Plan->PlannedPresence(object) : std::nullopt;
}

void TakeChanges(RunContext& ctx) { ctx.Changes += Installation(ctx).TakeChangeCount(); }

Source& Sources(RunContext& ctx) {
  if (ctx.Sources == nullptr) ctx.Sources = MakeRunSource(ctx.ProgramFolder);
  return *ctx.Sources;
}

}  // namespace kestrun
