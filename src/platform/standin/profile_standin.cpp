// Ini files on Linux: file names resolved as the Windows profile functions resolve them, parsed
// files cached by path, size and time, and writes that replace the file in one step under its
// lock, once per series of writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/text_utils.h"
#include "case_path_posix.h"
#include "platform/errors.h"
#include "file_stamp_posix.h"
#include "ini_file.h"
#include "posix_machine.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr size_t kValueBuffer = 260;
constexpr size_t kSectionBuffer = 32767;
constexpr size_t kCacheLimit = 64;

// The profile functions remove only spaces around the names a caller passes, not tabs.
std::string TrimSpaces(const std::string& text) {
  // Most names have nothing to cut.
  if (text.empty() || (text.front() != ' ' && text.back() != ' ' && text.find('\0') == std::string::npos)) {
    return text;
  }
  const std::string cut = kestrun::UpToZero(text);
  const size_t first = cut.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return cut.substr(first, cut.find_last_not_of(' ') - first + 1);
}

// Names with wildcards are ERROR_INVALID_NAME for the Windows profile functions.
bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// A name without a folder names a file in the Windows folder, not in the current folder.
std::string ProfilePath(const std::string& name) {
  if (name.find_first_of("/\\") == std::string::npos) return WindowsFolder() + "/" + name;
  return PosixPath(name);
}

// ProfilePath, worked out once for a name with a folder: a script is read value by value.
std::string ProfilePathOnce(const std::string& name) {
  static auto* paths = new std::unordered_map<std::string, std::string>;
  if (const auto it = paths->find(name); it != paths->end()) return it->second;
  std::string path = ProfilePath(name);
  if (name.find_first_of("/\\") != std::string::npos) {
    if (paths->size() >= kCacheLimit) paths->clear();
    paths->emplace(name, path);
  }
  return path;
}

// The profile functions read a file that begins with the UTF-16 LE byte-order mark as UTF-16
// text and write it back so; here its text is held as UTF-8. Any other file is bytes, a UTF-8
// byte-order mark included (it is part of the first line).
const char kUtf16Mark[] = "\xFF\xFE";

