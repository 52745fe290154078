// Ini items: keys of ini files.
#pragma once

#include "engine/item.h"

namespace kestrun {

/// The Ini item procedure.
void IniItem(const ItemRef& item);

}  // namespace kestrun
