// The first install of a workstation (/install:FOLDER): Kestrun's own files are copied from the
// folder it was started from into FOLDER, and the run goes on there.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// Sets up `folder` (made with its parents) with the program, the script, its settings file and
/// its language file from the program folder, adds the shortcut `shortcut` when one is named, and
/// points the run record at `folder`, so that the run that follows is the one `folder`'s own
/// program would make. A folder that holds the program and the script already is only pointed
/// at; one that holds the program without the script is refused. False after a failure report
/// that names the path.
bool InstallInto(RunContext& ctx, const std::string& folder, const std::string& shortcut);

}  // namespace kestrun
