// Registry key paths of scripts.
#include "platform/key_path.h"

namespace platform {

// Splits a path at its first backslash when the part before it exactly matches, case included, a
// full or brief root name in kRegistryRoots; otherwise the whole path is the unrecognized subkey.
KeyPath ParseKeyPath(const std::string& path) {
  KeyPath result;
  result.Subkey = path;
  if (path.size() < 2 || path[0] == '\\') return result;
  const size_t slash = path.find('\\');
  if (slash == std::string::npos) return result;
  const std::string head = path.substr(0, slash);
  for (const RegistryRootName& row : kRegistryRoots) {
    if (head == row.Full || head == row.Brief) {
      result.Root = row.Root;
      result.Subkey = path.substr(slash + 1);
      result.Recognized = true;
      return result;
    }
  }
  return result;
}

}  // namespace platform
