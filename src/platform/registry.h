// The registry: keys under the seven predefined roots, values of every type. Results are Windows
// error codes (0 for success), as the registry functions return them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class RegRoot {
  ClassesRoot,
  CurrentUser,
  LocalMachine,
  Users,
  PerformanceData,
  CurrentConfig,
  DynData
};

using RegKey = std::uintptr_t;
inline constexpr RegKey kNoKey = 0;

inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWriteAccess = 0x4001F;

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

/// Opens an existing key (RegOpenKeyExA).
uint32_t RegOpen(RegRoot root, const std::string& subkey, uint32_t access, RegKey& key);

/// Opens or creates a key with every missing key above it (RegCreateKeyExA, non-volatile).
uint32_t RegCreate(RegRoot root, const std::string& subkey, uint32_t access, RegKey& key);

/// Deletes one key that has no subkeys (RegDeleteKeyA; a key with subkeys gives 5).
uint32_t RegRemoveKey(RegRoot root, const std::string& subkey);

/// Reads a value into a buffer of `bufferSize` bytes (RegQueryValueExA). On success `data`
/// holds the stored bytes; data longer than the buffer gives util::kErrorMoreData. An empty name
/// reads the key's default value. `storedSize`, when given, receives the size of the stored
/// data on success and with util::kErrorMoreData.
uint32_t RegQuery(RegKey key, const std::string& name, uint32_t& type, std::string& data,
                  size_t bufferSize = 260, size_t* storedSize = nullptr);

/// RegQuery of the whole value, however long: asked again with the size the value reports while
/// it keeps growing. 0 or the error code.
uint32_t RegQueryWhole(RegKey key, const std::string& name, uint32_t& type, std::string& data);

/// Writes a value (RegSetValueExA) with exactly the given bytes.
uint32_t RegSet(RegKey key, const std::string& name, uint32_t type, const std::string& data);

/// Deletes a value (RegDeleteValueA).
uint32_t RegRemoveValue(RegKey key, const std::string& name);

/// The names of the key's values (RegEnumValueA), in the key's order.
uint32_t RegValueNames(RegKey key, std::vector<std::string>& names);

/// The names of the key's subkeys (RegEnumKeyExA), in the key's order.
uint32_t RegSubkeyNames(RegKey key, std::vector<std::string>& names);

/// Writes the key's changes to disk (RegFlushKey).
uint32_t RegFlush(RegKey key);

/// Closes a key (RegCloseKey); kNoKey is ignored.
void RegClose(RegKey key);

}  // namespace platform
