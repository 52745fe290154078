// Whether a release may be installed: one decision over what the caller gathered (the trusted
// keys, the manifest's bytes, its signature, the source folder's listing, the install record),
// shared by the run, the plan, the check and the verification of a source folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "release/manifest.h"

namespace kestrun {

/// What the source folder's release is worth.
enum class Trust {
  NoRelease,     // no manifest and no publisher keys: the folder is used as it always was
  Trusted,       // a release to install
  Incomplete,    // a file missing or differing from the manifest, or a manifest out of form
  ForeignName,   // the manifest names a file Windows reads as another object (a device, a stream)
  NotSigned,     // publisher keys, and no valid signature by one of them
  Older,         // signed, but older than the release installed last
  NumberReused,  // signed, with the installed release's number but other content
};

/// What the caller gathered of the source folder and the program folder.
struct ReleaseEvidence {
  std::vector<std::string> Keys;           // the publisher keys of the installed script
  bool HasManifest = false;                // the folder holds a manifest (readable or not)
  const std::string* Manifest = nullptr;   // its exact bytes; null when it cannot be read
  const std::string* Signature = nullptr;  // the signature file's text; null when none
  const platform::FolderListing* Listing = nullptr;  // the folder's files as listed
  const kestrun::Manifest* Installed = nullptr;      // the install record; null when none
};

/// The decision, and what it was taken on.
struct ReleaseVerdict {
  Trust Kind = Trust::NoRelease;
  std::string File;  // Incomplete: the file missing or differing, or the manifest's own name;
                     // ForeignName: the name
  std::string Why;   // Incomplete over the manifest: why it cannot be read (empty: no bytes);
                     // ForeignName: what Windows makes of the name
  std::shared_ptr<kestrun::Manifest> Release;  // the release read, once it was read
  std::vector<platform::FoundFile> Checked;    // Trusted: the listed files the release names
  uint64_t InstalledRelease = 0;               // Older: the release installed last
};

/// The one decision. With keys: a release must be signed by one of them over the manifest's
/// exact bytes (a folder without a manifest is refused too), must not be older than the
/// release the record names, nor carry its number with other bytes. With or without keys:
/// every file the manifest names must be listed as a plain file of its size and time. Reads
/// nothing but its arguments.
ReleaseVerdict JudgeRelease(const ReleaseEvidence& evidence);

/// The run's line for a refusal, without its "=> ": "The release on the share is incomplete:
/// one.dll differs from the published release.", and likewise for the other refusals. Empty
/// for NoRelease and Trusted.
std::string RefusalText(const ReleaseVerdict& verdict);

/// The publisher key of the script's text of one PublisherKey line: the decoded key, or the
/// text itself when it is no base64 (a key that verifies nothing).
std::string PublisherKeyOf(const std::string& text);

}  // namespace kestrun
