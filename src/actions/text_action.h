// Text items: lines that a text file must hold.
#pragma once

#include "engine/item.h"

namespace kestrun {

/// The Text item procedure.
void TextItem(const ItemRef& item);

}  // namespace kestrun
