// Private to the Linux backend: how a file's status reads as Windows attributes and times, and
// the test hook that makes a file copy fail as a full disk would.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/file_stamp_posix.h"

namespace platform {

/// The Windows attributes of a file with status `st` and the file name `name`: DIRECTORY for a
/// folder, else ARCHIVE; READONLY for a file its owner may not write; HIDDEN for a name that
/// begins with "." (not "." and ".." themselves).
uint32_t PosixAttributes(const struct stat& st, const std::string& name);

/// The last-write time of `st` as a Windows FILETIME.
int64_t PosixWriteTime(const struct stat& st);

/// RemoveStaleTemporaries for the folder part of `path`, once per folder and process; returns
/// the template (for mkostemp) of a new temporary file beside `path`: the folder, "." and
/// `namePrefix` when it is not empty, the mark of this process and "XXXXXX".
std::string PosixTemporaryBeside(const std::string& path, const std::string& namePrefix);

/// Before this process adds an entry to `folder` (a path ending in "/"): the folder's stamp when
/// its names are cached for look-ups, else a stamp that does not exist.
PosixFileStamp PosixFolderStampBeforeAdding(const std::string& folder);

/// After this process added `name` to `folder`: when the folder was unchanged since its names
/// were cached (`before` is its stamp then), the cache learns the name and stays valid.
void PosixFolderEntryAdded(const std::string& folder, const PosixFileStamp& before,
                           const std::string& name);

/// Test hook: from now on every file copy fails with the errno value `error` once `afterBytes`
/// bytes of data are written, as a disk that fills up would; a negative `afterBytes` switches the
/// fault off.
void PosixInjectCopyFault(int64_t afterBytes, int error);

}  // namespace platform
