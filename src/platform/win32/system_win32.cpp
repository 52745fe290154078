// System information, waits and process start on Windows.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/system.h"

namespace platform {
namespace {
STARTUPINFOA gStartupInfo{};
bool gStartupCaptured = false;
}  // namespace

// Asked once: the family is a fact of the process, and an ini read asks it for every file.
bool NativeIsNtFamily() {
  static const bool nt = [] {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&info)) return true;
#pragma GCC diagnostic pop
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  }();
  return nt;
}

std::string OwnProgramPath() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, n);
}

std::string ComputerName() {
  char buffer[260] = {};
  DWORD size = sizeof buffer;
  if (!::GetComputerNameA(buffer, &size)) return std::string();
  return std::string(buffer, size);
}

std::string WindowsFolder() {
  char buffer[260] = {};
  const UINT n = ::GetWindowsDirectoryA(buffer, sizeof buffer);
  return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::string SystemFolder() {
  char buffer[260] = {};
  const UINT n = ::GetSystemDirectoryA(buffer, sizeof buffer);
  return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::string TempFolder() {
  char buffer[260] = {};
  const DWORD n = ::GetTempPathA(sizeof buffer, buffer);
  return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::string SystemErrorText(uint32_t code) {
  char buffer[256] = {};
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, n);
}

std::string ExpandEnvironment(const std::string& text) {
  std::vector<char> buffer(32768);
  const DWORD n =
      ::ExpandEnvironmentStringsA(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  std::string result = (n == 0 || n > buffer.size()) ? text : std::string(buffer.data());
  if (result.size() > 259) result.resize(259);
  return result;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  // Through the C runtime, which also sets the process's own block that
  // ExpandEnvironmentStringsA reads.
  ::_putenv_s(name.c_str(), value.c_str());
}

void SleepMs(int32_t milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

void CaptureStartupInfo() {
  gStartupInfo.cb = sizeof gStartupInfo;
  ::GetStartupInfoA(&gStartupInfo);
  gStartupCaptured = true;
}

uint32_t StartProcess(const std::string& commandLine) {
  if (!gStartupCaptured) CaptureStartupInfo();
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  PROCESS_INFORMATION info{};
  STARTUPINFOA startup = gStartupInfo;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &info)) {
    return ::GetLastError();
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return 0;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace platform
