// The reading and writing of a release store's files for the administrator's commands: the
// marker, the stored files, the releases' manifests and the channel files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/hash.h"
#include "release/channel.h"
#include "release/manifest.h"
#include "release/store_layout.h"

namespace kestrun {

/// The store as the commands see it.
using Store = StoreLayout;

/// A release of the store as its manifest describes it.
struct StoredRelease {
  Manifest Release;
  std::string Text;      // the manifest's exact bytes
  std::string SignedBy;  // the fingerprint its signature file names; empty when unsigned
  uint64_t Bytes = 0;
};

/// A decimal number without sign, blanks or leading zeros.
bool ReadDecimal(const std::string& text, uint64_t& value);

/// `path` with a separator at its end.
std::string WithSeparator(std::string path);

/// True when `path` is a folder.
bool IsFolder(const std::string& path);

/// The entries of `folder` but "." and ".."; a missing folder is an empty one. False with the
/// error code in `status` when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<platform::FoundFile>& entries,
                uint32_t& status);

/// Makes `folder` and every missing parent; 0 or the error code.
uint32_t MakeFolders(std::string folder);

/// The key fingerprint a signature file names (not verified: the store holds no public key).
std::string SignatureKey(const std::string& signatureText);

/// Reads release `number`. False when its manifest is missing (`why` empty: an /add that never
/// finished) or cannot be read (`why` says so).
bool ReadRelease(const Store& store, uint64_t number, StoredRelease& release, std::string& why);

/// The numbers of the folders under releases/, finished or not, in ascending order.
bool ReleaseNumbers(const Store& store, std::vector<uint64_t>& numbers, std::string& why);

/// Every finished release; false with the reason when one cannot be read.
bool ReadReleases(const Store& store, std::map<uint64_t, StoredRelease>& releases,
                  std::string& why);

/// The channel file of `name`; none when the channel has none yet. False with the reason when
/// it cannot be read or is damaged.
bool ReadChannel(const Store& store, const std::string& name, std::optional<ChannelFile>& file,
                 std::string& why);

/// The names of the store's channels, in order.
bool ChannelNames(const Store& store, std::vector<std::string>& names, std::string& why);

/// True when the folder is a store (its marker is there); else false with the reason.
bool OpenStore(const Store& store, std::string& why);

/// Takes the store's lock for this process (one command at a time from this computer); false
/// with the reason when another command holds it.
bool LockStore(const Store& store, std::string& why);

/// Writes the channel's file, signed with `pem` when it is not empty, in one rename.
bool WriteChannel(const Store& store, const Channel& channel, const std::string& pem,
                  std::string& why);

/// Whether /add must make the store: true for a store, and (with `make`) for a missing or empty
/// folder; false with the reason for any other folder, which is never written to.
bool StoreToMake(const Store& store, bool& make, std::string& why);

/// Makes the store's folders and its marker.
bool MakeStore(const Store& store, std::string& why);

/// Removes the files of a release folder that has no manifest and makes sure it is there.
bool ClearUnfinished(const std::string& folder, std::string& why);

/// Stores the file `entry` of `folder` under its hash unless the store holds it; `added` says
/// whether it was stored now. The copy is checked against the hash before its rename.
bool StoreContent(const Store& store, const std::string& folder, const ManifestEntry& entry,
                  bool& added, std::string& why);

/// Removes a release: its manifest first, then the rest of its folder.
bool RemoveRelease(const std::string& folder, std::string& why);

}  // namespace kestrun
