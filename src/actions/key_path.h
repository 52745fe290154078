// Registry key paths of scripts: a root name, a backslash and the subkey path below it.
#pragma once

#include <string>

#include "platform/registry.h"

namespace kestrun {

struct KeyPath {
  platform::RegRoot Root = platform::RegRoot::CurrentUser;
  std::string Subkey;
  bool Recognized = false;
};

struct RegistryRootName {
  const char* Full;
  const char* Brief;
  platform::RegRoot Root;
};

/// The root names in the order they are tested; letter case counts.
inline constexpr RegistryRootName kRegistryRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", platform::RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", platform::RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", platform::RegRoot::LocalMachine},
    {"HKEY_USERS", "HKUS", platform::RegRoot::Users},
    {"HKEY_PERFORMANCE_DATA", "HKPD", platform::RegRoot::PerformanceData},
    {"HKEY_CURRENT_CONFIG", "HKCC", platform::RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", "HKDD", platform::RegRoot::DynData},
};

/// Splits a key path at its first backslash into one of the seven roots (exact-case full or
/// short name) and the subkey; without a recognised root: HKEY_CURRENT_USER and the whole path.
KeyPath ParseKeyPath(const std::string& path);

}  // namespace kestrun
