// Private to the Linux backend: reading a whole file with its stamp, and replacing a file's
// contents in one step so that a reader sees either the old file or the new one.
#pragma once

#include <cstdint>
#include <string>

#include "file_stamp_posix.h"

namespace platform {

/// Reads the whole file; 0 and its contents and stamp, or the Windows error code.
uint32_t PosixReadWholeFile(const std::string& path, std::string& content, PosixFileStamp& stamp);

/// Writes `content` to a temporary file in the folder of `path`, gives it the permission bits
/// `mode` and renames it over `path`. With `sync` the data reaches the disk before the rename.
/// Returns 0 or the Windows error code; `stamp` receives the new file's stamp.
uint32_t PosixReplaceFile(const std::string& path, const std::string& content, unsigned mode,
                          bool sync, PosixFileStamp* stamp = nullptr);

}  // namespace platform
