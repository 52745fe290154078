// Dir items: creating a folder with its parents, removing an empty folder.
#pragma once

#include <string>

#include "engine/item.h"

namespace kestrun {

/// Creates (I, with its missing parents), accepts (U) or removes (D, when empty) a folder;
/// reports only when there is something to do; a failure clears Success.
void DirAction(RunContext& ctx, const std::string& folder, ActionMode mode);

/// The Dir item procedure.
void DirItem(RunContext& ctx, const ItemRef& item);

}  // namespace kestrun
