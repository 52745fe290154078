// Text files of Text items on Linux: plain file descriptors. The Windows read-only attribute
// is a file without write permission for its owner, which refuses appending also to root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "platform/textfile.h"
#include "machine_standin.h"

namespace platform {
namespace {

[[noreturn]] void PosixRaiseTextFileError(int error, const std::string& path) {
  throw util::RunError(TextFileErrorText(PosixErrorCode(error, path)));
}

int PosixOpen(const std::string& path, int flags) {
  std::string p = PosixPath(path);
  return PosixOpenCase(p, flags | O_CLOEXEC, 0666);
}

}  // namespace

TextFile::~TextFile() { Close(); }

uint32_t TextFile::Open(const std::string& path) {
  StartReading(path);
  int fd = PosixOpen(path, O_RDONLY);
  if (fd < 0 && errno == ENOENT) fd = PosixOpen(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return PosixErrorCode(errno, path);
  struct stat st {};
  // A folder opens for reading here; Windows refuses to open it as a file.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return 5;
  }
  handle_ = fd;
  return 0;
}

size_t TextFile::ReadChunk(char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) PosixRaiseTextFileError(errno, path_);
  }
}

void TextFile::ReopenForAppend() {
  Close();
  PosixNoteOwnWrite();
  const int fd = PosixOpen(path_, O_WRONLY | O_APPEND);
  if (fd < 0) PosixRaiseTextFileError(errno, path_);
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    Close();
    PosixRaiseTextFileError(EACCES, path_);
  }
}

void TextFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      PosixRaiseTextFileError(errno, path_);
    }
    unsynced_ = true;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
}

void TextFile::Flush() {
  if (!unsynced_ || handle_ < 0) return;
  // Devices and pipes cannot be synchronised; what was written has reached them already.
  if (::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL && errno != EROFS) {
    PosixRaiseTextFileError(errno, path_);
  }
  unsynced_ = false;
}

void TextFile::Close() {
  if (handle_ < 0) return;
  if (unsynced_) ::fsync(static_cast<int>(handle_));
  unsynced_ = false;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace platform
