// Ini items: keys of ini files, written, rewritten or deleted through the private-profile
// functions.
#pragma once

#include <string>

#include "engine/item.h"

namespace kestrun {

/// Writes (Insert: when missing or empty; Update: also when the text differs) or deletes
/// (Delete) one key of an ini file; prints the value line and the outcome when a write or
/// delete was made, and clears Success when it failed. The file path is complete; section,
/// name and value are as read from the script.
void ApplyIniValue(RunContext& ctx, const std::string& filePath, const std::string& section,
                   const std::string& name, const std::string& value, ActionMode mode);

/// The Ini item procedure.
void IniItem(RunContext& ctx, const ItemRef& item);

}  // namespace kestrun
