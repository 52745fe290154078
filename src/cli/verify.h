// The /verify run: every file of the published release in the source folder (a share or a web
// server) hashed against the manifest, and the release held against the publisher's keys and
// the release order as a run would hold it.
#pragma once

#include "run/command_line.h"

namespace kestrun {

/// Reads the script's source folder, judges its release as the run does and hashes each file the
/// manifest names, printing each difference with its file. Changes nothing. Returns the exit
/// code: 0 when every file matches and the run would take the release, 2 otherwise, 1 without a
/// script name.
int RunVerify(const CommandLine& line);

}  // namespace kestrun
