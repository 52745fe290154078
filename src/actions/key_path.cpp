// Registry key paths of scripts.
#include "actions/key_path.h"

namespace kestrun {
namespace {

struct RootName {
  const char* full;
  const char* brief;
  platform::RegRoot root;
};

constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", platform::RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", platform::RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", platform::RegRoot::LocalMachine},
    {"HKEY_USERS", "HKUS", platform::RegRoot::Users},
    {"HKEY_PERFORMANCE_DATA", "HKPD", platform::RegRoot::PerformanceData},
    {"HKEY_CURRENT_CONFIG", "HKCC", platform::RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", "HKDD", platform::RegRoot::DynData},
};

}  // namespace

KeyPath ParseKeyPath(const std::string& path) {
  KeyPath result;
  result.Subkey = path;
  if (path.size() < 2 || path[0] == '\\') return result;
  const size_t slash = path.find('\\');
  if (slash == std::string::npos) return result;
  const std::string head = path.substr(0, slash);
  for (const RootName& row : kRoots) {
    if (head == row.full || head == row.brief) {
      result.Root = row.root;
      result.Subkey = path.substr(slash + 1);
      result.Recognized = true;
      return result;
    }
  }
  return result;
}

}  // namespace kestrun
