// Reading the keys of an item record.
#include "engine/item.h"

#include "platform/profile.h"

namespace kestrun {

std::string ReadScriptKey(const std::string& scriptPath, const std::string& section,
                          const std::string& key) {
  return platform::ReadProfileString(scriptPath, section, key);
}

std::string ReadItemField(const ItemRef& item, const std::string& field) {
  return ReadScriptKey(item.ScriptPath, item.Section, item.ItemKey + field);
}

}  // namespace kestrun
