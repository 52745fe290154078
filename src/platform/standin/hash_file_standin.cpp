// Hashing a file named as Windows names it: its path found whatever the letter case, its errors
// as Windows codes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/errors.h"
#include "case_path_standin.h"
#include "machine_standin.h"
#include "platform/hash.h"

namespace platform {

uint32_t HashFile(const std::string& path, Sha256Digest& digest, uint64_t& size) {
  std::string p = PosixPath(path);
  const int fd = PosixOpenCase(p, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return PosixErrorCode(errno, p);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 hash;
  // One buffer for every file the thread hashes: /publish hashes thousands of files, most of
  // them far smaller than the buffer, which would otherwise be allocated and cleared for each.
  thread_local std::vector<unsigned char> buffer(size_t{1} << 20);
  size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const uint32_t code = PosixErrorCode(errno, p);
      ::close(fd);
      return code;
    }
    if (n == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  digest = hash.Final();
  return util::kErrorSuccess;
}

}  // namespace platform
