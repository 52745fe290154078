// The Linux build takes the lock its own opens test for sharing: flock, exclusive.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/held_file.h"

namespace platform {

HeldFile::HeldFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (handle_ >= 0 && ::flock(static_cast<int>(handle_), LOCK_EX) != 0) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

HeldFile::~HeldFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool HeldFile::Held() const { return handle_ >= 0; }

}  // namespace platform
