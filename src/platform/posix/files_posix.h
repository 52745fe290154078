// Private to the Linux backend: how a file's status reads as Windows attributes and times, and
// the test hook that makes a file copy fail as a full disk would.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "file_stamp_standin.h"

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

/// RemoveStaleTemporaries for `folder`, once per folder and process.
void PosixSweepTemporaries(const std::string& folder);

/// RemoveStaleTemporaries for the folder part of `path`, once per folder and process; returns
/// the template (for mkostemp) of a new temporary file beside `path`: the folder, "." and
/// `namePrefix` when it is not empty, the mark of this process and "XXXXXX".
std::string PosixTemporaryBeside(const std::string& path, const std::string& namePrefix);

/// Writes a new version of `path` into a temporary file beside it (see PosixTemporaryBeside),
/// locked while `fill` writes it, then renames it over `path`: the old file stays whole until
/// the new one is complete. `fill` gets the file open for reading and writing and returns 0 or
/// an errno value. On failure the temporary file is removed and the errno value returned.
int PosixWriteBesideAndRename(const std::string& path, const std::string& namePrefix,
                              const std::function<int(int fd)>& fill);

/// What PosixWriteNewFile returns where the file is to be written another way.
inline constexpr int kPosixWriteOtherWay = -1;

/// Writes `path`, which is not there yet, as a file without a name in its folder, filled by
/// `fill` (open for reading and writing), and gives it its name once it is complete: a killed
/// run leaves nothing behind, and the folder gets one entry instead of a temporary one and a
/// rename. 0 or an errno value; kPosixWriteOtherWay where the file system has no files without
/// a name, or when `path` appeared meanwhile (`in`, the file `fill` reads, is then back at its
/// start).
int PosixWriteNewFile(const std::string& path, int in, const std::function<int(int fd)>& fill);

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
