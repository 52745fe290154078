// Whole files and the UTC clock on Windows.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/paths.h"
#include "platform/release_io.h"
#include "platform/temp_names.h"

namespace platform {

uint32_t ReadWholeFile(const std::string& path, std::string& content) {
  return ReadWholeFile(path, content, UINT64_MAX);
}

uint32_t ReadWholeFile(const std::string& path, std::string& content, uint64_t largest) {
  content.clear();
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  // The size decides before a byte is read; a file that grows while it is read is stopped at
  // the limit all the same.
  DWORD error = 0;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) > largest) {
    error = ERROR_FILE_TOO_LARGE;
  } else if (size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) <= largest) {
    content.reserve(static_cast<size_t>(size.QuadPart));
  }
  std::vector<char> buffer(size_t{1} << 16);
  while (error == 0) {
    DWORD n = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      error = GetLastError();
      break;
    }
    if (n == 0) break;
    if (content.size() + n > largest) {
      error = ERROR_FILE_TOO_LARGE;
      break;
    }
    content.append(buffer.data(), n);
  }
  CloseHandle(file);
  if (error != 0) content.clear();
  return error;
}

uint32_t ReplaceWholeFile(const std::string& path, const std::string& content) {
  // The temporary name carries this program's mark, so that a run that was killed here leaves
  // a file that later runs recognise as a left-over.
  const std::string temp =
      FolderPart(path) + "." + FileNamePart(path) + TemporaryMark(GetCurrentProcessId()) + "whole0";
  const HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = 0;
  DWORD written = 0;
  if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
    error = GetLastError();
  } else if (written != content.size()) {
    error = ERROR_DISK_FULL;
  } else if (!FlushFileBuffers(file)) {
    error = GetLastError();
  }
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0 && !SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL))
    error = GetLastError();
  if (error == 0 && !MoveFileExA(temp.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temp.c_str());
  }
  return error;
}

int64_t UtcNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                              now.dwLowDateTime);
}

}  // namespace platform
