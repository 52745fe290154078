// What a published release says of one file: the hash a copy must have, and whether an installed
// file is the published one when its size and time cannot tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/hash.h"
#include "release/manifest.h"

namespace kestrun {

/// The message of a copy whose bytes differ from the published release.
inline constexpr char kReleaseMismatchMessage[] =
    "%s on the share does not match the published release.";

/// The published SHA-256 of `source` when `release` (published in the folder `releaseFolder`)
/// is given and `source` is a file of that folder; nullptr otherwise (the copy is not verified).
const platform::Sha256Digest* PublishedHash(const Manifest* release,
                                            const std::string& releaseFolder,
                                            const std::string& source);

/// What the install record and the published entry make of an installed file.
enum class InstalledAnswer { Current, OutOfDate, HashNeeded };

/// Refines `timeSaysUpdate` (the size, date and version comparison) for an installed file
/// `installed` whose record entry is `known` (null when the record does not hold it): bytes the
/// record knows to be the published ones are current whatever the times say; bytes known to
/// differ are out of date even when size and time agree; an unknown file whose size and time say
/// current needs its hash (then compared by the caller with the published one).
InstalledAnswer CompareWithRelease(const ManifestEntry& published, const ManifestEntry* known,
                                   const platform::FoundFile& installed, bool timeSaysUpdate);

}  // namespace kestrun
