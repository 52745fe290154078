// File stamps and whole writes on Linux.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_stamp_posix.h"
#include "own_changes.h"

namespace platform {

bool PosixWriteAll(int fd, std::string_view content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

PosixFileStamp PosixStampFromStat(const struct stat& st) {
  PosixFileStamp stamp;
  stamp.exists = true;
  stamp.mode = static_cast<unsigned>(st.st_mode);
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

PosixFileStamp PosixStampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PosixFileStamp{};
  return PosixStampFromStat(st);
}

unsigned PosixNewFileMode() {
  // umask can only be read by setting it; the program has one thread, so the brief change is
  // seen by nobody.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

void PosixNoteOwnWrite() { NoteOwnFileChange(); }

uint64_t PosixOwnWrites() { return OwnFileChanges(); }

}  // namespace platform
