// The run log's system calls on Windows.
#include <windows.h>

#include "platform/log_io.h"

namespace platform {

uint32_t AppendToFile(const std::string& path, std::string_view bytes) {
  // A handle with append access only: every write goes to the end of the file as one piece, on
  // a local disk as on a share.
  const HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  uint32_t error = 0;
  DWORD written = 0;
  if (bytes.size() > MAXDWORD) {
    error = ERROR_INVALID_PARAMETER;
  } else if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr)) {
    error = ::GetLastError();
  } else if (written != bytes.size()) {
    error = ERROR_DISK_FULL;
  }
  ::CloseHandle(file);
  return error;
}

std::string UserName() {
  char buffer[257] = {};
  DWORD size = sizeof buffer;
  if (!::GetUserNameA(buffer, &size) || size == 0) return std::string();
  return std::string(buffer, size - 1);  // the size counts the closing zero
}

ClockReading LocalClock() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = ::GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (kind == TIME_ZONE_ID_DAYLIGHT) {
    bias += zone.DaylightBias;
  } else if (kind == TIME_ZONE_ID_STANDARD) {
    bias += zone.StandardBias;
  }
  ClockReading reading;
  reading.year = local.wYear;
  reading.month = local.wMonth;
  reading.day = local.wDay;
  reading.hour = local.wHour;
  reading.minute = local.wMinute;
  reading.second = local.wSecond;
  reading.utcOffsetMinutes = kind == TIME_ZONE_ID_INVALID ? 0 : static_cast<int>(-bias);
  return reading;
}

}  // namespace platform
