// Private to the Linux backend: temporary files beside their target, the left-overs of killed
// runs, and files that take their name only once they are complete.
#pragma once

#include <functional>
#include <string>

namespace platform {

/// The folder part of a Linux path with its trailing "/"; empty for a bare name.
std::string PosixFolderPart(const std::string& path);

/// Removes from `folder` (a Linux path) the temporary files of processes that are gone.
void PosixRemoveStaleTemporaries(const std::string& folder);

/// PosixRemoveStaleTemporaries for `folder`, once per folder and process.
void PosixSweepTemporaries(const std::string& folder);

/// PosixSweepTemporaries for the folder part of `path`; returns the template (for mkostemp) of a
/// new temporary file beside `path`: the folder, "." and `namePrefix` when it is not empty, the
/// mark of this process and "XXXXXX".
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

}  // namespace platform
