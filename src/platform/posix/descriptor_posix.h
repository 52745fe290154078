// Private to the Linux backend: a file descriptor closed when its holder goes.
#pragma once

#include <unistd.h>

namespace platform {

/// Owns an open file descriptor (or -1) and closes it on destruction.
class PosixDescriptor {
 public:
  explicit PosixDescriptor(int fd) : fd_(fd) {}
  ~PosixDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixDescriptor(const PosixDescriptor&) = delete;
  PosixDescriptor& operator=(const PosixDescriptor&) = delete;
  /// The descriptor, still owned.
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace platform
