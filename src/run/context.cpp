// The run record of the process.
#include "run/context.h"

namespace kestrun {
namespace {
RunContext gContext;
}

RunContext& Ctx() { return gContext; }

void ResetContext() { gContext = RunContext{}; }

}  // namespace kestrun
