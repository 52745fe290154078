// Ini files on Windows, the backend of the shared ini layer: a file's stamp by its attributes,
// size and time, and its replacement in one step. The system's private-profile functions keep
// the files Windows maps elsewhere (IniFileMapping), UTF-16 files and every file on the 9x
// family.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "util/text_utils.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/temp_names.h"
#include "profile_backend.h"

namespace platform {
namespace {

constexpr DWORD kValueBuffer = 260;
constexpr DWORD kSectionBuffer = 32767;

// Tests compare the two ways of writing a file: while set, every file goes to the system.
bool gSystemOnly = false;

// A cut list ends with two zero bytes after the returned count; the last string keeps its
// terminating zero so that every string of the result is followed by one.
std::string ListOf(const std::vector<char>& buffer, DWORD count) {
  std::string list(buffer.data(), count);
  if (!list.empty() && list.back() != '\0') list += '\0';
  return list;
}

std::string SystemRead(const std::string& file, const std::string& section,
                       const std::optional<std::string>& key) {
  std::vector<char> buffer(kValueBuffer, '\0');
  const DWORD count = ::GetPrivateProfileStringA(section.c_str(), key ? key->c_str() : nullptr, "",
                                                 buffer.data(), kValueBuffer, file.c_str());
  if (key) return std::string(buffer.data(), count);
  return ListOf(buffer, count);
}

std::string SystemSection(const std::string& file, const std::string& section) {
  std::vector<char> buffer(kSectionBuffer, '\0');
  const DWORD count =
      ::GetPrivateProfileSectionA(section.c_str(), buffer.data(), kSectionBuffer, file.c_str());
  return ListOf(buffer, count);
}

uint32_t SystemWrite(const std::string& file, const std::string& section,
                     const std::optional<std::string>& key,
                     const std::optional<std::string>& value) {
  if (::WritePrivateProfileStringA(section.c_str(), key ? key->c_str() : nullptr,
                                   value ? value->c_str() : nullptr, file.c_str())) {
    return 0;
  }
  // A failure must never read as success, even when the call left no error code.
  const DWORD error = ::GetLastError();
  return error != 0 ? error : ERROR_ACCESS_DENIED;
}

// The profile functions read a file that begins with the UTF-16 LE mark as UTF-16; the A
// functions give its text in the ANSI code page.
bool IsUtf16(const std::string& raw) {
  return raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE';
}

std::string DecodedProfileText(const std::string& raw) {
  if (!IsUtf16(raw)) return raw;
  const int units = static_cast<int>((raw.size() - 2) / 2);
  if (units == 0) return std::string();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  std::memcpy(wide.data(), raw.data() + 2, static_cast<size_t>(units) * 2);
  const int size =
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), size, nullptr, nullptr);
  return text;
}

// A name without a folder names a file in the Windows folder, not in the current folder.
std::string ProfilePath(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return name;
  std::string folder = WindowsFolder();
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + name;
}

// Windows looks up the files named under IniFileMapping in the registry, not on disk; such a
// file, a file on the 9x family and a name the system refuses stay with the system.
bool SystemKeeps(const std::string& name) {
  if (gSystemOnly || !IsNtFamily() || name.empty() || name.find_first_of("*?") != std::string::npos)
    return true;
  static auto* mapped = new std::unordered_map<std::string, bool>;
  const size_t slash = name.find_last_of("/\\");
  const std::string fileName =
      kestrun::UpperAscii(slash == std::string::npos ? name : name.substr(slash + 1));
  if (const auto it = mapped->find(fileName); it != mapped->end()) return it->second;
  HKEY key = nullptr;
  const std::string subkey =
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\" + fileName;
  const bool isMapped =
      ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key != nullptr) ::RegCloseKey(key);
  mapped->emplace(fileName, isMapped);
  return isMapped;
}

profile_backend::FileStamp StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  profile_backend::FileStamp stamp;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
  stamp.exists = true;
  stamp.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  stamp.attributes = data.dwFileAttributes;
  stamp.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  stamp.time = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                    data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

