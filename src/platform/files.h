// The file system: directory search, attributes, copy, delete, folders, file times, version
// resources and operations delayed to the next restart. Results are Windows error codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

/// A directory search (FindFirstFileA / FindNextFileA): `*` and `?` in the last component,
/// matched without regard to case. Entries come in the order the file system gives them
/// (on Linux "." and ".." first, then by name without regard to case).
class DirSearch {
 public:
  explicit DirSearch(const std::string& pattern);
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
  std::unique_ptr<Impl> impl_;
};

/// GetFileAttributesA: 0 and the attributes, or the error code.
uint32_t QueryAttributes(const std::string& path, uint32_t& attributes);

/// SetFileAttributesA.
uint32_t ChangeAttributes(const std::string& path, uint32_t attributes);

/// CopyFileA with bFailIfExists FALSE: overwrites the target, carries over the last-write time
/// and the attributes. A read-only or hidden target gives 5. The copy is written beside the
/// target under a temporary name and renamed over it when complete, so that a failed or killed
/// copy leaves the installed file as it was.
uint32_t CopyFileOver(const std::string& source, const std::string& target);

/// DeleteFileA. A read-only file gives 5.
uint32_t RemoveFile(const std::string& path);

/// CreateDirectoryA (the last component only).
uint32_t MakeFolder(const std::string& path);

/// RemoveDirectoryA (an empty folder only).
uint32_t RemoveFolder(const std::string& path);

/// MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT: renames `from` to `to` at the next restart, or
/// deletes `from` when there is no `to`.
uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to);

/// The short (8.3) form of an existing path (GetShortPathNameA); the path itself where the
/// file system has no short names or the call fails.
std::string ShortPathName(const std::string& path);

/// Removes what copies and saves of runs that were killed left beside their targets in `folder`:
/// files of this program's temporary names whose process has ended and that nobody holds open.
/// A copy (and on Linux a save) does this once per folder and process before it adds its own, so
/// a file with this process's id is an earlier process's.
void RemoveStaleTemporaries(const std::string& folder);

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
