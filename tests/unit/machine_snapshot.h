// Snapshots of what a run may change, for tests that compare the installation before and after:
// the files and folders below a root, and the keys and values below a registry key.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/text_utils.h"
#include "platform/registry.h"

namespace kestrun::testing {

using Objects = std::set<std::string>;
using Snapshot = std::map<std::string, std::string>;

/// Files and folders by path below the root (with "/"), with their content and write permission.
inline Snapshot SnapshotFiles(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      files[relative] = "<folder>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const bool writable =
        (entry.status().permissions() & fs::perms::owner_write) != fs::perms::none;
    files[relative] = content.str() + (writable ? "" : "<read-only>");
  }
  return files;
}

/// The given keys under HKEY_CURRENT_USER as "key HKEY_CURRENT_USER\K" and their values as
/// "value HKEY_CURRENT_USER\K\NAME" (names in upper case) with type and data.
inline Snapshot SnapshotRegistry(const std::vector<std::string>& subkeys) {
  Snapshot registry;
  for (const std::string& subkey : subkeys) {
    platform::RegKey key = platform::kNoKey;
    if (platform::RegOpen(platform::RegRoot::CurrentUser, subkey, platform::kKeyRead, key) != 0)
      continue;
    const std::string name = UpperAscii("HKEY_CURRENT_USER\\" + subkey);
    registry["key " + name] = "";
    std::vector<std::string> values;
    platform::RegValueNames(key, values);
    for (const std::string& value : values) {
      uint32_t type = 0;
      std::string data;
      platform::RegQueryWhole(key, value, type, data);
      registry["value " + name + "\\" + UpperAscii(value)] = std::to_string(type) + ":" + data;
    }
    platform::RegClose(key);
  }
  return registry;
}

/// The names whose entries differ between two snapshots.
inline Objects Changed(const Snapshot& before, const Snapshot& after) {
  Objects changed;
  for (const auto& [name, value] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != value) changed.insert(name);
  }
  for (const auto& [name, value] : after) {
    if (before.find(name) == before.end()) changed.insert(name);
  }
  return changed;
}

/// Registry objects as a plan and a snapshot can both name them: a value of a key made or
/// deleted goes with its key, and a key made goes with the deepest key made below it.
inline Objects Normalized(Objects objects) {
  Objects keys;
  for (const std::string& object : objects) {
    if (object.rfind("key ", 0) == 0) keys.insert(object.substr(4));
  }
  for (auto it = objects.begin(); it != objects.end();) {
    bool drop = false;
    if (it->rfind("value ", 0) == 0) {
      const std::string value = it->substr(6);
      drop = keys.count(value.substr(0, value.find_last_of('\\'))) > 0;
    } else if (it->rfind("key ", 0) == 0) {
      const std::string key = it->substr(4) + "\\";
      drop = std::any_of(keys.begin(), keys.end(),
                         [&](const std::string& other) { return other.rfind(key, 0) == 0; });
    }
    it = drop ? objects.erase(it) : std::next(it);
  }
  return objects;
}

}  // namespace kestrun::testing
