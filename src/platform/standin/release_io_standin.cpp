// Whole files and the UTC clock on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"

#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "file_time_posix.h"
#include "machine_standin.h"
#include "platform/release_io.h"

namespace platform {

// Reads without a size limit after resolving the path's case. The file stamp that
// PosixReadWholeFile fills is discarded.
uint32_t ReadWholeFile(const std::string& path, std::string& content) {
  PosixFileStamp stamp;
  return PosixReadWholeFile(PosixResolveCase(PosixPath(path)), content, stamp);
}

// Refuses a folder and any file over `largest` bytes, and on every failure leaves `content` empty.
// With largest 100 and a 150-byte file, the size check returns kErrorFileTooLarge before reading.
uint32_t ReadWholeFile(const std::string& path, std::string& content, uint64_t largest) {
  content.clear();
  const std::string native = PosixResolveCase(PosixPath(path));
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PosixErrorCode(errno, native);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st starts zeroed, so when fstat itself fails S_ISDIR is false and fstat's errno is reported.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return PosixErrorCode(error, native);
  }
  // The size decides before a byte is read; a file that grows while it is read is stopped at
  // the limit all the same.
  uint32_t code = static_cast<uint64_t>(st.st_size) > largest ? util::kErrorFileTooLarge : 0;
  if (code == 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (code == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // EINTR leaves code at 0, so the read is retried. Any other error sets code, which ends the
      // loop.
      if (errno != EINTR) code = PosixErrorCode(errno, native);
      continue;
    }
    // The check comes before appending, so content never exceeds largest, even when the file grew
    // after fstat.
    if (content.size() + static_cast<size_t>(n) > largest) {
      code = util::kErrorFileTooLarge;
      break;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (code != 0) content.clear();
  return code;
}

uint32_t ReplaceWholeFile(const std::string& path, const std::string& content) {
  return PosixReplaceFile(PosixResolveCase(PosixPath(path)), content, PosixNewFileMode(), true);
}

int64_t UtcNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return PosixFileTime(now);
}

}  // namespace platform
