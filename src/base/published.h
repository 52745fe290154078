// What the run knows of the published release it installs from.
#pragma once

#include <string>

#include "base/run_context.h"
#include "platform/hash.h"

namespace kestrun {

/// The published SHA-256 of `source` when the run installs a published release and `source` is
/// a file of its source folder; nullptr otherwise (the copy is then not verified).
const platform::Sha256Digest* PublishedHash(const RunContext& ctx, const std::string& source);

/// The message of a copy whose bytes differ from the published release.
inline constexpr char kReleaseMismatchMessage[] =
    "%s on the share does not match the published release.";

}  // namespace kestrun
