// What the run log needs of the system: one append of a whole entry to a file that other
// computers may be appending to at the same time, the user's name and the local clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Appends `bytes` to the end of the file at `path` (made when missing) with one write on a
/// handle opened for appending only, so that entries that several processes append to one file
/// never interleave. 0, or the Windows error code of the failed step.
uint32_t AppendToFile(const std::string& path, std::string_view bytes);

/// The name of the user the program runs as; empty when the system cannot tell.
std::string UserName();

/// The local date and time to the second and its offset from UTC in minutes (east positive).
struct ClockReading {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int utcOffsetMinutes = 0;
};
ClockReading LocalClock();

}  // namespace platform
