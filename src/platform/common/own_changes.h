// Private to the platform layer: the count of the changes this process makes to files, by which
// what was read from a file before the count moved is known to be possibly out of date.
#pragma once

#include <cstdint>

namespace platform {

/// Counts one change this process makes, or is about to make, to a file (a copy, replacement,
/// deletion, append, new attributes).
void NoteOwnFileChange();

/// The changes counted so far.
uint64_t OwnFileChanges();

}  // namespace platform
