// The queues of file operations at the next restart as the system keeps them: the NT family's
// PendingFileRenameOperations multi-string of the Session Manager key, from and to names taking
// turns, and the 9x family's [Rename] section of wininit.ini, one "to=from" line an operation.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// One operation at the restart: the from name, and the to name, empty for a deletion.
using RestartMove = std::pair<std::string, std::string>;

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

/// Adds `moves` to the [Rename] section of the wininit.ini at `wininit` (made when missing), in
/// order; nothing when the last of several moves is there already. 0, or the error code.
uint32_t QueueWininitMoves(const std::string& wininit, const std::vector<RestartMove>& moves);

/// The operations of the wininit.ini at `wininit` that end at `target` (a move onto it, its
/// deletion), in file order; none when the file cannot be read.
std::vector<RestartMove> QueuedWininitMovesOf(const std::string& wininit,
                                              const std::string& target);

/// Takes every operation that ends at `target` out of the wininit.ini at `wininit`, replacing
/// the file in one step and keeping every other line as it stands. 0, or the error code of the
/// failed call; nothing queued is no error.
uint32_t UnqueueWininitTarget(const std::string& wininit, const std::string& target);

}  // namespace platform
