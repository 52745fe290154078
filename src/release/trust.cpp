// The one decision whether a release may be installed. The signature is held against the
// manifest's bytes before they are believed, the files against the listing before anything is
// copied, and the release order against the record of what was installed last.
#include "release/trust.h"

#include <utility>

#include "platform/base64.h"
#include "release/release_signature.h"
#include "util/name_rules.h"

namespace kestrun {
namespace {

constexpr uint32_t kNeverInstalled =
    platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;

ReleaseVerdict Verdict(Trust kind, std::string file = {}, std::string why = {}) {
  ReleaseVerdict verdict;
  verdict.Kind = kind;
  verdict.File = std::move(file);
  verdict.Why = std::move(why);
  return verdict;
}

}  // namespace

ReleaseVerdict JudgeRelease(const ReleaseEvidence& in) {
  const bool keys = !in.Keys.empty();
  if (!in.HasManifest) return Verdict(keys ? Trust::NotSigned : Trust::NoRelease);
  // Bytes nobody trusted signed are not read at all.
  if (keys && (in.Manifest == nullptr || in.Signature == nullptr ||
               !SignedByOneOf(in.Keys, *in.Manifest, *in.Signature))) {
    return Verdict(Trust::NotSigned);
  }
  if (in.Manifest == nullptr) return Verdict(Trust::Incomplete, kManifestName);
  auto release = std::make_shared<Manifest>();
  std::string why;
  if (!ParseManifest(*in.Manifest, *release, why))
    return Verdict(Trust::Incomplete, kManifestName, why);
  ReleaseVerdict verdict;
  verdict.Release = release;
  verdict.Checked.reserve(release->Files.size());
  for (const ManifestEntry& entry : release->Files) {
    // A name Windows reads as another object is refused for what it is, on both builds, before
    // the listing is asked: Windows could never list it, and a wildcard in it would match others.
    if (std::string reason = ForeignNameReason(entry.Name); !reason.empty()) {
      verdict.Checked.clear();
      verdict.Kind = Trust::ForeignName;
      verdict.File = entry.Name;
      verdict.Why = std::move(reason);
      return verdict;
    }
    bool same = in.Listing != nullptr;
    if (same) {
      const platform::DirSearch search(*in.Listing, entry.Name);
      same = search.Status() == 0;
      if (same) {
        const platform::FoundFile& found = search.Current();
        same = (found.attributes & kNeverInstalled) == 0 && found.size == entry.Size &&
               found.lastWriteTime == entry.LastWriteTime;
        if (same) verdict.Checked.push_back(found);
      }
    }
    if (!same) {
      verdict.Kind = Trust::Incomplete;
      verdict.File = entry.Name;
      verdict.Checked.clear();
      return verdict;
    }
  }
  verdict.Kind = Trust::Trusted;
  if (keys && in.Installed != nullptr) {
    const Manifest& installed = *in.Installed;
    if (release->Release < installed.Release) {
      verdict.Kind = Trust::Older;
      verdict.InstalledRelease = installed.Release;
    }
    // A release number names one content for ever: an old signed manifest of the same number
    // cannot be played back over the files that were installed from it.
    if (release->Release == installed.Release && installed.InstalledManifest &&
        *installed.InstalledManifest != release->Digest) {
      verdict.Kind = Trust::NumberReused;
    }
  }
  if (verdict.Kind != Trust::Trusted) verdict.Checked.clear();
  return verdict;
}

std::string RefusalText(const ReleaseVerdict& verdict) {
  const auto number = [&verdict] { return std::to_string(verdict.Release->Release); };
  switch (verdict.Kind) {
    case Trust::NoRelease:
    case Trust::Trusted: return {};
    case Trust::Incomplete:
      return "The release on the share is incomplete: " + verdict.File +
             " differs from the published release.";
    case Trust::ForeignName:
      return "The release on the share names \"" + verdict.File +
             "\", which is no file name on Windows (" + verdict.Why + "): nothing is installed.";
    case Trust::NotSigned: return "The release on the share is not signed by the publisher.";
    case Trust::Older:
      return "Release " + number() + " on the share is older than the installed release " +
             std::to_string(verdict.InstalledRelease) + ".";
    case Trust::NumberReused:
      return "Release " + number() + " on the share is not the release " + number() +
             " installed: a release number is published once.";
  }
  return {};
}

std::string PublisherKeyOf(const std::string& text) {
  std::string key;
  return platform::Base64Decode(text, key) ? key : text;
}

}  // namespace kestrun
