// Whole-file reads and atomic replacement of a file's contents on Linux, with Windows codes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "machine_standin.h"
#include "temp_files_posix.h"

namespace platform {

uint32_t PosixReadWholeFile(const std::string& path, std::string& content, PosixFileStamp& stamp) {
  content.clear();
  stamp = PosixFileStamp{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PosixErrorCode(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return PosixErrorCode(error, path);
  }
  stamp = PosixStampFromStat(st);
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return PosixErrorCode(error, path);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

uint32_t PosixReplaceFile(const std::string& path, const std::string& content, unsigned mode,
                          bool sync, PosixFileStamp* stamp) {
  const std::string name = path.substr(PosixFolderPart(path).size());
  PosixNoteOwnWrite();
  // The temporary file lives in the target's folder so that the rename never crosses file
  // systems and is atomic; its leading dot keeps it out of ordinary listings.
  const int error = PosixWriteBesideAndRename(path, name, [&](int fd) {
    if (!PosixWriteAll(fd, content)) return errno;
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return errno;
    if (sync && ::fsync(fd) != 0) return errno;
    struct stat st {};
    if (stamp != nullptr && ::fstat(fd, &st) == 0) *stamp = PosixStampFromStat(st);
    return 0;
  });
  if (error != 0) {
    if (stamp != nullptr) *stamp = PosixFileStamp{};
    return PosixErrorCode(error, path);
  }
  PosixCaseNoteChange(path, true);
  return 0;
}

}  // namespace platform
