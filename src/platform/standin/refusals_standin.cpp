// The rules by which Windows refuses to replace or delete a file, over what Linux can see: a
// lock another process holds, a running program's image, the owner's write permission.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/errors.h"
#include "case_path_standin.h"
#include "descriptor_posix.h"
#include "files_standin.h"
#include "machine_standin.h"

namespace platform {
namespace {

// Windows refuses to overwrite or delete a file that another process holds without sharing it.
// Here that is a file under another open file description's exclusive flock, and, when
// `forWriting`, a program that is running (the kernel refuses to open it for writing).
uint32_t FileInUse(const std::string& path, bool forWriting) {
  const int flags = (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const PosixDescriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ETXTBSY) return util::kErrorSharingViolation;
    return forWriting ? PosixErrorCode(errno, path) : util::kErrorSuccess;
  }
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return util::kErrorSharingViolation;
  return util::kErrorSuccess;
}

// A program that is running: the kernel refuses to open its image for writing. The probe opens
// without truncating, so it changes nothing.
bool IsRunningImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

}  // namespace

// What keeps RemoveFile from deleting the entry `p` (not followed when it is a link), as lstat
// gave it: a folder; for a regular file, a missing owner's write permission (when
// `refuseReadOnly`), a running program, a holder.
uint32_t PosixDeleteRefusal(const std::string& p, const struct stat& st, bool refuseReadOnly) {
  if (S_ISDIR(st.st_mode)) return util::kErrorAccessDenied;
  if (!S_ISREG(st.st_mode)) return util::kErrorSuccess;
  if (refuseReadOnly && (st.st_mode & S_IWUSR) == 0) return util::kErrorAccessDenied;
  // Windows refuses to delete the image of a running program with access denied.
  if (IsRunningImage(p)) return util::kErrorAccessDenied;
  return FileInUse(p, false);
}

// The file a copy to `to` replaces: a symbolic link leads to the file it names, as a write
// through it would. `to` becomes that file's path; false, with errno set, when there is none.
bool PosixReplacedFile(std::string& to, struct stat& st) {
  bool exists = PosixStatCase(to, st, false) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(to.c_str(), nullptr)) {
      to = real;
      std::free(real);
    }
    exists = ::stat(to.c_str(), &st) == 0;
  }
  return exists;
}

// What keeps CopyFileOver from replacing the existing file `to`: a folder, a missing owner's
// write permission (when `refuseReadOnly`; checked here, not left to the kernel, as the
// superuser may write anything), a holder, a running program. A file without that permission is
// only looked at for a holder: opening it for writing would fail for the permission itself.
uint32_t PosixReplaceRefusal(const std::string& to, const struct stat& st, bool refuseReadOnly) {
  if (S_ISDIR(st.st_mode)) return util::kErrorAccessDenied;
  const bool writable = (st.st_mode & S_IWUSR) != 0;
  if (refuseReadOnly && !writable) return util::kErrorAccessDenied;
  return FileInUse(to, writable);
}

}  // namespace platform
