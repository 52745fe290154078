// Dir items: creating a folder with its parents, removing an empty folder.
#pragma once

#include <string>

#include "engine/item.h"

namespace kestrun {

/// Creates (I), accepts (U) or removes (D) a folder; a failure clears Success.
void DirAction(const std::string& folder, char mode);

/// The Dir item procedure.
void DirItem(const ItemRef& item);

}  // namespace kestrun
