// What publishing a release needs of the system beyond the file search and the hash: a small
// file read whole, a file replaced in one step, and the clock in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// The largest release file (a manifest, its signature) a run takes, from a share as from a web
/// server: a larger one is a damaged release, never read into memory.
inline constexpr uint64_t kLargestReleaseFile = uint64_t{64} << 20;

/// Reads the whole file at `path`. 0, or the Windows error code.
uint32_t ReadWholeFile(const std::string& path, std::string& content);

/// Reads the whole file at `path` when it holds at most `largest` bytes, without reading further
/// into a larger one. 0, util::kErrorFileTooLarge for a larger file, or the Windows error code.
uint32_t ReadWholeFile(const std::string& path, std::string& content, uint64_t largest);

/// Writes `content` to a hidden temporary file beside `path`, makes sure the disk has it, and
/// renames it over `path` in one step: a reader finds the old file or the complete new one,
/// never a part. 0, or the Windows error code (the temporary file is then removed).
uint32_t ReplaceWholeFile(const std::string& path, const std::string& content);

/// The current time as a FILETIME (100-ns intervals since 1601-01-01), UTC.
int64_t UtcNow();

}  // namespace platform
