// The run lock on Linux: an exclusive flock on the program folder itself, so that no file is
// added to the folder and every path that leads to the folder meets the same lock. The
// relaunched copy inherits the locked descriptor; its number travels in KESTRUN_RUN_LOCK.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/run_lock.h"
#include "machine_standin.h"

namespace platform {
namespace {

constexpr char kHandOverVariable[] = "KESTRUN_RUN_LOCK";

int gLock = -1;

// The descriptor number the starting run handed over, read once; the variable is removed so that
// no later process of this run sees it.
const std::optional<int>& HandedOverDescriptor() {
  static const std::optional<int> fd = [] {
    std::optional<int> result;
    if (const char* value = std::getenv(kHandOverVariable)) {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(value, &end, 10);
      if (errno == 0 && end != value && *end == '\0' && n >= 0 && n <= INT_MAX) {
        result = static_cast<int>(n);
      }
      ::unsetenv(kHandOverVariable);
    }
    return result;
  }();
  return fd;
}

int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes over the inherited descriptor when it is open on `folder` and holds its lock.
bool AdoptHandedOverLock(const struct stat& folder) {
  const std::optional<int>& fd = HandedOverDescriptor();
  struct stat st {};
  if (!fd || ::fstat(*fd, &st) != 0 || st.st_dev != folder.st_dev || st.st_ino != folder.st_ino) {
    return false;
  }
  // The same open file description: taking the lock again only confirms it.
  if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
  gLock = *fd;
  return true;
}

}  // namespace

bool TakeRunLock(const std::string& folder, uint64_t waitMs) {
  if (gLock >= 0) return true;
  const int fd = ::open(PosixPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && AdoptHandedOverLock(st)) {
    ::close(fd);
    return true;
  }
  const int64_t deadline =
      NowMs() + static_cast<int64_t>(std::min<uint64_t>(waitMs, INT64_MAX / 4));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      gLock = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without such locks (some network file systems): no lock to wait for.
      ::close(fd);
      return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      ::close(fd);
      return false;
    }
    const int64_t step = std::min<int64_t>(left, 50);
    const timespec pause{static_cast<time_t>(step / 1000),
                         static_cast<long>(step % 1000) * 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

bool RunLockHandedOver() { return HandedOverDescriptor().has_value(); }

void HandOverRunLock() {
  if (gLock < 0) return;
  ::fcntl(gLock, F_SETFD, 0);
  ::setenv(kHandOverVariable, std::to_string(gLock).c_str(), 1);
}

void ReleaseRunLock() {
  if (gLock < 0) return;
  ::close(gLock);
  gLock = -1;
}

}  // namespace platform
