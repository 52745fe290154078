// Ini files on Windows: the private-profile functions of kernel32.
#include <windows.h>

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

void HoldProfileReads(bool) {}

void BeginProfileWrites(const std::string&) {}

uint32_t EndProfileWrites(const std::string&) { return 0; }

}  // namespace platform
