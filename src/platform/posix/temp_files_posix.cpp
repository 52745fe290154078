// Temporary files on Linux: named beside their target with the mark of their process, swept
// once their process is gone, renamed over the target when complete; new files written without
// a name and linked in when complete.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>

#include "descriptor_posix.h"
#include "platform/temp_names.h"
#include "temp_files_posix.h"

namespace platform {

std::string PosixFolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void PosixRemoveStaleTemporaries(const std::string& dir) {
  DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const uint32_t self = static_cast<uint32_t>(::getpid());
  while (const dirent* entry = ::readdir(listing)) {
    const uint32_t owner = TemporaryOwner(entry->d_name);
    if (owner == 0) continue;
    // A process of that id is alive (perhaps another user's): its file may be in use. This
    // process's own id was an earlier process's, as the process has not written here yet,
    // except for the files it keeps aside: those may be anywhere before its first copy.
    if (owner == self
            ? KeptAsideByThisProcess(entry->d_name)
            : owner <= INT_MAX && (::kill(static_cast<pid_t>(owner), 0) == 0 || errno == EPERM)) {
      continue;
    }
    const std::string path = prefix + entry->d_name;
    const PosixDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(path.c_str());
  }
  ::closedir(listing);
}

void PosixSweepTemporaries(const std::string& folder) {
  static std::set<std::string> swept;
  if (swept.insert(folder).second) PosixRemoveStaleTemporaries(folder);
}

std::string PosixTemporaryBeside(const std::string& path, const std::string& namePrefix) {
  const std::string folder = PosixFolderPart(path);
  PosixSweepTemporaries(folder);
  return folder + (namePrefix.empty() ? "" : "." + namePrefix) +
         TemporaryMark(static_cast<uint32_t>(::getpid())) + "XXXXXX";
}

int PosixWriteBesideAndRename(const std::string& path, const std::string& namePrefix,
                              const std::function<int(int fd)>& fill) {
  std::string temp = PosixTemporaryBeside(path, namePrefix);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // Held while the file is written, so that no other run takes it for a left-over.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  int error = fill(fd);
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  return 0;
}

namespace {

// Gives the file without a name `fd` the name `to`: through the descriptor itself where the
// kernel lets this process do so (no path to look up), else through its entry in /proc. 0 or
// the errno value.
int LinkIn(int fd, const std::string& to) {
  // Unknown until the first try; a kernel or a process without the right says ENOENT (or EPERM)
  // for every file alike.
  static int direct = -1;
  if (direct != 0) {
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) {
      direct = 1;
      return 0;
    }
    if (direct == 1 || (errno != ENOENT && errno != EPERM)) return errno;
    direct = 0;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

int PosixWriteNewFile(const std::string& to, int in, const std::function<int(int fd)>& fill) {
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return kPosixWriteOtherWay;
  const std::string folder = PosixFolderPart(to);
  const int fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return kPosixWriteOtherWay;
  int error = fill(fd);
  if (error == 0) error = LinkIn(fd, to);
  // Some file systems report a failed write only when the file is closed; the name is then
  // taken back.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
    ::unlink(to.c_str());
  }
  if (error == EEXIST && ::lseek(in, 0, SEEK_SET) == 0) return kPosixWriteOtherWay;
  return error;
}

}  // namespace platform
