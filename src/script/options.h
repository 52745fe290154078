// The [Options] section of the update script and the settings file it names.
#pragma once

#include <cstdint>
#include <string>

namespace kestrun {

/// Reads Settings (and loads its constants), WinHeader, SourcePath (and srcdir), Language,
/// Pause and SelfPause of the script at `scriptPath` into the run record.
void ReadOptions(const std::string& scriptPath);

/// LockWait of the script's [Options]: how many seconds a run waits for another run in the same
/// folder; 300 when it is missing or not a number, 0 for a negative number.
int64_t ReadLockWait(const std::string& scriptPath);

/// Reads one key of the script's [Options] section.
std::string ReadOption(const std::string& scriptPath, const std::string& key);

}  // namespace kestrun
