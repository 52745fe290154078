// The run lock on Windows: a named mutex in the Global namespace, so that the users of one
// terminal server share it, named after the program folder's full path in lower case. A mutex
// belongs to the thread that took it and cannot be given away: the relaunched copy learns from
// KESTRUN_RUN_LOCK that its starter holds the lock, and waits for it without a word; the starter
// ends right after starting the copy, and its end frees the mutex.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/run_lock.h"

namespace platform {
namespace {

constexpr char kHandOverVariable[] = "KESTRUN_RUN_LOCK";
constexpr char kNamePrefix[] = "Global\\Kestrun.RunLock:";

HANDLE gMutex = nullptr;
bool gHeld = false;

// Backslashes are not allowed in the name after the namespace; an over-long path gives way to
// a hash of itself.
std::string MutexName(const std::string& folder) {
  std::string full(MAX_PATH, '\0');
  DWORD length =
      ::GetFullPathNameA(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length =
        ::GetFullPathNameA(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  full.resize(length > 0 && length < full.size() ? length : 0);
  if (full.empty()) full = folder;
  if (!full.empty()) ::CharLowerBuffA(full.data(), static_cast<DWORD>(full.size()));
  while (!full.empty() && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  for (char& c : full) {
    if (c == '\\') c = '/';
  }
  std::string name = kNamePrefix + full;
  if (name.size() < MAX_PATH) return name;
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : full) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return kNamePrefix + std::string(text);
}

}  // namespace

bool TakeRunLock(const std::string& folder, uint64_t waitMs) {
  RunLockHandedOver();  // reads the variable before anything else can be started
  if (gHeld) return true;
  if (gMutex == nullptr) {
    // Everyone may wait for the mutex, whoever made it.
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    const std::string name = MutexName(folder);
    gMutex = ::CreateMutexA(&attributes, FALSE, name.c_str());
    if (gMutex == nullptr) gMutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (gMutex == nullptr) return true;  // no lock to be had: the run goes on without one
  }
  const DWORD timeout = waitMs >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(waitMs);
  switch (::WaitForSingleObject(gMutex, timeout)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // a run that ended without letting go
      gHeld = true;
      return true;
    case WAIT_TIMEOUT: return false;
    default: return true;
  }
}

bool RunLockHandedOver() {
  static const bool handedOver = [] {
    char value[8];
    const DWORD length = ::GetEnvironmentVariableA(kHandOverVariable, value, sizeof value);
    if (length == 0) return false;
    ::SetEnvironmentVariableA(kHandOverVariable, nullptr);
    return true;
  }();
  return handedOver;
}

void HandOverRunLock() {
  if (gHeld) ::SetEnvironmentVariableA(kHandOverVariable, "1");
}

void ReleaseRunLock() {
  if (gHeld) ::ReleaseMutex(gMutex);
  gHeld = false;
  if (gMutex != nullptr) ::CloseHandle(gMutex);
  gMutex = nullptr;
}

}  // namespace platform
