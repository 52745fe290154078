// The walk over the action sections of one script: sections in SectionOrder, each with its
// computer pass, kinds in ItemOrder, numbered items, pending headers and the stop at the first
// failure.
#pragma once

#include <array>
#include <string>

#include "engine/item.h"
#include "engine/records.h"

namespace kestrun {

/// Item procedures in the order of kItemKinds.
using ItemProcedures = std::array<ItemProcedure, kItemKindCount>;

/// A kind and the procedure the run binds to it.
struct KindProcedure {
  ItemKind Kind;
  ItemProcedure Procedure;
};

/// The item procedures of a list that names every kind exactly once; a kind left out or named
/// twice does not compile.
template <size_t N>
consteval ItemProcedures BindItemProcedures(const KindProcedure (&list)[N]) {
  static_assert(N == kItemKindCount, "one procedure for every item kind");
  ItemProcedures bound{};
  for (const KindProcedure& entry : list) {
    ItemProcedure& slot = bound[static_cast<size_t>(entry.Kind)];
    if (slot != nullptr || entry.Procedure == nullptr) throw "an item kind is bound twice or to nothing";
    slot = entry.Procedure;
  }
  return bound;
}

/// Runs the action sections of the script at `scriptPath` with the given item procedures; the
/// outcome is Success.
void RunActionSections(RunContext& ctx, const std::string& scriptPath,
                       const ItemProcedures& procedures);

}  // namespace kestrun
