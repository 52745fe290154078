// Where a release store keeps what, for the commands that write it and the runs that read it
// (from a share or a web server): the marker that makes a folder a store, every distinct file
// once by its SHA-256, each release's manifest, one file per channel.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hash.h"
#include "release/manifest.h"
#include "release/release_signature.h"

namespace kestrun {

/// The store's marker file: a folder that holds it is a release store.
inline constexpr char kStoreMarkerName[] = "kestrun.store";

/// The marker's text.
inline constexpr char kStoreMarkerText[] = "kestrun store 1\n";

/// The places of a store whose root (a folder or a URL) ends with its separator, which every
/// place below it uses too: STORE\content\ab\abcd..., STORE\releases\N\kestrun.manifest,
/// STORE\channels\NAME.
struct StoreLayout {
  std::string Root;

  char Separator() const { return Root.empty() ? '/' : Root.back(); }
  std::string Marker() const { return Root + kStoreMarkerName; }
  std::string Content() const { return Root + "content" + Separator(); }
  std::string Releases() const { return Root + "releases" + Separator(); }
  std::string Channels() const { return Root + "channels" + Separator(); }
  /// The folder of the stored files whose hash begins with the two digits of `hex`.
  std::string ContentFolder(const std::string& hex) const {
    return Content() + hex.substr(0, 2) + Separator();
  }
  /// The stored file of that SHA-256: 64 lower-case hexadecimal digits.
  std::string ContentFile(const platform::Sha256Digest& digest) const {
    const std::string hex = platform::DigestText(digest);
    return ContentFolder(hex) + hex;
  }
  std::string ReleaseFolder(uint64_t release) const {
    return Releases() + std::to_string(release) + Separator();
  }
  std::string ReleaseManifest(uint64_t release) const {
    return ReleaseFolder(release) + kManifestName;
  }
  std::string ReleaseSignature(uint64_t release) const {
    return ReleaseFolder(release) + kSignatureName;
  }
  /// A channel's file; `name` in lower case.
  std::string ChannelFile(const std::string& name) const { return Channels() + name; }
};

}  // namespace kestrun
