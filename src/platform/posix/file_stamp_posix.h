// Private to the Linux backend: what identifies one version of a file on disk, whole writes,
// and the count of this process's own changes to files.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Device, inode, size, modification time and permission bits of a file; `exists` is false
/// when there is none.
struct PosixFileStamp {
  bool exists = false;
  unsigned mode = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const PosixFileStamp&) const = default;
};

/// Writes all of `content`, going on after a signal; false with errno set on an error.
bool PosixWriteAll(int fd, std::string_view content);

/// The stamp of what a stat(2) call found.
PosixFileStamp PosixStampFromStat(const struct stat& st);

/// The stamp of the file at `path` (following links); a missing file gives `exists` false.
PosixFileStamp PosixStampOf(const std::string& path);

/// The permission bits a new file gets (0666 without the process's umask).
unsigned PosixNewFileMode();

/// Counts the changes this process makes to files (copies, replacements, deletions, appends,
/// attributes): what was read before the count moved may no longer be what is on disk.
void PosixNoteOwnWrite();
/// How often PosixNoteOwnWrite was called.
uint64_t PosixOwnWrites();

}  // namespace platform
