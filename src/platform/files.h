// The file system: directory search, attributes, copy, delete, folders, file times, version
// resources and operations delayed to the next restart. Results are Windows error codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listings.h"
#include "platform/hash.h"
#include "platform/name_index.h"

namespace platform {

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrNormal = 0x80;

/// One entry of a directory search. `lastWriteTime` is a Windows FILETIME: 100-nanosecond
/// intervals since 1601-01-01, UTC.
struct FoundFile {
  std::string name;
  uint64_t size = 0;
  int64_t lastWriteTime = 0;
  uint32_t attributes = 0;
};

/// A snapshot of one folder, read once (FindFirstFileExA over "folder\*" with a large fetch on
/// Windows) and searched any number of times as DirSearch would search the folder itself. The
/// entries are kept compactly: one text for all names and a small record for each entry.
class FolderListing {
 public:
  /// Reads the folder (its path ends with a separator). A folder that cannot be read makes a
  /// listing whose every search fails with the code the reading failed with.
  explicit FolderListing(const std::string& folder);
  /// A folder that is not read from a disk (a folder on a web server, known from its manifest):
  /// its entries as given, or, with a `status` other than 0, every search failing with it.
  FolderListing(const std::string& folder, const std::vector<FoundFile>& entries, uint32_t status);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  /// 0, or the error code of reading the folder.
  uint32_t Status() const { return status_; }

 private:
  friend class DirSearch;
  friend class InstalledFolders;
  struct Entry {
    uint32_t nameAt = 0;  // in names_: the long name, then the short name (if any)
    uint16_t nameLength = 0;
    uint8_t shortLength = 0;
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t lastWriteTime = 0;
  };
  void Add(const std::string& name, const std::string& shortName, uint64_t size,
           int64_t lastWriteTime, uint32_t attributes) const;
  void Index() const;
  /// Makes the listing ready for Matches, where the backend reads the folder on first need.
  void Read() const;
  /// Linux: reads the names without putting them in search order, for FindName.
  void ReadNames() const;
  /// Linux: the name a search for a name without wildcards finds (the name spelled as written,
  /// else the first in search order of those equal to it but for case), without putting the
  /// whole folder in search order; empty when there is none.
  std::string_view FindName(const std::string& name) const;
  /// Linux: the `i`th name as read.
  std::string_view NameAt(uint32_t i) const;
  std::string NameOf(const Entry& entry) const {
    return names_.substr(entry.nameAt, entry.nameLength);
  }
  std::string ShortNameOf(const Entry& entry) const {
    return names_.substr(entry.nameAt + entry.nameLength, entry.shortLength);
  }
  /// Whether the listing answers a search for `name` as the folder would (else the caller asks
  /// the folder).
  bool Answers(const std::string& name) const;
  /// A search for the name without wildcards `name` answered without putting the whole folder
  /// in search order: true with `found` and `status` (0, 2, or the listing's error), false
  /// where the backend has no quicker way than Matches.
  bool FindExact(const std::string& name, FoundFile& found, uint32_t& status) const;
  /// Linux: the entry named exactly `name` as it is on disk now, looked at relative to the
  /// folder held open; false when there is none so spelled (always on Windows, whose listing
  /// holds the entries' status).
  bool FindAsWritten(const std::string& name, FoundFile& found) const;
  /// The entries a search for `name` in the folder finds, in search order; `status` 0, 2 when
  /// none matches, or the listing's error.
  std::vector<uint32_t> Matches(const std::string& name, uint32_t& status) const;
  /// The current state of a listed entry: false when it is no longer there.
  bool Describe(uint32_t index, FoundFile& found) const;
  /// The listed entry as the listing holds it: name, size, time and attributes.
  void DescribeAsListed(uint32_t index, FoundFile& found) const;
  /// Windows: the entry the folder itself finds now for the name without wildcards `name`, which
  /// the listing lacks (another program may have added it since), put in the listing; false when
  /// there is none, or where the backend has looked already (Linux, by FindAsWritten).
  bool FindAdded(const std::string& name, FoundFile& found);
  /// Puts an entry into a listing already indexed, after the entries with the same name but for
  /// case.
  void Insert(const FoundFile& entry, const std::string& shortName);
  /// Windows: reads the folder's entries again, with their short names or without.
  void ReadEntries(bool shortNames) const;

  std::string folder_;
  // Filled by the constructor, or by Read() on first need.
  mutable uint32_t status_ = 0;
  mutable bool read_ = false;
  mutable std::string names_;
  mutable std::vector<Entry> entries_;
  mutable std::vector<uint32_t> byName_;       // entries in upper-case order of the long name
  mutable std::vector<uint32_t> byShortName_;  // entries with a short name, in its upper-case order
  // Linux: the names as read, each ended by a zero byte in names_, and their index.
  mutable std::vector<uint32_t> nameStarts_;
  mutable NameIndex byFolded_;
  int handle_ = -1;                  // the folder held open, where the backend keeps one
  bool root_ = false;                // a root folder, which has no "." and ".."
  bool given_ = false;               // the entries were given, not read
  mutable bool shortNames_ = false;  // Windows: the entries carry their 8.3 names
};

/// The installed folders as one run sees them: each listed once, when a look-up first needs it,
/// and kept current with the changes the run reports, so that a look-up of many files costs one
/// search of their folder instead of one search each.
class InstalledFolders {
 public:
  InstalledFolders();
  ~InstalledFolders();
  InstalledFolders(const InstalledFolders&) = delete;
  InstalledFolders& operator=(const InstalledFolders&) = delete;

