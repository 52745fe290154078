// The download writer on Linux: a download written beside its target and renamed over it once
// complete, with the checks Windows makes before it replaces a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "util/errors.h"
#include "case_path_standin.h"
#include "copy_engine_posix.h"
#include "file_stamp_posix.h"
#include "file_time_posix.h"
#include "files_standin.h"
#include "http_transfer.h"
#include "machine_standin.h"
#include "platform/files.h"
#include "temp_files_posix.h"

namespace platform {

// A download is written as a copy is, with what the copy takes from its source (permission
// bits, last-write time) taken from the installed file and the published release.
uint32_t WriteBesideAndRename(const std::string& target, int64_t lastWriteTime,
                              const std::function<uint32_t(DownloadSink&)>& fill) {
  std::string to = PosixPath(target);
  struct stat dst {};
  const bool exists = PosixReplacedFile(to, dst);
  if (exists) {
    if (const uint32_t refused = PosixReplaceRefusal(to, dst, true); refused != util::kErrorSuccess)
      return refused;
  } else if (errno != ENOENT) {
    return PosixErrorCode(errno, to);
  }
  PosixNoteOwnWrite();
  const std::string folder = PosixFolderPart(to);
  PosixSweepTemporaries(folder);
  const PosixFileStamp folderBefore = PosixFolderStampBeforeAdding(folder);
  uint32_t filled = util::kErrorSuccess;
  const auto write = [&](int out) {
    // A download that replaces an installed file has the disk write what came while the rest is
    // downloading, so that the fsync before the rename has little left to wait for: it costs the
    // time of the slower of the network and the disk, not their sum. A new file is left to the
    // system's own write-back, as curl leaves it.
    off_t written = 0;
    off_t started = 0;
    DownloadSink sink;
    sink.Write = [&](const char* data, size_t size) -> uint32_t {
      while (size > 0) {
        const ssize_t done = ::write(out, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return PosixErrorCode(errno, to);
        data += done;
        size -= static_cast<size_t>(done);
        written += done;
      }
      if (exists && written - started >= kPosixWritebackStep) {
        (void)::sync_file_range(out, started, written - started, SYNC_FILE_RANGE_WRITE);
        started = written;
      }
      return util::kErrorSuccess;
    };
    sink.Restart = [&]() -> uint32_t {
      written = started = 0;
      return ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0 ? util::kErrorSuccess
                                                                        : PosixErrorCode(errno, to);
    };
    filled = fill(sink);
    // Any errno removes the temporary file; the Windows code of the failure is kept above.
    if (filled != util::kErrorSuccess) return EIO;
    const timespec times[2] = {{0, UTIME_OMIT}, PosixTimespec(lastWriteTime)};
    // A replaced file keeps its mode. A web server gives none: a new file that is a program
    // (an ELF image or a script with "#!") can be started, as the Run program and Kestrun's own
    // relaunched copy must be.
    char head[4] = {};
    const bool program = ::pread(out, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                         (std::memcmp(head, "\x7f" "ELF", 4) == 0 || std::memcmp(head, "#!", 2) == 0);
    const mode_t mode = exists ? (dst.st_mode & 0777) : program ? 0755 : 0644;
    if (::fchmod(out, mode) != 0 || ::futimens(out, times) != 0) return errno;
    // As for a copy: a download that replaces an installed file is on the disk before it takes
    // its name; a new file is not waited for, and a crash that leaves it short has the next run
    // fetch it again.
    if (exists && ::fsync(out) != 0) return errno;
    return 0;
  };
  const int error = PosixWriteBesideAndRename(to, std::string(), write);
  if (filled != util::kErrorSuccess) return filled;
  if (error != 0) return PosixErrorCode(error, to);
  PosixCaseNoteChange(to, true);
  PosixFolderEntryAdded(folder, folderBefore, to.substr(folder.size()));
  return util::kErrorSuccess;
}

}  // namespace platform
