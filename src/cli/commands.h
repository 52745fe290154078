// The program's command line as a whole: the one-shot commands an administrator gives (help,
// version, keys, check, publish, store, report) and, for anything else, the update run.
#pragma once

#include <string>
#include <vector>

namespace kestrun {

/// Runs the program with its command-line arguments (argv[0] first); returns the exit code of
/// run/command_line.h.
int RunMain(const std::vector<std::string>& args);

}  // namespace kestrun
