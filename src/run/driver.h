// The frame of one run: banner, argument check, run record, built-in constants, the update run,
// the catch-all handler and the exit code.
#pragma once

#include <string>
#include <vector>

namespace kestrun {

/// Runs the program with its command-line arguments (argv[0] first); returns the exit code of
/// run/command_line.h.
int RunMain(const std::vector<std::string>& args);

/// Fills the table of built-in constants from the system and the registry; raises OsError when
/// a required registry value cannot be read.
void BuildBuiltinConstants();

}  // namespace kestrun
