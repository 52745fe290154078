// Time conversions on Linux: FILETIME values to and from Linux times, to local time and to the
// DOS date and time.
#include <time.h>

#include <climits>

#include "file_time_posix.h"
#include "platform/files.h"

namespace platform {

int64_t PosixFileTime(const timespec& time) {
  return (static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond +
         time.tv_nsec / 100;
}

int64_t PosixWriteTime(const struct stat& st) { return PosixFileTime(st.st_mtim); }

timespec PosixTimespec(int64_t fileTime) {
  const int64_t unixTicks = fileTime - kSecondsFrom1601To1970 * kTicksPerSecond;
  return {static_cast<time_t>(unixTicks / kTicksPerSecond),
          static_cast<long>(unixTicks % kTicksPerSecond) * 100};
}

// FileTimeToLocalFileTime applies the bias in force now, daylight saving time included, to every
// time, whatever the season of the time itself: two times keep their distance in local time.
bool FileTimeToLocal(int64_t fileTime, LocalTime& local) {
  if (fileTime < 0) return false;
  const time_t now = ::time(nullptr);
  struct tm nowParts {};
  if (::localtime_r(&now, &nowParts) == nullptr) return false;
  const int64_t bias = static_cast<int64_t>(nowParts.tm_gmtoff) * kTicksPerSecond;
  if (bias > 0 && fileTime > INT64_MAX - bias) return false;
  const int64_t localTime = fileTime + bias;
  if (localTime < 0) return false;
  const time_t seconds = static_cast<time_t>(localTime / kTicksPerSecond - kSecondsFrom1601To1970);
  struct tm parts {};
  if (::gmtime_r(&seconds, &parts) == nullptr) return false;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.millisecond = static_cast<int>(localTime % kTicksPerSecond / 10000);
  return true;
}

bool FileTimeToDos(int64_t fileTime, uint16_t& dosDate, uint16_t& dosTime) {
  LocalTime t;
  if (!FileTimeToLocal(fileTime, t) || t.year < 1980 || t.year > 2107) return false;
  dosDate = static_cast<uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  dosTime = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return true;
}

}  // namespace platform
