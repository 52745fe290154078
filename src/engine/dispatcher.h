// The walk over the action sections of one script: sections in SectionOrder, each with its
// computer pass, kinds in ItemOrder, numbered items, pending headers and the stop at the first
// failure.
#pragma once

#include <array>
#include <string>

#include "engine/item.h"

namespace kestrun {

/// Item procedures by kind letter, in the order B, D, F, I, R, T.
using ItemProcedures = std::array<ItemProcedure, 6>;

/// Runs the action sections of the script at `scriptPath` with the given item procedures; the
/// outcome is Success.
void RunActionSections(RunContext& ctx, const std::string& scriptPath,
                       const ItemProcedures& procedures);

}  // namespace kestrun
