// BDEAlias items: aliases of the database engine, and the engine's close-down.
#pragma once

#include "engine/item.h"

namespace kestrun {

/// The BDEAlias item procedure.
void BdeAliasItem(const ItemRef& item);

/// Saves the engine configuration and closes the engine (end of a run that used it).
void SaveBdeConfiguration();

}  // namespace kestrun
