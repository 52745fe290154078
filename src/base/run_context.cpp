// The machine and the source of a run.
#include "base/run_context.h"

#include <stdexcept>

namespace kestrun {

Machine& Installation(RunContext& ctx) {
  // Every run and every test that changes something hands its machine down; reaching here
  // without one is a fault of the program, not of the installation.
  if (ctx.Installation != nullptr) return *ctx.Installation;
  if (ctx.Disk == nullptr) throw std::logic_error("The run has no machine.");
  return *ctx.Disk;
}

Source& Sources(RunContext& ctx) {
  if (ctx.Sources == nullptr) ctx.Sources = MakeRunSource(ctx.ProgramFolder);
  return *ctx.Sources;
}

}  // namespace kestrun
