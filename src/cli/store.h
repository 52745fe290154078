// The release store's commands: add a release, roll it out to a ring of a channel, withdraw it,
// say who gets what, list, prune and sign the channels again.
#pragma once

#include "run/command_line.h"

namespace kestrun {

/// Runs the /store command the command line gives (/add, /rollout, /withdraw, /who, /prune,
/// /renew, or the listing). Every write that publishes is one rename: a command that fails or
/// is killed leaves the store as it was or as it is after. Returns the exit code: 0 when done,
/// 2 when refused or failed (nothing was changed).
int RunStore(const CommandLine& line);

}  // namespace kestrun
