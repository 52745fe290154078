// Private to the platform layer: what each backend gives the one ini-file layer both builds
// share (profile_common.cpp). The shared layer keeps the parsed files, the series of writes and
// the edits made again on a file another process changed; a backend says where a file is, what
// tells one version of it from another, how it is read and replaced, and which files its
// system's own profile functions keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::profile_backend {

/// What tells one version of a file from another. The shared layer compares stamps whole and
/// looks only at `exists`, `folder` and `size`.
struct FileStamp {
  bool exists = false;
  bool folder = false;
  uint32_t attributes = 0;  ///< Linux: the permission bits; Windows: the file attributes
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t time = 0;
  bool operator==(const FileStamp&) const = default;
};

/// Whether the system's own profile functions read and write the file `name` as the caller gave
/// it (Windows: a file IniFileMapping maps, every file on the 9x family, a name the system
/// refuses); never on Linux.
bool SystemKeeps(const std::string& name);

/// The system's GetPrivateProfileStringA with the shared layer's buffer of 260 bytes.
std::string SystemRead(const std::string& file, const std::string& section,
                       const std::optional<std::string>& key);

/// The system's GetPrivateProfileSectionA with a buffer of 32,767 bytes.
std::string SystemSection(const std::string& file, const std::string& section);

/// The system's WritePrivateProfileStringA: 0 or the error code.
uint32_t SystemWrite(const std::string& file, const std::string& section,
                     const std::optional<std::string>& key,
                     const std::optional<std::string>& value);

/// Whether the system's functions answer a read of a file this process cannot read (Windows);
/// else such a file reads as missing.
bool SystemReadsUnreadable();

/// The full path of the file `name` names (a name without a folder: in the Windows folder).
std::string FilePath(const std::string& name);

/// The key under which a parsed file is kept: equal for two paths only when they name one file.
std::string CacheKey(const std::string& path);

/// The key under which a series of writes is kept: equal for every spelling of one file (Linux:
/// the file's spelling on disk; Windows: the path in upper case).
std::string SeriesKey(const std::string& path);

/// The path by which a series' file is read and replaced, from its key and the path of its
/// first write.
std::string SeriesFile(const std::string& key, const std::string& spelled);

/// Linux: the file `path` names in another letter case when there is none as spelled; false
/// when there is no such file (always on Windows).
bool OtherSpelling(std::string& path);

/// The stamp of the file at `path`; `exists` false when there is none.
FileStamp StampOf(const std::string& path);

/// Reads the whole file: 0 and its bytes, or the error code. `stamp` comes in as the stamp
/// looked at before; a backend that tells the stamp of what it read sets it.
uint32_t ReadWhole(const std::string& path, std::string& raw, FileStamp& stamp);

/// The text of a file's bytes for the shared reader, and whether it is written back as UTF-16;
/// false when the system's functions read such a file instead (a UTF-16 file on Windows).
bool Decode(const std::string& raw, std::string& text, bool& utf16);

/// The bytes that hold `text` in the file.
std::string Encode(const std::string& text, bool utf16);

/// Before a series' first write to the existing file `path`: 0 when the file may be written,
/// else the code the write fails with; `target` is the file to replace (on Linux what a link
/// points to).
uint32_t WritableFile(const std::string& path, const FileStamp& stamp, std::string& target);

/// Before a series' first write to a missing file: 0 when its folder takes a new file, else the
/// code the write fails with.
uint32_t NewFileFolder(const std::string& path);

/// Holds the file for its replacement (Linux: other writers of the file wait for its lock);
/// 0 or the error code. Released by ReleaseFile.
uint32_t HoldFile(const std::string& target, intptr_t& hold);

/// Ends the hold of HoldFile.
void ReleaseFile(intptr_t hold);

/// Replaces the file with `bytes` in one step, keeping the permissions or attributes of the
/// file as the series found it (`base`) or as it is now (`onDisk`); 0 and the new file's stamp,
/// or the error code.
uint32_t ReplaceWhole(const std::string& target, const std::string& bytes, const FileStamp& base,
                      const FileStamp& onDisk, FileStamp& written);

}  // namespace platform::profile_backend
