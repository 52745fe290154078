// Private to the Linux backend: Linux times as Windows FILETIME values (100 ns ticks since
// 1601-01-01, UTC) and back.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

namespace platform {

/// Seconds from 1601-01-01 (the start of FILETIME) to 1970-01-01 (the start of time_t).
inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

/// FILETIME ticks in one second.
inline constexpr int64_t kTicksPerSecond = 10000000;

/// The FILETIME of a Linux time.
int64_t PosixFileTime(const timespec& time);

/// The last-write time of `st` as a FILETIME.
int64_t PosixWriteTime(const struct stat& st);

/// The Linux time of a FILETIME (as futimens takes it).
timespec PosixTimespec(int64_t fileTime);

}  // namespace platform
