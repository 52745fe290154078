// The update run: options, self-check, includes, action sections, the database engine's
// close-down, and the start of the next program.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// Runs the update script named in the run record; the outcome is Success.
void RunUpdate(RunContext& ctx);

/// The command line that starts the underscore copy of the program with the script.
std::string RelaunchCommandLine(RunContext& ctx);

/// The command line that starts the Run program from the program folder.
std::string RunCommandLine(RunContext& ctx);

}  // namespace kestrun
