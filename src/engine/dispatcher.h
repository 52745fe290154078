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

/// A kind and what is bound to it.
template <typename T>
struct KindBinding {
  ItemKind Kind;
  T Value;
};

/// A kind and the procedure the run binds to it.
using KindProcedure = KindBinding<ItemFunction>;

/// The values of a list that names every kind exactly once, in the order of kItemKinds; a kind
/// left out or named twice does not compile.
template <typename T, size_t N>
consteval std::array<T, kItemKindCount> BindToKinds(const KindBinding<T> (&list)[N]) {
  static_assert(N == kItemKindCount, "one entry for every item kind");
  std::array<T, kItemKindCount> bound{};
  std::array<bool, kItemKindCount> taken{};
  for (const KindBinding<T>& entry : list) {
    const size_t slot = static_cast<size_t>(entry.Kind);
    if (taken[slot]) throw "an item kind is bound twice";
    taken[slot] = true;
    bound[slot] = entry.Value;
  }
  return bound;
}

/// The functions of a list that names every kind exactly once, in the order of kItemKinds; a
/// kind left out, named twice or bound to nothing does not compile.
template <size_t N>
consteval std::array<ItemFunction, kItemKindCount> BindItemProcedures(
    const KindProcedure (&list)[N]) {
  for (const KindProcedure& entry : list) {
    if (entry.Value == nullptr) throw "an item kind is bound to nothing";
  }
  return BindToKinds(list);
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
