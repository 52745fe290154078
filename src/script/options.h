// The [Options] section of the update script and the settings file it names.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// Reads Settings (and loads its constants), WinHeader, SourcePath (and srcdir), Language,
/// Pause and SelfPause of the script at `scriptPath` into the run record.
void ReadOptions(RunContext& ctx, const std::string& scriptPath);

/// Reads one key of the script's [Options] section.
std::string ReadOption(const std::string& scriptPath, const std::string& key);

}  // namespace kestrun
