// Source folders the file system reaches: listed once, read and copied where they stand.
#include "source/source_kinds.h"

#include "platform/paths.h"
#include "platform/release_io.h"
#include "platform/system.h"
#include "release/manifest.h"
#include "release/release_signature.h"
#include "util/errors.h"

namespace kestrun {

PrivateCopies::~PrivateCopies() {
  for (const std::string& path : paths_) {
    // A copy keeps its source's attributes: a read-only one could not be deleted.
    platform::ChangeAttributes(path, platform::kAttrArchive);
    platform::RemoveFile(path);
  }
}

std::string PrivateCopies::NewPath(const std::string& name) {
  paths_.push_back(platform::TempFolder() + "kestrun-" +
                   std::to_string(platform::CurrentProcessId()) + "-source-" +
                   std::to_string(paths_.size()) + "-" + platform::FileNamePart(name));
  return paths_.back();
}

const platform::FolderListing& ShareSource::Listing(const std::string& folder) {
  return listings_.Of(folder);
}

void ShareSource::Confine(const std::string& folder, std::vector<platform::FoundFile> entries) {
  listings_.Put(folder, std::make_shared<const platform::FolderListing>(folder, entries, 0));
}

std::optional<platform::FoundFile> ShareSource::Entry(const std::string& path) {
  return platform::FindFileEntry(path);
}

bool ShareSource::ReadVersion(const std::string& path, uint16_t parts[4]) {
  return platform::ReadFileVersion(path, parts);
}

uint32_t ShareSource::CopyInto(Machine& machine, const std::string& path, const std::string& target,
                               const platform::Sha256Digest* expected) {
  return machine.CopyFileOver(path, target, expected);
}

std::string ShareSource::ReadableCopy(const std::string& path,
                                      const platform::Sha256Digest* expected, uint32_t& code) {
  code = 0;
  if (expected == nullptr) return path;
  // The bytes are hashed as they are copied and read from the copy only: whoever can write to
  // the share cannot swap the file between the check and the reading.
  const std::string copy = copies_.NewPath(path);
  code = platform::CopyFileOver(path, copy, expected);
  return code == 0 ? copy : std::string();
}

uint32_t ShareSource::ReadManifest(const std::string& folder, std::string& text, std::string&) {
  const platform::FolderListing& listing = listings_.Of(folder);
  if (listing.Status() != 0) return listing.Status();
  if (platform::DirSearch(listing, kManifestName).Status() != 0) return util::kErrorFileNotFound;
  return platform::ReadWholeFile(folder + kManifestName, text, platform::kLargestReleaseFile);
}

bool ShareSource::ReadSignature(const std::string& folder, std::string& signature) {
  return platform::ReadWholeFile(folder + kSignatureName, signature, platform::kLargestReleaseFile) == 0;
}

}  // namespace kestrun
