// The manifest of a published release: what the source folder held when the administrator
// published it (each file's SHA-256, size, last-write time and version), as a text file the
// run reads before it trusts the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/hash.h"
#include "platform/http.h"

namespace kestrun {

/// The manifest's file name in the source folder.
inline constexpr char kManifestName[] = "kestrun.manifest";

/// The record of what a program folder got installed from releases, in the same format.
inline constexpr char kInstalledRecordName[] = "kestrun.installed";

/// The format version this program writes and reads.
inline constexpr int kManifestFormat = 1;

/// The highest release number /publish gives: numbers never wrap, and nine digits are far more
/// releases than any program will see.
inline constexpr uint64_t kMaxRelease = 999999999;

/// A release's manifest names files of one folder; the install record names files by their full
/// path, and its header says "installed" where a manifest's says "manifest".
enum class ManifestKind { Release, InstallRecord };

/// One published file.
struct ManifestEntry {
  std::string Name;
  platform::Sha256Digest Hash{};
  uint64_t Size = 0;
  int64_t LastWriteTime = 0;  // a FILETIME: 100-ns intervals since 1601-01-01, UTC
  std::string Version;        // the version text; empty for a file without a version resource

  bool operator==(const ManifestEntry&) const = default;
};

/// A published release.
struct Manifest {
  uint64_t Release = 0;
  int64_t Published = 0;  // a FILETIME, UTC
  std::string Computer;
  std::vector<ManifestEntry> Files;
  platform::Sha256Digest Digest{};  // the SHA-256 of the whole text it was read from
  // In an install record: the Digest of the release installed last, when it is known.
  std::optional<platform::Sha256Digest> InstalledManifest;
  // Put added an entry or changed one since the manifest was read.
  bool Edited = false;

  /// The entry of `name` (compared without regard to letter case); nullptr when the release has
  /// no such file. Valid after Index() or ParseManifest.
  const ManifestEntry* Find(const std::string& name) const;
  /// Makes Find answer for the entries as they now stand; false when two have the same name.
  bool Index();
  /// Adds an entry, or replaces the one of the same name; sets Edited when that changes anything.
  void Put(const ManifestEntry& entry);

 private:
  std::unordered_map<std::string, size_t> byName_;
};

/// The manifest as text: header lines, one line per file in the order of `Files`, and an end
/// line with the count of files and the SHA-256 of every byte before it.
std::string ManifestText(const Manifest& manifest, ManifestKind kind = ManifestKind::Release);

/// Reads a manifest's text. False, with the reason in `why`, for anything but a complete
/// manifest as ManifestText writes it: another format version, a field out of form, a line
/// missing, added or changed, a name given twice.
bool ParseManifest(const std::string& text, Manifest& manifest, std::string& why,
                   ManifestKind kind = ManifestKind::Release);

/// A FILETIME as ISO-8601 UTC text with all seven fraction digits: 2026-12-17T15:03:49.1234567Z.
std::string UtcTimeText(int64_t fileTime);

/// The files a manifest names, as a web server's folder serves them (listed as archived files).
std::vector<platform::RemoteFile> RemoteFiles(const Manifest& manifest);

/// Reads the text UtcTimeText writes; false for anything else.
bool ParseUtcTime(const std::string& text, int64_t& fileTime);

}  // namespace kestrun
