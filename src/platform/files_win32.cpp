// The file system on Windows: the kernel32 file calls and the version.dll calls, with
// GetLastError as the result of a failed call.
#include <windows.h>
#include <winver.h>

#include <vector>

#include "platform/errors.h"
#include "platform/files.h"

namespace platform {
namespace {

uint32_t Result(BOOL ok) { return ok ? kErrorSuccess : GetLastError(); }

int64_t FromFileTime(const FILETIME& ft) {
  return static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

// A FILETIME is unsigned, but the conversions refuse values with the high bit set.
bool ToFileTime(int64_t value, FILETIME& ft) {
  if (value < 0) return false;
  ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
  return true;
}

bool ToLocalFileTime(int64_t fileTime, FILETIME& local) {
  FILETIME utc;
  return ToFileTime(fileTime, utc) && FileTimeToLocalFileTime(&utc, &local) != 0;
}

}  // namespace

struct DirSearch::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  uint32_t status = kErrorFileNotFound;
  FoundFile current;

  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
  void Take(const WIN32_FIND_DATAA& data) {
    current.name = data.cFileName;
    current.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    current.lastWriteTime = FromFileTime(data.ftLastWriteTime);
    current.attributes = data.dwFileAttributes;
  }
};

DirSearch::DirSearch(const std::string& pattern) : impl_(new Impl) {
  WIN32_FIND_DATAA data;
  impl_->handle = FindFirstFileA(pattern.c_str(), &data);
  if (impl_->handle == INVALID_HANDLE_VALUE) {
    impl_->status = GetLastError();
    return;
  }
  impl_->status = kErrorSuccess;
  impl_->Take(data);
}

DirSearch::~DirSearch() = default;

uint32_t DirSearch::Status() const { return impl_->status; }

const FoundFile& DirSearch::Current() const { return impl_->current; }

void DirSearch::Next() {
  if (impl_->status != kErrorSuccess) return;
  WIN32_FIND_DATAA data;
  if (FindNextFileA(impl_->handle, &data)) {
    impl_->Take(data);
  } else {
    impl_->status = GetLastError();
  }
}

uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) {
  const DWORD value = GetFileAttributesA(path.c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return GetLastError();
  attributes = value;
  return kErrorSuccess;
}

uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) {
  return Result(SetFileAttributesA(path.c_str(), attributes));
}

uint32_t CopyFileOver(const std::string& source, const std::string& target) {
  return Result(CopyFileA(source.c_str(), target.c_str(), FALSE));
}

uint32_t RemoveFile(const std::string& path) { return Result(DeleteFileA(path.c_str())); }

uint32_t MakeFolder(const std::string& path) { return Result(CreateDirectoryA(path.c_str(), nullptr)); }

uint32_t RemoveFolder(const std::string& path) { return Result(RemoveDirectoryA(path.c_str())); }

uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  return Result(MoveFileExA(from.c_str(), to ? to->c_str() : nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
}

std::string ShortPathName(const std::string& path) {
  const DWORD size = GetShortPathNameA(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::string shortName(size, '\0');
  const DWORD length = GetShortPathNameA(path.c_str(), shortName.data(), size);
  if (length == 0 || length >= size) return path;
  shortName.resize(length);
  return shortName;
}

bool FileTimeToLocal(int64_t fileTime, LocalTime& local) {
  FILETIME localTime;
  SYSTEMTIME parts;
  if (!ToLocalFileTime(fileTime, localTime) || !FileTimeToSystemTime(&localTime, &parts)) return false;
  local.year = parts.wYear;
  local.month = parts.wMonth;
  local.day = parts.wDay;
  local.hour = parts.wHour;
  local.minute = parts.wMinute;
  local.second = parts.wSecond;
  local.millisecond = parts.wMilliseconds;
  return true;
}

bool FileTimeToDos(int64_t fileTime, uint16_t& dosDate, uint16_t& dosTime) {
  FILETIME localTime;
  SYSTEMTIME parts;
  WORD date = 0;
  WORD time = 0;
  if (!ToLocalFileTime(fileTime, localTime) || !FileTimeToSystemTime(&localTime, &parts)) return false;
  // Windows fails outside the years 1980 to 2107, as documented; Wine converts later years.
  if (parts.wYear < 1980 || parts.wYear > 2107) return false;
  if (!FileTimeToDosDateTime(&localTime, &date, &time)) return false;
  dosDate = date;
  dosTime = time;
  return true;
}

bool ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  parts[0] = HIWORD(fixed->dwFileVersionMS);
  parts[1] = LOWORD(fixed->dwFileVersionMS);
  parts[2] = HIWORD(fixed->dwFileVersionLS);
  parts[3] = LOWORD(fixed->dwFileVersionLS);
  return true;
}

}  // namespace platform
