// Whether the run may trust the release on the share: with PublisherKey in the installed script,
// only a release signed by one of its keys, and never one older than the release installed last.
#pragma once

#include <string>
#include <vector>

#include "release/manifest.h"
#include "base/run_context.h"

namespace kestrun {

/// The public keys of the script's PublisherKey, PublisherKey2, PublisherKey3, ... (up to the
/// first missing number); a key that is not base64 is kept as text that verifies nothing.
std::vector<std::string> ReadPublisherKeys(const std::string& scriptPath);

/// Without publisher keys: true. With them: true when the source folder's signature is a valid
/// signature of `manifest` (the manifest's exact bytes; null when the folder has no manifest)
/// by one of the keys (then in `verified`, when given); false after "=> The release on the share
/// is not signed by the publisher.".
bool ReleaseSigned(RunContext& ctx, const std::string* manifest, std::string* verified = nullptr);

/// Without publisher keys: true. With them: false after the refusal line when `release` is older
/// than the release the install record `installed` names, or has its number with other content.
bool ReleaseNotOlder(const RunContext& ctx, const Manifest& release, const Manifest& installed);

}  // namespace kestrun
