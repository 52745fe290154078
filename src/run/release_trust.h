// The publisher keys a run trusts: read from the installed script only, before the run fetches
// anything.
#pragma once

#include <string>
#include <vector>

namespace kestrun {

/// The public keys of the script's PublisherKey, PublisherKey2, PublisherKey3, ... (up to the
/// first missing number); a key that is not base64 is kept as text that verifies nothing.
std::vector<std::string> ReadPublisherKeys(const std::string& scriptPath);

}  // namespace kestrun