bool IsUtf16(const std::string& raw) { return raw.compare(0, 2, kUtf16Mark) == 0; }

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text of a file as read: UTF-16 LE after its mark becomes UTF-8 (an unpaired surrogate
// becomes U+FFFD, an odd last byte is dropped).
std::string Decoded(const std::string& raw) {
  if (!IsUtf16(raw)) return raw;
  std::string out;
  out.reserve(raw.size() / 2);
  auto unit = [&raw](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(raw[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(raw[at + 1])) << 8;
  };
  for (size_t at = 2; at + 1 < raw.size(); at += 2) {
    uint32_t code = unit(at);
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < raw.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

// The text to write: back to UTF-16 LE with its mark for a file that was UTF-16. A byte that is
// not part of a UTF-8 sequence stands for the character of the same number.
std::string Encoded(const std::string& text, bool utf16) {
  if (!utf16) return text;
  std::string out = kUtf16Mark;
  out.reserve(2 + text.size() * 2);
  auto put = [&out](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && at + length <= text.size();
    uint32_t code = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      put(byte);
      ++at;
      continue;
    }
    if (code >= 0x10000) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    at += length;
  }
  return out;
}

struct CachedFile {
  PosixFileStamp stamp;
  std::shared_ptr<const IniFile> file;
  uint64_t checkedAt = 0;  // PosixOwnWrites() when the stamp was last compared with the disk
};

// While a run holds its reads, a file compared with the disk once is not asked again until this
// process changes a file.
bool gReadsHeld = false;

// Left to the end of the process: freeing the parsed files would only cost time at exit.
std::unordered_map<std::string, CachedFile>& Cache() {
  static auto* cache = new std::unordered_map<std::string, CachedFile>;
  return *cache;
}

// One write as the caller made it, kept to be made again on a file another process changed.
struct Edit {
  std::string section;
  std::optional<std::string> key, value;
};

// The writes to one file since BeginProfileWrites: the file as they left it, and the file on
// disk they were made to.
struct Series {
  bool loaded = false;
  std::string target;  // the file replaced: a link stays a link
  PosixFileStamp base;  // the file the edits were made to; not existing: none yet
  std::shared_ptr<IniFile> file;
  bool utf16 = false;  // the file is written as UTF-16 LE
  std::deque<Edit> edits;  // grows without moving the edits made so far
  bool dirty = false;
};

std::unordered_map<std::string, Series>& OpenSeries() {
  static std::unordered_map<std::string, Series> series;
  return series;
}

// The paths as callers spelled them while a series is open -> the series' path, so that the
// reads and writes of a series do not look the name up on disk again for every value; empty
// for a path that differs from every open series' path by more than letter case.
std::unordered_map<std::string, std::string>& SeriesSpellings() {
  static std::unordered_map<std::string, std::string> spellings;
  return spellings;
}

// A series is kept under the file's spelling on disk, however the script spells it.
std::string SeriesPath(const std::string& name) {
  const std::string path = ProfilePathOnce(name);
  if (const auto it = SeriesSpellings().find(path); it != SeriesSpellings().end() && !it->second.empty()) {
    return it->second;
  }
  return PosixResolveCase(path);
}

// The open series of the file `path` names, or nullptr. A spelling met before costs no call; a
// path is looked up on disk only when it may be another spelling of a series' file, which
// differs from it in letter case alone.
Series* SeriesOf(const std::string& path) {
  auto& open = OpenSeries();
  if (open.empty()) return nullptr;
  auto& spellings = SeriesSpellings();
  if (const auto it = spellings.find(path); it != spellings.end()) {
    const auto series = it->second.empty() ? open.end() : open.find(it->second);
    return series == open.end() ? nullptr : &series->second;
  }
  const std::string folded = kestrun::UpperAscii(path);
  const bool possible = std::any_of(open.begin(), open.end(), [&folded](const auto& entry) {
    return kestrun::UpperAscii(entry.first) == folded;
  });
  if (!possible) {
    if (spellings.size() < kCacheLimit) spellings.emplace(path, std::string());
    return nullptr;
  }
  const auto series = open.find(PosixResolveCase(path));
  return series == open.end() ? nullptr : &series->second;
}

// The parsed file, or nullptr when there is nothing to read (no file, a folder, no access).
// A script is read key by key, so the parse is kept until the file changes on disk; a file
// being written in a series is read as the series left it.
std::shared_ptr<const IniFile> ParsedFile(const std::string& path) {
  if (const Series* series = SeriesOf(path); series != nullptr && series->loaded) return series->file;
  auto& cache = Cache();
  if (gReadsHeld) {
    if (const auto it = cache.find(path); it != cache.end() && it->second.checkedAt == PosixOwnWrites()) {
      return it->second.file;
    }
  }
  const PosixFileStamp stamp = PosixStampOf(path);
  if (std::string found = path; !stamp.exists && PosixCaseRetry(found)) return ParsedFile(found);
  if (!stamp.exists || S_ISDIR(stamp.mode)) {
    cache.erase(path);
    return nullptr;
  }
  if (const auto it = cache.find(path); it != cache.end() && it->second.stamp == stamp) {
    it->second.checkedAt = PosixOwnWrites();
    return it->second.file;
  }
  std::string text;
  PosixFileStamp readStamp;
  if (PosixReadWholeFile(path, text, readStamp) != 0) {
    cache.erase(path);
    return nullptr;
  }
  auto file = std::make_shared<const IniFile>(Decoded(text));
  if (cache.size() >= kCacheLimit) cache.clear();
  cache[path] = CachedFile{readStamp, file, PosixOwnWrites()};
  return file;
}

std::shared_ptr<const IniFile> ParsedFileOf(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (name.empty() || HasWildcard(name)) return nullptr;
  return ParsedFile(ProfilePathOnce(name));
}

// A program that holds the file open without sharing it (here: under an exclusive flock)
// makes Windows refuse the write with a sharing violation. Another writer of this program
// holds its lock only while it replaces the file, so a lock is waited for a moment first.
bool TakeLock(int fd, int operation) {
  constexpr int kTries = 500;
  for (int i = 0; i < kTries; ++i) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: nothing to wait for
    ::usleep(2000);
  }
  return false;
}

// What refuses a write to an existing file: a folder, a read-only file, another program's lock.
uint32_t WriteRefused(const std::string& path, const PosixFileStamp& stamp) {
  if (S_ISDIR(stamp.mode)) return kErrorAccessDenied;
  // Windows cannot write a read-only file; renaming over it would, so it is refused here.
  if ((stamp.mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) return kErrorAccessDenied;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  const bool free = TakeLock(fd, LOCK_SH);
  ::close(fd);
  return free ? 0 : kErrorSharingViolation;
}

// Reads the file the series writes to, the first time it writes.
uint32_t Load(const std::string& path, Series& series) {
  const PosixFileStamp stamp = PosixStampOf(path);
  series.target = path;
  std::string text;
  if (stamp.exists) {
    if (const uint32_t code = WriteRefused(path, stamp); code != 0) return code;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      series.target = real;
      std::free(real);
    }
    if (const uint32_t code = PosixReadWholeFile(series.target, text, series.base); code != 0) return code;
    series.utf16 = IsUtf16(text);
    text = Decoded(text);
  } else {
    // The folder must exist; the file is made when the series ends.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return PosixErrorCode(errno, path);
    if (!S_ISDIR(st.st_mode)) return kErrorPathNotFound;
    if (::access(folder.c_str(), W_OK) != 0) return PosixErrorCode(errno, path);
    series.base = PosixFileStamp{};
  }
  series.file = std::make_shared<IniFile>(text);
  series.loaded = true;
  // On a missing file even a write that changes nothing makes an empty one, as Windows does.
  series.dirty = !stamp.exists;
  return 0;
}

// Replaces the file with the series' text under the file's lock, so that writers in other
// processes take turns. When another process replaced the file since the series read it, the
// series' edits are made again on its version.
uint32_t Commit(const std::string& path, Series& series) {
  for (;;) {
    const int fd = ::open(series.target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return PosixErrorCode(errno, path);
    if (!TakeLock(fd, LOCK_EX)) {
      ::close(fd);
      return kErrorSharingViolation;
    }
    struct stat held{};
    struct stat named{};
    if (::fstat(fd, &held) != 0 || ::stat(series.target.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      // The file was replaced while this process waited for the lock: lock the new one.
      ::close(fd);
      continue;
    }
    PosixFileStamp onDisk = PosixStampOf(series.target);
    if (onDisk != series.base && (series.base.exists || onDisk.size != 0)) {
      std::string text;
      if (const uint32_t code = PosixReadWholeFile(series.target, text, onDisk); code != 0) {
        ::close(fd);
        return code;
      }
      series.utf16 = IsUtf16(text);
      auto file = std::make_shared<IniFile>(Decoded(text));
      for (const Edit& edit : series.edits) file->Write(edit.section, edit.key, edit.value);
      series.file = std::move(file);
    }
    const unsigned mode = series.base.exists ? series.base.mode : onDisk.mode;
    PosixFileStamp written;
    const uint32_t code = PosixReplaceFile(series.target, Encoded(series.file->Text(), series.utf16), mode, false, &written);
    ::close(fd);
    if (code != 0) return code;
    series.base = written;
    series.edits.clear();
    series.dirty = false;
    if (Cache().size() >= kCacheLimit) Cache().clear();
    Cache()[path] = CachedFile{PosixStampOf(path), series.file};
    return 0;
  }
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::optional<std::string>& key) {
  const auto parsed = ParsedFileOf(file);
  if (parsed == nullptr) return std::string();
  if (key) return parsed->Value(TrimSpaces(section), TrimSpaces(*key), kValueBuffer);
  return parsed->KeyNames(TrimSpaces(section), kValueBuffer);
}

std::string ReadProfileSection(const std::string& file, const std::string& section) {
  const auto parsed = ParsedFileOf(file);
  if (parsed == nullptr) return std::string();
  return parsed->SectionLines(TrimSpaces(section), kSectionBuffer);
}

bool ReadProfileText(const std::string& file, std::string& text) {
  std::string path = PosixPath(kestrun::UpToZero(file));
  PosixFileStamp stamp = PosixStampOf(path);
  if (!stamp.exists && PosixCaseRetry(path)) stamp = PosixStampOf(path);
  if (!stamp.exists || S_ISDIR(stamp.mode)) return false;
  std::string raw;
  if (PosixReadWholeFile(path, raw, stamp) != 0) return false;
  text = Decoded(raw);
  return true;
}

void UseSystemProfileFunctions(bool) {}

void HoldProfileReads(bool hold) {
  // A new hold looks at every file once more: the files may have changed since the last one.
  if (hold && !gReadsHeld) {
    for (auto& [path, cached] : Cache()) cached.checkedAt = UINT64_MAX;
  }
  gReadsHeld = hold;
}

void BeginProfileWrites(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (name.empty() || HasWildcard(name)) return;
  const std::string path = SeriesPath(name);
  OpenSeries().try_emplace(path);
  // A path found to be no series' file may now be this one's.
  std::erase_if(SeriesSpellings(), [](const auto& entry) { return entry.second.empty(); });
  SeriesSpellings()[ProfilePathOnce(name)] = path;
}

uint32_t EndProfileWrites(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (name.empty() || HasWildcard(name)) return 0;
  const std::string path = SeriesPath(name);
  std::erase_if(SeriesSpellings(), [&path](const auto& entry) { return entry.second == path; });
  const auto it = OpenSeries().find(path);
  if (it == OpenSeries().end()) return 0;
  const uint32_t code = it->second.dirty ? Commit(path, it->second) : 0;
  OpenSeries().erase(it);
  return code;
}

uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                            const std::optional<std::string>& key,
                            const std::optional<std::string>& value) {
  const std::string name = kestrun::UpToZero(file);
  if (name.empty()) return kErrorAccessDenied;
  if (HasWildcard(name)) return kErrorInvalidName;
  const std::string path = SeriesPath(name);
  auto& open = OpenSeries();
  auto it = open.find(path);
  const bool single = it == open.end();
  if (single) it = open.try_emplace(path).first;
  Series& series = it->second;
  uint32_t code = series.loaded ? 0 : Load(path, series);
  if (code == 0) {
    Edit edit{TrimSpaces(section), key ? std::optional<std::string>(TrimSpaces(*key)) : std::nullopt,
              value ? std::optional<std::string>(kestrun::UpToZero(*value)) : std::nullopt};
    // A write that changes nothing leaves the file as it is.
    if (series.file->Write(edit.section, edit.key, edit.value)) {
      series.edits.push_back(std::move(edit));
      series.dirty = true;
    }
    if (single && series.dirty) code = Commit(path, series);
  }
  // A failed first write leaves nothing for the series to read.
  if (single || !series.loaded) open.erase(path);
  return code;
}

}  // namespace platform
