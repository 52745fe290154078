// The frame of one run: banner, argument check, run record, built-in constants, the update run,
// the catch-all handler and the exit code.
#pragma once

#include <string>
#include <vector>

#include "base/run_context.h"
#include "run/command_line.h"

namespace kestrun {

/// Runs the update the command line asks for (a command line with an error is a run that failed
/// at once); returns the exit code of run/command_line.h.
int RunUpdate(const CommandLine& line);

/// Fills the table of built-in constants from the system and the registry; raises OsError when
/// a required registry value cannot be read.
void BuildBuiltinConstants(RunContext& ctx);

}  // namespace kestrun
