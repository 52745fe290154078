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

/// An item procedure as the run binds it to its kind: a plain function.
using ItemFunction = void (*)(RunContext& ctx, const ItemRef& item);

/// A kind and the procedure the run binds to it.
struct KindProcedure {
  ItemKind Kind;
  ItemFunction Procedure;
};

/// The functions of a list that names every kind exactly once, in the order of kItemKinds; a
/// kind left out or named twice does not compile.
template <size_t N>
consteval std::array<ItemFunction, kItemKindCount> BindItemProcedures(const KindProcedure (&list)[N]) {
  static_assert(N == kItemKindCount, "one procedure for every item kind");
  std::array<ItemFunction, kItemKindCount> bound{};
  for (const KindProcedure& entry : list) {
    ItemFunction& slot = bound[static_cast<size_t>(entry.Kind)];
    if (slot != nullptr || entry.Procedure == nullptr) throw "an item kind is bound twice or to nothing";
    slot = entry.Procedure;
  }
  return bound;
}

/// The procedures of a bound list, as the dispatcher takes them.
inline ItemProcedures AsItemProcedures(const std::array<ItemFunction, kItemKindCount>& bound) {
  ItemProcedures procedures;
  for (size_t kind = 0; kind < kItemKindCount; ++kind) procedures[kind] = bound[kind];
  return procedures;
}

/// Runs the action sections of the script at `scriptPath` with the given item procedures; the
/// outcome is Success.
void RunActionSections(RunContext& ctx, const std::string& scriptPath,
                       const ItemProcedures& procedures);

}  // namespace kestrun
