// Registry key paths of scripts: a root name, a backslash and the subkey path below it.
#pragma once

#include <string>

#include "platform/registry.h"

namespace platform {

struct KeyPath {
  RegRoot Root = RegRoot::CurrentUser;
  std::string Subkey;
  bool Recognized = false;
};

/// Splits a key path at its first backslash into one of the seven roots (exact-case full or
/// short name) and the subkey; without a recognised root: HKEY_CURRENT_USER and the whole path.
KeyPath ParseKeyPath(const std::string& path);

}  // namespace platform