  /// The entry of the file at `path` (no wildcards) as FindFileEntry gives it: from its folder's
  /// listing, or read again where the run has changed it since.
  std::optional<FoundFile> FindFile(const std::string& path);
  /// The run has changed, or tried to change, the file or folder at `path`: a later look-up reads
  /// it again; a folder's own listing is read again too.
  void Changed(const std::string& path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// A directory search (FindFirstFileA / FindNextFileA): `*` and `?` in the last component,
/// matched without regard to case. Entries come in the order the file system gives them
/// (on Linux "." and ".." first, then by name without regard to case).
class DirSearch {
 public:
  explicit DirSearch(const std::string& pattern);
  /// A search of the listed folder for `name` (the last component only), answered from the
  /// listing; the listing must outlive the search.
  DirSearch(const FolderListing& listing, const std::string& name);
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  /// 0 while Current() is a match; else the search's error code (2 or 3 when nothing matched
  /// at all, 18 after the last entry).
  uint32_t Status() const;
  const FoundFile& Current() const;
  void Next();

 private:
  struct Impl;
  // Deletes the backend's part where that is defined, so that the shared code may hold one.
  struct ImplDelete {
    void operator()(Impl* impl) const;
  };
  std::unique_ptr<Impl, ImplDelete> impl_;
  // A search answered from a listing.
  const FolderListing* listing_ = nullptr;
  std::vector<uint32_t> matches_;
  size_t next_ = 0;
  uint32_t status_ = 0;
  FoundFile current_;
  void ListingAdvance();
};

/// The entry of the file at `path` from one directory search; none when nothing is found or the
/// entry is a folder.
inline std::optional<FoundFile> FindFileEntry(const std::string& path) {
  DirSearch search(path);
  if (search.Status() != 0 || (search.Current().attributes & kAttrDirectory) != 0)
    return std::nullopt;
  return search.Current();
}

/// True when a directory search for `pattern` would list an entry named `name`: the last
/// component of the pattern matched the way the search matches it; false when that component
/// matches nothing at all (it is empty once trailing dots and blanks are gone).
bool MatchesPattern(const std::string& pattern, const std::string& name);

/// True when a directory search lists `a` before `b`: ".", "..", then by the upper-case name,
/// names equal but for case in byte order (the order of an NTFS listing).
bool SearchOrderBefore(std::string_view a, std::string_view b);

/// GetFileAttributesA: 0 and the attributes, or the error code.
uint32_t QueryAttributes(const std::string& path, uint32_t& attributes);

/// SetFileAttributesA.
uint32_t ChangeAttributes(const std::string& path, uint32_t attributes);

/// CopyFileA with bFailIfExists FALSE: overwrites the target, carries over the last-write time
/// and the attributes. A read-only or hidden target gives 5. The copy is written beside the
/// target under a temporary name and renamed over it when complete, so that a failed or killed
/// copy leaves the installed file as it was. With `expected`, the bytes are hashed as they are
/// copied and a copy whose SHA-256 differs is removed before the rename:
/// util::kErrorReleaseMismatch.
uint32_t CopyFileOver(const std::string& source, const std::string& target,
                      const Sha256Digest* expected = nullptr);

/// DeleteFileA. A read-only file gives 5.
uint32_t RemoveFile(const std::string& path);

/// Whether ProbeChange refuses a file for its attributes (read-only; for a copy on Windows also
/// hidden), or only asks whether the file is held or running: for a caller that has judged the
/// attributes itself, as they will be when the change is made.
enum class ProbeAttributes { Refuse, Ignore };

/// What would keep CopyFileOver (`deleting` false) or RemoveFile (true) from changing the
/// existing file at `path`: a folder, a read-only file (unless `attributes` is Ignore), another
/// process holding it, a running program. Changes nothing; 0 when nothing stands in the way or
/// the file does not exist.
uint32_t ProbeChange(const std::string& path, bool deleting,
                     ProbeAttributes attributes = ProbeAttributes::Refuse);

/// CreateDirectoryA (the last component only).
uint32_t MakeFolder(const std::string& path);

/// RemoveDirectoryA (an empty folder only).
uint32_t RemoveFolder(const std::string& path);

/// MoveFileExA with MOVEFILE_REPLACE_EXISTING: renames a file in one step, over an existing
/// file of the new name.
uint32_t MoveReplacing(const std::string& from, const std::string& to);

/// MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT: renames `from` to `to` at the next restart, or
/// deletes `from` when there is no `to`.
uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to);

/// The short (8.3) form of an existing path (GetShortPathNameA); the path itself where the
/// file system has no short names or the call fails.
std::string ShortPathName(const std::string& path);

/// Removes what copies and saves of runs that were killed left beside their targets in `folder`:
/// files of this program's temporary names whose process has ended and that nobody holds open.
/// A copy (and on Linux a save) does this once per folder and process before it adds its own, so
/// a file with this process's id is an earlier process's, unless this process keeps it aside.
void RemoveStaleTemporaries(const std::string& folder);

/// Test hook of the Linux build, whose copies write the data themselves (the Windows build has
/// none): from now on every file copy fails with the errno value `error` once `afterBytes` bytes
/// are written, as a disk that fills up would; a negative `afterBytes` switches the fault off.
void InjectCopyFault(int64_t afterBytes, int error);

/// A FILETIME converted to local time, to the millisecond.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

/// FileTimeToLocalFileTime + FileTimeToSystemTime.
bool FileTimeToLocal(int64_t fileTime, LocalTime& local);

/// FileTimeToLocalFileTime + FileTimeToDosDateTime; false outside the years 1980 to 2107.
bool FileTimeToDos(int64_t fileTime, uint16_t& dosDate, uint16_t& dosTime);

/// The four parts of the file version in the fixed file information of the file's version
/// resource; false when the file has none.
bool ReadFileVersion(const std::string& path, uint16_t parts[4]);

}  // namespace platform
