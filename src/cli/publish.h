// The /publish run: the administrator's step that turns the source folder into a published
// release, by writing its manifest.
#pragma once

#include "run/command_line.h"

namespace kestrun {

/// Checks the release's own script in the source folder as /check does, hashes every file of the
/// source folder once and writes the manifest there (under a temporary name, renamed last); with
/// /sign:FILE writes its signature kestrun.manifest.sig just before it, without removes an old one.
/// Returns the exit code: 0 when published, 2 when refused or failed, 1 without a script name.
int RunPublish(const CommandLine& line);

}  // namespace kestrun
