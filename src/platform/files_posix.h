// Private to the Linux backend: how a file's status reads as Windows attributes and times, and
// the test hook that makes a file copy fail as a full disk would.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform {

/// Seconds from 1601-01-01 (the start of FILETIME) to 1970-01-01 (the start of time_t).
inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

/// The folder part of a Linux path with its trailing "/"; empty for a bare name.
std::string PosixFolderPart(const std::string& path);

/// The Windows attributes of a file with status `st` and the file name `name`: DIRECTORY for a
/// folder, else ARCHIVE; READONLY for a file its owner may not write; HIDDEN for a name that
/// begins with "." (not "." and ".." themselves).
uint32_t PosixAttributes(const struct stat& st, const std::string& name);

/// The last-write time of `st` as a Windows FILETIME.
int64_t PosixWriteTime(const struct stat& st);

/// Test hook: from now on every file copy fails with the errno value `error` once `afterBytes`
/// bytes of data are written, as a disk that fills up would; a negative `afterBytes` switches the
/// fault off.
void PosixInjectCopyFault(int64_t afterBytes, int error);

}  // namespace platform
