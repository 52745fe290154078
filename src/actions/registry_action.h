// Reg items: registry keys and their values.
#pragma once

#include "engine/item.h"

namespace kestrun {

/// The Reg item procedure.
void RegItem(const ItemRef& item);

}  // namespace kestrun
