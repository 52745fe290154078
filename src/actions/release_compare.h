// The file comparison over a published release: where size and time cannot tell, the install
// record and the published hash do.
#pragma once

#include <optional>
#include <string>

#include "release/manifest.h"
#include "base/run_context.h"
#include "platform/files.h"

namespace kestrun {

/// Refines `timeSaysUpdate` (the decision of NeedsUpdate) for an installed file at `target`
/// against its published entry: bytes the install record knows to be the published ones are
/// current whatever the times say; bytes known to differ are out of date even when size and
/// time agree. An installed file the record does not hold is hashed once when size and time say
/// current, and recorded.
bool ReleaseNeedsUpdate(RunContext& ctx, const ManifestEntry& published, const std::string& target,
                        const std::optional<platform::FoundFile>& targetEntry, bool timeSaysUpdate);

/// After a copy of a published file to `target`: the record holds it when the installed file is
/// now the published one, by size and time.
void RecordInstalled(RunContext& ctx, const ManifestEntry& published, const std::string& target);

}  // namespace kestrun
