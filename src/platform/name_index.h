// A look-up table of names compared without regard to ASCII letter case, for the ini files and
// the folder listings of the Linux backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

/// Names compared without regard to ASCII letter case, each standing for a position (a line of
/// an ini section, a section of an ini file, an entry of a listing). The table keeps only the
/// hashes: the caller checks the name at a position. One name may stand for several positions:
/// they are found in the order they were added. Open addressing over one array: a look-up
/// touches a few neighbouring slots, and adding a name allocates nothing on average.
class NameIndex {
 public:
  static uint32_t Hash(std::string_view name);

  /// Adds `position` for a name of hash `hash`, after every position added before for it.
  void Add(uint32_t hash, size_t position);

  /// Makes room for `count` names while the index is empty, so that adding them moves nothing.
  void Reserve(size_t count);

  /// Takes `position`, added for a name of hash `hash`, out again.
  void Remove(uint32_t hash, size_t position);

  /// The first position added for a name of hash `hash` that `is(position)` accepts.
  template <class Accept>
  std::optional<size_t> Find(uint32_t hash, Accept is) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t at = Home(hash);; at = Next(at)) {
      const Slot& slot = slots_[at];
      if (slot.position == kEmpty) return std::nullopt;
      if (slot.hash == hash && slot.position != kGone && is(slot.position)) return slot.position;
    }
  }

  /// Calls `visit(position)` for every position added for a name of hash `hash`, in order.
  template <class Visit>
  void ForEach(uint32_t hash, Visit visit) const {
    if (slots_.empty()) return;
    for (size_t at = Home(hash); slots_[at].position != kEmpty; at = Next(at)) {
      if (slots_[at].hash == hash && slots_[at].position != kGone) visit(slots_[at].position);
    }
  }

  void Clear();

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kGone = UINT32_MAX - 1;  ///< taken out; a look-up goes on past it
  struct Slot {
    uint32_t hash = 0;
    uint32_t position = kEmpty;
  };
  void Grow();
  // The slot a hash begins at: the high bits of hash times size, so any size will do.
  size_t Home(uint32_t hash) const {
    return static_cast<size_t>((uint64_t{hash} * slots_.size()) >> 32);
  }
  size_t Next(size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

  std::vector<Slot> slots_;  ///< never more than half used
  size_t used_ = 0;          ///< slots that are not empty, those taken out included
};

}  // namespace platform
