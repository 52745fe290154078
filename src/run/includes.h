// Included scripts: fetched from the source folder, their constants loaded, their own includes
// and action sections run, depth first.
#pragma once

#include <string>

#include "base/run_context.h"
#include "engine/dispatcher.h"

namespace kestrun {

/// The file the run reads for the script or include `installed` once it was brought up to date:
/// the file itself, or where a plan copies it, a private copy of its source checked against the
/// published release. Empty, with Success cleared after reporting the difference, when the
/// source's bytes are not the published ones.
std::string ReadableScript(RunContext& ctx, const std::string& installed);

/// Processes Include1, Include2, … of the script at `scriptPath`; the outcome is Success. An
/// include cycle is reported as a failure.
void ProcessIncludes(RunContext& ctx, const std::string& scriptPath,
                     const ItemProcedures& procedures);

}  // namespace kestrun
