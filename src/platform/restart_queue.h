// The NT family's queue of file operations at the next restart as the system stores it: the
// PendingFileRenameOperations multi-string of the Session Manager key, from and to names taking
// turns. The 9x family's wininit.ini [Rename] section is written as text by its one user.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// The section of wininit.ini that the 9x family's start-up reads.
inline constexpr char kRenameSection[] = "Rename";
/// The to name of a wininit.ini rename that deletes its source.
inline constexpr char kNoTarget[] = "NUL";

/// The queued operations as pairs of from and to names without their "\??\" and "!" marks (a
/// deletion's to name is empty); none when the queue cannot be read.
std::vector<std::pair<std::string, std::string>> QueuedRestartMoves();

/// Takes the last queued operation from `from` to `to` (empty: a deletion) out of the queue. 0,
/// or the error code of the failed call; nothing queued is no error.
uint32_t UnqueueRestartMove(const std::string& from, const std::string& to);

/// The queued operations that end at `target`: a move onto it and its deletion, in queue order.
std::vector<std::pair<std::string, std::string>> QueuedRestartMovesOf(const std::string& target);

/// Takes every queued operation that ends at `target` out of the queue. 0, or the error code
/// of the failed call; nothing queued is no error.
uint32_t UnqueueRestartTarget(const std::string& target);

}  // namespace platform
