// Ini files on Windows: the private-profile functions of kernel32.
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/profile.h"

namespace platform {
namespace {

constexpr DWORD kValueBuffer = 260;
constexpr DWORD kSectionBuffer = 32767;

// A cut list ends with two zero bytes after the returned count; the last string keeps its
// terminating zero so that every string of the result is followed by one.
std::string ListOf(const std::vector<char>& buffer, DWORD count) {
  std::string list(buffer.data(), count);
  if (!list.empty() && list.back() != '\0') list += '\0';
  return list;
}

// The profile functions read a file that begins with the UTF-16 LE mark as UTF-16; the A
// functions give its text in the ANSI code page.
std::string DecodedProfileText(const std::string& raw) {
  if (raw.size() < 2 || raw[0] != '\xFF' || raw[1] != '\xFE') return raw;
  const int units = static_cast<int>((raw.size() - 2) / 2);
  if (units == 0) return std::string();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  std::memcpy(wide.data(), raw.data() + 2, static_cast<size_t>(units) * 2);
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::optional<std::string>& key) {
  std::vector<char> buffer(kValueBuffer, '\0');
  const DWORD count = ::GetPrivateProfileStringA(section.c_str(), key ? key->c_str() : nullptr, "",
                                                 buffer.data(), kValueBuffer, file.c_str());
  if (key) return std::string(buffer.data(), count);
  return ListOf(buffer, count);
}

std::string ReadProfileSection(const std::string& file, const std::string& section) {
  std::vector<char> buffer(kSectionBuffer, '\0');
  const DWORD count =
      ::GetPrivateProfileSectionA(section.c_str(), buffer.data(), kSectionBuffer, file.c_str());
  return ListOf(buffer, count);
}

uint32_t WriteProfileValue(const std::string& file, const std::string& section,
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

bool ReadProfileText(const std::string& file, std::string& text) {
  const HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::string raw;
  char chunk[65536];
  DWORD count = 0;
  bool ok = true;
  while ((ok = ::ReadFile(handle, chunk, sizeof chunk, &count, nullptr) != 0) && count > 0) raw.append(chunk, count);
  ::CloseHandle(handle);
  if (!ok) return false;
  text = DecodedProfileText(raw);
  return true;
}

void HoldProfileReads(bool) {}

void BeginProfileWrites(const std::string&) {}

uint32_t EndProfileWrites(const std::string&) { return 0; }

}  // namespace platform
