// Run-time loading on Windows: LoadLibraryA and GetProcAddress.
#include <windows.h>

#include "platform/dynlib.h"

namespace platform {

void* OpenDynamicLibrary(const std::string& name) {
  // A missing library must fail quietly, without the system's error box.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = ::LoadLibraryA(name.c_str());
  ::SetErrorMode(previous);
  return reinterpret_cast<void*>(library);
}

void* DynamicLibrarySymbol(void* library, const std::string& name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

std::string BdeLibraryName() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = ::GetEnvironmentVariableA("KESTRUN_BDE_LIBRARY", buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) return std::string(buffer, n);
  return "idapi32.dll";
}

}  // namespace platform
