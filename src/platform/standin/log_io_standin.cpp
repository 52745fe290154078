// The run log's system calls on Linux.
#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "platform/log_io.h"
#include "machine_standin.h"

namespace platform {

uint32_t AppendToFile(const std::string& path, std::string_view bytes) {
  std::string file = PosixPath(path);
  const int fd = PosixOpenCase(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return PosixErrorCode(errno, file);
  // O_APPEND moves to the end and writes in one step; a regular file takes the whole entry in
  // one write, the loop only continues one that a signal or a full disk cut short.
  int error = PosixWriteAll(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 ? 0 : PosixErrorCode(error, file);
}

std::string UserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : std::string();
}

ClockReading LocalClock() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  reading.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return reading;
}

}  // namespace platform
