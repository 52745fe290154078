// The name look-up table: open addressing over (hash, position) pairs.
#include "platform/name_index.h"

#include <algorithm>

#include "util/text_utils.h"

namespace platform {

uint32_t NameIndex::Hash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(kestrun::LowerAscii(c))) * 16777619u;
  }
  // The slot is taken from the high bits: spread every bit into them.
  return (hash ^ (hash >> 16)) * 0x9E3779B1u;
}

void NameIndex::Add(uint32_t hash, size_t position) {
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  size_t at = Home(hash);
  // Slots are never emptied, so the first empty one lies past every position added before
  // for the same name: the look-up meets them in the order they were added.
  while (slots_[at].position != kEmpty) at = Next(at);
  slots_[at] = Slot{hash, static_cast<uint32_t>(position)};
  ++used_;
}

void NameIndex::Reserve(size_t count) {
  if (used_ != 0) return;
  const size_t capacity = std::max<size_t>(16, (count + 1) * 2);
  if (capacity > slots_.size()) slots_.assign(capacity, Slot{});
}

void NameIndex::Remove(uint32_t hash, size_t position) {
  if (slots_.empty()) return;
  for (size_t at = Home(hash); slots_[at].position != kEmpty; at = Next(at)) {
    if (slots_[at].position == position) {
      slots_[at].position = kGone;
      return;
    }
  }
}

void NameIndex::Clear() {
  slots_.clear();
  used_ = 0;
}

void NameIndex::Grow() {
  std::vector<Slot> live;
  live.reserve(used_);
  for (const Slot& slot : slots_) {
    if (slot.position != kEmpty && slot.position != kGone) live.push_back(slot);
  }
  // Positions grow in the order the names were added, so adding them again in that order
  // keeps the order of the positions of one name.
  std::sort(live.begin(), live.end(),
            [](const Slot& a, const Slot& b) { return a.position < b.position; });
  slots_.assign(std::max<size_t>(16, live.size() * 4), Slot{});
  used_ = 0;
  for (const Slot& slot : live) Add(slot.hash, slot.position);
}

}  // namespace platform
