// BDEAlias items: aliases of the database engine (BDE), the engine's start-up at the first
// alias item of a run, the check of its result codes, and its close-down at the end of the run.
#pragma once

#include <cstdint>
#include <string>

#include "base/bde_engine.h"
#include "engine/item.h"

namespace kestrun {

/// Makes the run's following engine calls go to `engine` (tests); nullptr: the engine library,
/// loaded at the next call. When the library or any one of its entry points is missing, every
/// call answers a non-zero code; the same holds for an installed engine with a missing call.
void UseBdeEngine(RunContext& ctx, const BdeEngine* engine);

/// The BDEAlias item procedure: starts the engine before the first alias item of the run, then
/// applies the item.
void BdeAliasItem(RunContext& ctx, const ItemRef& item);

/// True when `code` is 0. Otherwise reports the engine's text for the code (or "BDE is not
/// installed or corrupted." when even that cannot be had), clears Success and returns false.
bool CheckBdeResult(RunContext& ctx, uint16_t code);

/// Adds, replaces or deletes one alias by the ActionMode letter; reports its outcome and folds
/// it into Success.
void ApplyBdeAlias(RunContext& ctx, const std::string& alias, const std::string& params,
                   ActionMode mode);

/// Saves the engine configuration and closes the engine (end of a run that started it); a
/// failed save clears Success. With `onlyChanged` (a plan) a configuration whose aliases were
/// not changed is not saved.
void SaveBdeConfiguration(RunContext& ctx, bool onlyChanged = false);

/// Closes the engine without saving: the alias changes of a run that rolls back are dropped.
void CloseBdeEngine(RunContext& ctx);

}  // namespace kestrun
