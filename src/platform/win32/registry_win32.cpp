// The registry on Windows: the advapi32 calls on the predefined root keys.
#include <windows.h>

#include "platform/registry.h"

namespace platform {
namespace {

// Any value outside the listed cases falls through to nullptr.
HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::Users: return HKEY_USERS;
    case RegRoot::PerformanceData: return HKEY_PERFORMANCE_DATA;
    case RegRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegRoot::DynData: return HKEY_DYN_DATA;
  }
  return nullptr;
}

// RegKey carries the bits of an HKEY; only RegOpen and RegCreate store one in it.
HKEY Handle(RegKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

// On failure the key becomes kNoKey, so a later RegClose on it does nothing. The LONG code is
// returned unchanged as uint32_t.
uint32_t RegOpen(RegRoot root, const std::string& subkey, uint32_t access, RegKey& key) {
  HKEY opened = nullptr;
  const LONG rc = ::RegOpenKeyExA(RootKey(root), subkey.c_str(), 0, access, &opened);
  key = rc == ERROR_SUCCESS ? reinterpret_cast<RegKey>(opened) : kNoKey;
  return static_cast<uint32_t>(rc);
}

// A missing parent is created together with the key. The test makes "Parent\\Child" in one call.
uint32_t RegCreate(RegRoot root, const std::string& subkey, uint32_t access, RegKey& key) {
  HKEY created = nullptr;
  const LONG rc = ::RegCreateKeyExA(RootKey(root), subkey.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
  key = rc == ERROR_SUCCESS ? reinterpret_cast<RegKey>(created) : kNoKey;
  return static_cast<uint32_t>(rc);
}

// A key that still has subkeys is refused with ERROR_ACCESS_DENIED, so children must be removed
// before their parent.
uint32_t RegRemoveKey(RegRoot root, const std::string& subkey) {
  return static_cast<uint32_t>(::RegDeleteKeyA(RootKey(root), subkey.c_str()));
}

// size goes in as the buffer's capacity and comes back as the value's stored length. For example,
// the 604-byte LongMulti value read through a 256-byte buffer gives ERROR_MORE_DATA, the type and
// 604, and empty data.
uint32_t RegQuery(RegKey key, const std::string& name, uint32_t& type, std::string& data,
                  size_t bufferSize, size_t* storedSize) {
  std::string buffer(bufferSize, '\0');
  DWORD storedType = 0;
  DWORD size = static_cast<DWORD>(bufferSize);
  const LONG rc = ::RegQueryValueExA(Handle(key), name.c_str(), nullptr, &storedType,
                                     reinterpret_cast<BYTE*>(buffer.data()), &size);
  data.clear();
  // On any other code, type and *storedSize keep whatever the caller had in them.
  if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    type = storedType;
    if (storedSize != nullptr) *storedSize = size;
  }
  if (rc == ERROR_SUCCESS) data.assign(buffer, 0, size);
  return static_cast<uint32_t>(rc);
}

uint32_t RegSet(RegKey key, const std::string& name, uint32_t type, const std::string& data) {
  // RegSetValueExA stores one more byte for a string whose counted data lacks its terminating
  // zero when the byte after the data is a zero. A non-zero byte after the data keeps the
  // stored bytes exactly the ones given, as on the other build.
  std::string bytes = data;
  // The added byte lies past the counted length, so it is never stored. "abc" is stored with a
  // count of 3 and reads back as 3 bytes.
  bytes += '\1';
  const LONG rc = ::RegSetValueExA(Handle(key), name.c_str(), 0, type,
                                   reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(data.size()));
  return static_cast<uint32_t>(rc);
}

uint32_t RegRemoveValue(RegKey key, const std::string& name) {
  return static_cast<uint32_t>(::RegDeleteValueA(Handle(key), name.c_str()));
}

// Names are appended without clearing the vector. On an error, the names gathered so far stay, and
// the code is returned.
uint32_t RegValueNames(RegKey key, std::vector<std::string>& names) {
  for (DWORD index = 0;; ++index) {
    char name[16384];
    // length must be reset on each pass, because each call overwrites it with the length of the
    // name it returned.
    DWORD length = sizeof name;
    const LONG rc =
        ::RegEnumValueA(Handle(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return 0;
    if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
    names.emplace_back(name, length);
  }
}

uint32_t RegSubkeyNames(RegKey key, std::vector<std::string>& names) {
  for (DWORD index = 0;; ++index) {
    // 256 bytes hold a subkey name of up to 255 characters plus its terminating zero.
    char name[256];
    DWORD length = sizeof name;
    const LONG rc =
        ::RegEnumKeyExA(Handle(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return 0;
    if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
    names.emplace_back(name, length);
  }
}

uint32_t RegFlush(RegKey key) { return static_cast<uint32_t>(::RegFlushKey(Handle(key))); }

// kNoKey is skipped, so RegClose may follow a failed RegOpen or RegCreate.
void RegClose(RegKey key) {
  if (key != kNoKey) ::RegCloseKey(Handle(key));
}

}  // namespace platform
