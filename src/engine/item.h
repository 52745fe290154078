// What the dispatcher hands to an item procedure, and the reading of an item's further keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "base/run_context.h"

namespace kestrun {

/// The item kinds, in the order of kItemKinds (engine/records.h).
enum class ItemKind : uint8_t { BdeAlias, Dir, File, Ini, Reg, Text };

/// What the items of an action section do.
enum class ActionMode { Insert, Update, Delete };

struct ItemRef {
  std::string ScriptPath;                // full path of the script
  std::string Section;                   // the pass's section ("Update" or "Update.PC7")
  std::string ItemKey;                   // {stem}{N}, for example "File2"
  std::string Value;                     // the item key's value as read
  ActionMode Mode = ActionMode::Insert;  // the section's action
};

using ItemProcedure = std::function<void(RunContext& ctx, const ItemRef& item)>;

/// Reads the key {ItemKey}{field} of the item's section (empty when missing; at most 259
/// characters).
std::string ReadItemField(const ItemRef& item, const std::string& field);

/// One entry of an item: its number and its fields in the order of the kind's record shape
/// (empty when missing or, in the Delete section, not read).
struct ItemEntry {
  int Number = 0;
  std::array<std::string, 3> Fields;
};

/// Hands the entries of an item of `kind` to `apply` in number order, ending the item's line
/// before the first; the list ends at the first entry whose lead field (or carried field) is
/// empty, or when `apply` clears Success. True when an entry was handed over.
bool ForEachEntry(RunContext& ctx, const ItemRef& item, ItemKind kind,
                  const std::function<void(const ItemEntry&)>& apply);

/// Reads any key of a script section with the private-profile rules.
std::string ReadScriptKey(const std::string& scriptPath, const std::string& section,
                          const std::string& key);

}  // namespace kestrun
