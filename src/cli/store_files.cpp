// The release store's files: its marker, content by hash, release manifests and channel
// files, each written under a temporary name and renamed, so that a reader sees a file whole.
#include "cli/store_files.h"

#include <algorithm>
#include <charconv>

#include "cli/release_folder.h"
#include "console/screen.h"
#include "platform/paths.h"
#include "platform/errors.h"
#include "platform/release_io.h"
#include "platform/run_lock.h"
#include "release/release_signature.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

constexpr uint64_t kLockWaitMs = 30000;

}  // namespace

bool ReadDecimal(const std::string& text, uint64_t& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string WithSeparator(std::string path) {
  if (!path.empty() && !platform::EndsWithSeparator(path)) path += platform::kPathSeparator;
  return path;
}

bool IsFolder(const std::string& path) {
  uint32_t attributes = 0;
  return platform::QueryAttributes(path, attributes) == 0 &&
         (attributes & platform::kAttrDirectory) != 0;
}

// The names in `folder` (ending with a separator), "." and ".." left out; false when the folder
// cannot be read (a missing folder is an empty one).
bool ListFolder(const std::string& folder, std::vector<platform::FoundFile>& entries,
                uint32_t& status) {
  platform::DirSearch search(folder + "*");
  status = search.Status();
  if (status == util::kErrorFileNotFound || status == util::kErrorPathNotFound) {
    status = 0;
    return true;
  }
  for (; search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    if (found.name != "." && found.name != "..") entries.push_back(found);
  }
  return status == 0;
}

// Makes `folder` (without its trailing separator) and every missing parent; 0 or the error code.
uint32_t MakeFolders(std::string folder) {
  while (folder.size() > 1 && platform::IsPathDelimiter(folder.back())) folder.pop_back();
  if (IsFolder(folder)) return 0;
  std::string parent = platform::FolderPart(folder);
  while (parent.size() > 1 && platform::IsPathDelimiter(parent.back())) parent.pop_back();
  if (!parent.empty() && parent.size() < folder.size() && parent.back() != ':' &&
      !platform::IsPathDelimiter(parent.back())) {
    if (const uint32_t code = MakeFolders(parent); code != 0) return code;
  }
  const uint32_t code = platform::MakeFolder(folder);
  return code == util::kErrorAlreadyExists && IsFolder(folder) ? 0 : code;
}

// The fingerprint a signature file names, without verifying it (the store holds no public key).
std::string SignatureKey(const std::string& signatureText) {
  const size_t at = signatureText.find("\nkey ");
  if (at == std::string::npos) return std::string();
  const size_t end = signatureText.find('\n', at + 1);
  return signatureText.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// Reads release `number`; false when its manifest is missing or cannot be read (`why` then says
// which, empty for a missing manifest: a release that a killed /add never finished).
bool ReadRelease(const Store& store, uint64_t number, StoredRelease& release, std::string& why) {
  const std::string folder = store.ReleaseFolder(number);
  why.clear();
  const uint32_t code = platform::ReadWholeFile(folder + kManifestName, release.Text);
  if (code == util::kErrorFileNotFound || code == util::kErrorPathNotFound) return false;
  if (code != 0) {
    why =
        "The manifest " + folder + kManifestName + " cannot be read: " + ErrorCodeText(code) + ".";
    return false;
  }
  std::string reason;
  if (!ParseManifest(release.Text, release.Release, reason) || release.Release.Release != number) {
    why = "The manifest " + folder + kManifestName + " is damaged (" +
          (reason.empty() ? "another release number" : reason) + ").";
    return false;
  }
  std::string signature;
  if (platform::ReadWholeFile(folder + kSignatureName, signature) == 0)
    release.SignedBy = SignatureKey(signature);
  for (const ManifestEntry& entry : release.Release.Files) release.Bytes += entry.Size;
  return true;
}

// The numbers of the folders under releases/, complete or not, in ascending order.
bool ReleaseNumbers(const Store& store, std::vector<uint64_t>& numbers, std::string& why) {
  std::vector<platform::FoundFile> entries;
  uint32_t status = 0;
  if (!ListFolder(store.Releases(), entries, status)) {
    why = "The folder " + store.Releases() + " cannot be read: " + ErrorCodeText(status) + ".";
    return false;
  }
  for (const platform::FoundFile& entry : entries) {
    uint64_t number = 0;
    if ((entry.attributes & platform::kAttrDirectory) != 0 && ReadDecimal(entry.name, number))
      numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  return true;
}

// Every complete release; false with the reason when one cannot be read.
bool ReadReleases(const Store& store, std::map<uint64_t, StoredRelease>& releases,
                  std::string& why) {
  std::vector<uint64_t> numbers;
  if (!ReleaseNumbers(store, numbers, why)) return false;
  for (const uint64_t number : numbers) {
    StoredRelease release;
    if (ReadRelease(store, number, release, why)) {
      releases.emplace(number, std::move(release));
    } else if (!why.empty()) {
      return false;
    }
  }
  return true;
}

// The channel file of `name`: none when the channel has none yet; false with the reason when
// it cannot be read.
bool ReadChannel(const Store& store, const std::string& name, std::optional<ChannelFile>& file,
                 std::string& why) {
  std::string text;
  const std::string path = store.ChannelFile(name);
  const uint32_t code = platform::ReadWholeFile(path, text);
  file.reset();
  if (code == util::kErrorFileNotFound || code == util::kErrorPathNotFound) return true;
  if (code != 0) {
    why = "The channel file " + path + " cannot be read: " + ErrorCodeText(code) + ".";
    return false;
  }
  ChannelFile read;
  std::string reason;
  if (!ParseChannel(text, read, reason)) {
    why = "The channel file " + path + " is damaged (" + reason + ").";
    return false;
  }
  if (read.Content.Name != name) {
    why = "The channel file " + path + " is the file of the channel " + read.Content.Name + ".";
    return false;
  }
  file = std::move(read);
  return true;
}

// The names of the store's channels, in order.
bool ChannelNames(const Store& store, std::vector<std::string>& names, std::string& why) {
  std::vector<platform::FoundFile> entries;
  uint32_t status = 0;
  if (!ListFolder(store.Channels(), entries, status)) {
    why = "The folder " + store.Channels() + " cannot be read: " + ErrorCodeText(status) + ".";
    return false;
  }
  for (const platform::FoundFile& entry : entries) {
    if ((entry.attributes & platform::kAttrDirectory) == 0 && IsChannelName(entry.name) &&
        entry.name == [&] {
          std::string lower = entry.name;
          for (char& c : lower) c = LowerAscii(c);
          return lower;
        }()) {
      names.push_back(entry.name);
    }
  }
  std::sort(names.begin(), names.end());
  return true;
}

// The store must be one: its marker tells it from any other folder, which the commands never
// change.
bool OpenStore(const Store& store, std::string& why) {
  std::string marker;
  if (platform::ReadWholeFile(store.Marker(), marker) == 0 && marker == kStoreMarkerText)
    return true;
  why = "The folder " + store.Root + " is no release store (it holds no " + kStoreMarkerName + ").";
  return false;
}

// One command at a time writes to a store (from this computer; a store is written from one).
bool LockStore(const Store& store, std::string& why) {
  if (platform::TakeRunLock(store.Root, kLockWaitMs)) return true;
  why = "Another command is working on the store " + store.Root + ".";
  return false;
}

// The channel's file, signed with `pem` when given, in one rename.
bool WriteChannel(const Store& store, const Channel& channel, const std::string& pem,
                  std::string& why) {
  const std::string body = ChannelText(channel);
  std::string signature, fingerprint;
  if (!pem.empty() && !SignText(pem, body, signature, fingerprint)) {
    why = "The channel file cannot be signed.";
    return false;
  }
  if (const uint32_t code = MakeFolders(store.Channels()); code != 0) {
    why = "The folder " + store.Channels() + " cannot be made: " + ErrorCodeText(code) + ".";
    return false;
  }
  const std::string path = store.ChannelFile(channel.Name);
  if (const uint32_t code = platform::ReplaceWholeFile(path, body + signature); code != 0) {
    why = "The channel file " + path + " cannot be written: " + ErrorCodeText(code) + ".";
    return false;
  }
  if (!fingerprint.empty()) Write("=> Signed with the key " + fingerprint + ".\n");
  return true;
}

// A store is made in a folder that is missing or empty; any other folder without the marker is
// refused, so that a mistyped /store never writes into a folder of other files.
bool StoreToMake(const Store& store, bool& make, std::string& why) {
  make = false;
  std::string ignored;
  if (OpenStore(store, ignored)) return true;
  std::vector<platform::FoundFile> entries;
  uint32_t status = 0;
  if (IsFolder(store.Root) && (!ListFolder(store.Root, entries, status) || !entries.empty())) {
    why = "The folder " + store.Root + " is neither a release store nor empty.";
    return false;
  }
  make = true;
  return true;
}

bool MakeStore(const Store& store, std::string& why) {
  for (const std::string& folder :
       {store.Root, store.Content(), store.Releases(), store.Channels()}) {
    if (const uint32_t code = MakeFolders(folder); code != 0) {
      why = "The folder " + folder + " cannot be made: " + ErrorCodeText(code) + ".";
      return false;
    }
  }
  if (const uint32_t code = platform::ReplaceWholeFile(store.Marker(), kStoreMarkerText);
      code != 0) {
    why = "The file " + store.Marker() + " cannot be written: " + ErrorCodeText(code) + ".";
    return false;
  }
  Write("=> Made the release store " + store.Root + ".\n");
  return true;
}

// Empties the folder of a release that a killed /add left without its manifest, so that its
// number is taken again with nothing of the old attempt in it.
bool ClearUnfinished(const std::string& folder, std::string& why) {
  std::vector<platform::FoundFile> entries;
  uint32_t status = 0;
  if (!ListFolder(folder, entries, status)) {
    why = "The folder " + folder + " cannot be read: " + ErrorCodeText(status) + ".";
    return false;
  }
  for (const platform::FoundFile& entry : entries) {
    if ((entry.attributes & platform::kAttrDirectory) != 0) continue;
    platform::ChangeAttributes(folder + entry.name, platform::kAttrNormal);
    if (const uint32_t code = platform::RemoveFile(folder + entry.name); code != 0) {
      why = "The file " + folder + entry.name + " cannot be removed: " + ErrorCodeText(code) + ".";
      return false;
    }
  }
  const uint32_t code = platform::MakeFolder(folder);
  if (code != 0 && code != util::kErrorAlreadyExists) {
    why = "The folder " + folder + " cannot be made: " + ErrorCodeText(code) + ".";
    return false;
  }
  return true;
}

// Stores the file `entry` of `folder` by its hash unless the store has it; true with `added`
// when it was stored now.
bool StoreContent(const Store& store, const std::string& folder, const ManifestEntry& entry,
                  bool& added, std::string& why) {
  const std::string target = store.ContentFile(entry.Hash);
  const std::optional<platform::FoundFile> stored = platform::FindFileEntry(target);
  added = false;
  if (stored && stored->size == entry.Size) return true;
  const std::string hex = platform::DigestText(entry.Hash);
  if (const uint32_t code = MakeFolders(store.ContentFolder(hex)); code != 0) {
    why =
        "The folder " + store.ContentFolder(hex) + " cannot be made: " + ErrorCodeText(code) + ".";
    return false;
  }
  // A stored file of another size is damage (its name is its hash): it is written again.
  if (stored) platform::ChangeAttributes(target, platform::kAttrNormal);
  const uint32_t code = platform::CopyFileOver(folder + entry.Name, target, &entry.Hash);
  if (code == util::kErrorReleaseMismatch) {
    why =
        "The file " + folder + entry.Name + " changed while it was read: it is still being copied.";
    return false;
  }
  if (code != 0) {
    why = "The file " + folder + entry.Name + " cannot be stored as " + target + ": " +
          ErrorCodeText(code) + ".";
    return false;
  }
  added = true;
  return true;
}

// Removes the files of `folder` and the folder; false with the reason.
bool RemoveRelease(const std::string& folder, std::string& why) {
  // The manifest first: the release is gone in one step, whatever is left after a failure.
  const uint32_t code = platform::RemoveFile(folder + kManifestName);
  if (code != 0 && code != util::kErrorFileNotFound) {
    why = "The manifest " + folder + kManifestName + " cannot be removed: " + ErrorCodeText(code) +
          ".";
    return false;
  }
  if (!ClearUnfinished(folder, why)) return false;
  if (const uint32_t removed = platform::RemoveFolder(folder); removed != 0) {
    why = "The folder " + folder + " cannot be removed: " + ErrorCodeText(removed) + ".";
    return false;
  }
  return true;
}

}  // namespace kestrun
