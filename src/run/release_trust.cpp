// The publisher keys. They come from the installed script only, read before the run fetches
// anything: whoever can write to the share cannot bring a key of his own, and a new script with
// new keys arrives only inside a release an old key signed.
#include "run/release_trust.h"

#include "release/trust.h"
#include "script/options.h"

namespace kestrun {

std::vector<std::string> ReadPublisherKeys(const std::string& scriptPath) {
  std::vector<std::string> keys;
  const std::string first = ReadOption(scriptPath, kPublisherKeyOption);
  if (!first.empty()) keys.push_back(PublisherKeyOf(first));
  for (int n = 2;; ++n) {
    const std::string text = ReadOption(scriptPath, kPublisherKeyOption + std::to_string(n));
    if (text.empty()) break;
    keys.push_back(PublisherKeyOf(text));
  }
  return keys;
}

}  // namespace kestrun
