// The publisher's signature and the release order. The keys come from the installed script
// only, read before the run fetches anything: whoever can write to the share cannot bring a key
// of his own, and a new script with new keys arrives only inside a release an old key signed.
#include "run/release_trust.h"

#include <utility>

#include "release/release_signature.h"
#include "console/report.h"
#include "platform/base64.h"
#include "platform/http.h"
#include "platform/release_io.h"
#include "script/options.h"

namespace kestrun {
namespace {

bool Refused(const std::string& line) {
  PrintLine("=> " + line);
  return false;
}

// The signature beside the manifest, from the share or the web server.
bool ReadSignature(const RunContext& ctx, std::string& signature) {
  const std::string path = ctx.SourcePath + kSignatureName;
  if (!platform::IsUrl(path))
    return platform::ReadWholeFile(path, signature, platform::kLargestReleaseFile) == 0;
  platform::HttpValidators validators;
  bool notModified = false;
  std::string why;
  return platform::FetchFile(path, std::nullopt, signature, validators, notModified, why) == 0 &&
         !notModified;
}

}  // namespace

std::vector<std::string> ReadPublisherKeys(const std::string& scriptPath) {
  std::vector<std::string> keys;
  const auto take = [&keys](const std::string& text) {
    std::string key;
    keys.push_back(platform::Base64Decode(text, key) ? key : text);
  };
  const std::string first = ReadOption(scriptPath, kPublisherKeyOption);
  if (!first.empty()) take(first);
  for (int n = 2;; ++n) {
    const std::string text = ReadOption(scriptPath, kPublisherKeyOption + std::to_string(n));
    if (text.empty()) break;
    take(text);
  }
  return keys;
}

bool ReleaseSigned(const RunContext& ctx, const std::string* manifest, std::string* verified) {
  if (ctx.PublisherKeys.empty()) return true;
  std::string signature;
  if (manifest != nullptr && ReadSignature(ctx, signature) &&
      SignedByOneOf(ctx.PublisherKeys, *manifest, signature)) {
    if (verified != nullptr) *verified = std::move(signature);
    return true;
  }
  return Refused("The release on the share is not signed by the publisher.");
}

bool ReleaseNotOlder(const RunContext& ctx, const Manifest& release, const Manifest& installed) {
  if (ctx.PublisherKeys.empty()) return true;
  const std::string number = std::to_string(release.Release);
  if (release.Release < installed.Release) {
    return Refused("Release " + number + " on the share is older than the installed release " +
                   std::to_string(installed.Release) + ".");
  }
  // A release number names one content for ever: an old signed manifest of the same number
  // cannot be played back over the files that were installed from it.
  if (release.Release == installed.Release && installed.InstalledManifest &&
      *installed.InstalledManifest != release.Digest) {
    return Refused("Release " + number + " on the share is not the release " + number +
                   " installed: a release number is published once.");
  }
  return true;
}

}  // namespace kestrun
