// Whole files and the UTC clock on Linux.
#include <time.h>

#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "file_time_posix.h"
#include "machine_standin.h"
#include "platform/release_io.h"

namespace platform {

uint32_t ReadWholeFile(const std::string& path, std::string& content) {
  PosixFileStamp stamp;
  return PosixReadWholeFile(PosixResolveCase(PosixPath(path)), content, stamp);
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