// The whole file, shared with other readers and writers as the profile functions share it.
uint32_t ReadWhole(const std::string& path, std::string& raw) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  raw.clear();
  std::vector<char> chunk(1 << 16);
  DWORD count = 0;
  DWORD error = 0;
  for (;;) {
    if (!::ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr)) {
      error = ::GetLastError();
      break;
    }
    if (count == 0) break;
    raw.append(chunk.data(), count);
  }
  ::CloseHandle(handle);
  return error;
}

// Replaces `path` with `text` in one step: a hidden temporary file beside it, written whole,
// renamed over it and given the attributes the file had.
uint32_t ReplaceWhole(const std::string& path, const std::string& text, DWORD attributes) {
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  static unsigned counter = 0;
  std::string temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%06x",
                  static_cast<unsigned>((::GetTickCount() * 31 + ++counter) & 0xFFFFFF));
    temp = folder + TemporaryMark(::GetCurrentProcessId()) + unique;
    handle = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return error;
  for (size_t done = 0; done < text.size() && error == 0;) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!::WriteFile(handle, text.data() + done, part, &written, nullptr)) error = ::GetLastError();
    done += written;
  }
  ::CloseHandle(handle);
  if (error == 0 &&
      !::SetFileAttributesA(temp.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    error = ::GetLastError();
  }
  if (error == 0 && !::MoveFileExA(temp.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
  }
  if (error != 0) ::DeleteFileA(temp.c_str());
  return error;
}

}  // namespace

namespace profile_backend {

bool SystemKeeps(const std::string& name) { return platform::SystemKeeps(name); }

std::string SystemRead(const std::string& file, const std::string& section,
                       const std::optional<std::string>& key) {
  return platform::SystemRead(file, section, key);
}

std::string SystemSection(const std::string& file, const std::string& section) {
  return platform::SystemSection(file, section);
}

uint32_t SystemWrite(const std::string& file, const std::string& section,
                     const std::optional<std::string>& key,
                     const std::optional<std::string>& value) {
  return platform::SystemWrite(file, section, key, value);
}

bool SystemReadsUnreadable() { return true; }

std::string FilePath(const std::string& name) { return ProfilePath(name); }

// Windows names ignore letter case.
std::string CacheKey(const std::string& path) { return kestrun::UpperAscii(path); }

std::string SeriesKey(const std::string& path) { return kestrun::UpperAscii(path); }

// The file keeps the spelling it has: a replacement under another case would rename it.
std::string SeriesFile(const std::string&, const std::string& spelled) { return spelled; }

bool OtherSpelling(std::string&) { return false; }

FileStamp StampOf(const std::string& path) { return platform::StampOf(path); }

uint32_t ReadWhole(const std::string& path, std::string& raw, FileStamp&) {
  return platform::ReadWhole(path, raw);
}

// The profile functions read a file that begins with the UTF-16 LE mark as UTF-16: such a file
// stays with them.
bool Decode(const std::string& raw, std::string& text, bool& utf16) {
  utf16 = false;
  if (IsUtf16(raw)) return false;
  text = raw;
  return true;
}

std::string Encode(const std::string& text, bool) { return text; }

uint32_t WritableFile(const std::string&, const FileStamp& stamp, std::string&) {
  return (stamp.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0
             ? ERROR_ACCESS_DENIED
             : 0;
}

uint32_t NewFileFolder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return 0;
  const DWORD folder = ::GetFileAttributesA(path.substr(0, slash + 1).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return ERROR_PATH_NOT_FOUND;
  return 0;
}

// The system's profile functions take no lock either: the file is replaced in one step.
uint32_t HoldFile(const std::string&, intptr_t&) { return 0; }

void ReleaseFile(intptr_t) {}

uint32_t ReplaceWhole(const std::string& target, const std::string& bytes, const FileStamp&,
                      const FileStamp& onDisk, FileStamp& written) {
  const uint32_t code =
      platform::ReplaceWhole(target, bytes, onDisk.exists ? onDisk.attributes : 0);
  written = code == 0 ? platform::StampOf(target) : FileStamp{};
  return code;
}

}  // namespace profile_backend

void UseSystemProfileFunctions(bool only) { gSystemOnly = only; }

bool ReadProfileText(const std::string& file, std::string& text) {
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  std::string raw;
  if (ReadWhole(file, raw) != 0) return false;
  text = DecodedProfileText(raw);
  return true;
}

}  // namespace platform
