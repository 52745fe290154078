// What the dispatcher hands to an item procedure, and the reading of an item's further keys.
#pragma once

#include <functional>
#include <string>

#include "base/run_context.h"

namespace kestrun {

/// What the items of an action section do.
enum class ActionMode { Insert, Update, Delete };

struct ItemRef {
  std::string ScriptPath;  // full path of the script
  std::string Section;     // the pass's section ("Update" or "Update.PC7")
  std::string ItemKey;     // {stem}{N}, for example "File2"
  std::string Value;       // the item key's value as read
  ActionMode Mode = ActionMode::Insert;  // the section's action
};

using ItemProcedure = std::function<void(RunContext& ctx, const ItemRef& item)>;

/// Reads the key {ItemKey}{field} of the item's section (empty when missing; at most 259
/// characters).
std::string ReadItemField(const ItemRef& item, const std::string& field);

/// Reads any key of a script section with the private-profile rules.
std::string ReadScriptKey(const std::string& scriptPath, const std::string& section,
                          const std::string& key);

}  // namespace kestrun
