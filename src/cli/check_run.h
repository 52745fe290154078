// The /check run: the script is checked instead of carried out.
#pragma once

#include <string>

namespace kestrun {

/// Checks the script named on the command line, prints one line per finding and the count, and
/// returns the exit code: 0 without errors, 2 with any, 1 without a script name.
int RunCheck(const std::string& scriptName);

}  // namespace kestrun
