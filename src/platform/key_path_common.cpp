// Registry key paths of scripts.
#include "platform/key_path.h"

namespace platform {
namespace {

struct RootName {
  const char* full;
  const char* brief;
  RegRoot root;
};

// Rows are searched in order, and each root may be named by its full or its short name.
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine},
    {"HKEY_USERS", "HKUS", RegRoot::Users},
    {"HKEY_PERFORMANCE_DATA", "HKPD", RegRoot::PerformanceData},
    {"HKEY_CURRENT_CONFIG", "HKCC", RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", "HKDD", RegRoot::DynData},
};

}  // namespace

KeyPath ParseKeyPath(const std::string& path) {
  KeyPath result;
  result.Subkey = path;
  // Shorter paths and paths that begin with a backslash keep the default root and the whole path,
  // so "\HKLM\Run" stays under HKEY_CURRENT_USER.
  if (path.size() < 2 || path[0] == '\\') return result;
  const size_t slash = path.find('\\');
  if (slash == std::string::npos) return result;
  const std::string head = path.substr(0, slash);
  for (const RootName& row : kRoots) {
    // Names are compared with exact case: "HKLM\Software\X" gives LocalMachine and "Software\X",
    // but "hklm\Software\X" is not recognised.
    if (head == row.full || head == row.brief) {
      result.Root = row.root;
      result.Subkey = path.substr(slash + 1);
      result.Recognized = true;
      return result;
    }
  }
  return result;
}

}  // namespace platform
