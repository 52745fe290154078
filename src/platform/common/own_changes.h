// Private to the platform layer: the count of the changes this process makes to files, by which
// what was read from a file before the count moved is known to be possibly out of date.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Counts one change this process makes, or is about to make, to some file (a copy,
/// replacement, deletion, append, new attributes).
void NoteOwnFileChange();

/// Counts one change this process makes, or is about to make, to the file at `path`: it moves
/// the count of the files of that name only.
void NoteOwnFileChange(const std::string& path);

/// The changes counted so far without a file.
uint64_t OwnFileChanges();

/// A count that moves with every change to some file and every change to a file of the name
/// `path` ends with (letter case aside).
uint64_t OwnFileChangesOf(const std::string& path);

}  // namespace platform
