// Included scripts: fetched from the source folder, their constants loaded, their own includes
// and action sections run, depth first.
#pragma once

#include <string>

#include "base/run_context.h"
#include "engine/dispatcher.h"

namespace kestrun {

/// Processes Include1, Include2, … of the script at `scriptPath`; the outcome is Success. An
/// include cycle is reported as a failure.
void ProcessIncludes(RunContext& ctx, const std::string& scriptPath,
                     const ItemProcedures& procedures);

}  // namespace kestrun
