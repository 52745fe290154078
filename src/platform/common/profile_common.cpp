// Ini files with the rules of the Windows profile functions, read and written by the build's
// own reader and writer: parsed files cached by their stamp, one replacement of a file per
// series of writes, and the series' edits made again on a file another process changed since
// the series read it. The backends (profile_backend.h) say where a file is and how it is read,
// stamped and replaced, and which files the system's own functions keep.
#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_map>

#include "util/errors.h"
#include "util/text_utils.h"
#include "ini_file.h"
#include "own_changes.h"
#include "platform/profile.h"
#include "profile_backend.h"

namespace platform {
namespace {

using profile_backend::FileStamp;
namespace backend = profile_backend;

constexpr size_t kValueBuffer = 260;
constexpr size_t kSectionBuffer = 32767;
constexpr size_t kCacheLimit = 64;

// The profile functions remove only spaces around the names a caller passes, not tabs.
std::string TrimSpaces(const std::string& text) {
  // Most names have nothing to cut.
  if (text.empty() ||
      (text.front() != ' ' && text.back() != ' ' && text.find('\0') == std::string::npos)) {
    return text;
  }
  const std::string cut = kestrun::UpToZero(text);
  const size_t first = cut.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return cut.substr(first, cut.find_last_not_of(' ') - first + 1);
}

// Names with wildcards are ERROR_INVALID_NAME for the Windows profile functions.
bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

struct CachedFile {
  FileStamp stamp;
  std::shared_ptr<const IniFile> file;  // nullptr: a file the system's functions read
  uint64_t checkedAt =
      UINT64_MAX;  // OwnFileChangesOf() the file when its stamp was last compared with the disk
};

// While a run holds its reads, a file compared with the disk once is not asked again until this
// process changes a file.
bool gReadsHeld = false;

// Left to the end of the process: freeing the parsed files would only cost time at exit.
std::unordered_map<std::string, CachedFile>& Cache() {
  static auto* cache = new std::unordered_map<std::string, CachedFile>;
  return *cache;
}

void Remember(const std::string& path, CachedFile cached) {
  auto& cache = Cache();
  if (cache.size() >= kCacheLimit) cache.clear();
  cache[backend::CacheKey(path)] = std::move(cached);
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
  bool system = false;  // a file the system's functions read: each write goes to them
  std::string file;     // the path the series reads and is cached under
  std::string target;   // the file replaced: a link stays a link
  FileStamp base;       // the file the edits were made to; not existing: none yet
  std::shared_ptr<IniFile> parsed;
  bool utf16 = false;      // the file is written as UTF-16 LE
  std::deque<Edit> edits;  // grows without moving the edits made so far
  bool dirty = false;
};

std::unordered_map<std::string, Series>& OpenSeries() {
  static auto* series = new std::unordered_map<std::string, Series>;
  return *series;
}

// The paths as callers spelled them while a series is open -> the series' key, so that the
// reads and writes of a series do not look the name up on disk again for every value; empty
// for a path that differs from every open series' key by more than letter case.
std::unordered_map<std::string, std::string>& SeriesSpellings() {
  static auto* spellings = new std::unordered_map<std::string, std::string>;
  return *spellings;
}

// The key of the series a write to `path` belongs to, however the script spells the file.
std::string SeriesKeyOf(const std::string& path) {
  if (const auto it = SeriesSpellings().find(path);
      it != SeriesSpellings().end() && !it->second.empty()) {
    return it->second;
  }
  return backend::SeriesKey(path);
}

// The open series of the file `path` names, or nullptr. A spelling met before costs nothing; a
// path is looked up only when it may be another spelling of a series' file, which differs from
// it in letter case alone.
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
  const auto series = open.find(backend::SeriesKey(path));
  return series == open.end() ? nullptr : &series->second;
}

enum class Reader { Own, System, Nothing };

// The parsed file `path` names for a read, or who else reads it. A script is read key by key,
// so the parse is kept until the file changes on disk; a file being written in a series is
// read as the series left it.
Reader ParsedFile(const std::string& path, std::shared_ptr<const IniFile>& parsed) {
  if (const Series* series = SeriesOf(path); series != nullptr && series->loaded) {
    if (series->system) return Reader::System;
    parsed = series->parsed;
    return Reader::Own;
  }
  auto& cache = Cache();
  const std::string key = backend::CacheKey(path);
  const auto answer = [&parsed](const CachedFile& cached) {
    parsed = cached.file;
    return parsed ? Reader::Own : Reader::System;
  };
  if (gReadsHeld) {
    if (const auto it = cache.find(key);
        it != cache.end() && it->second.checkedAt == OwnFileChangesOf(path)) {
      return answer(it->second);
    }
  }
  FileStamp stamp = backend::StampOf(path);
  if (std::string found = path; !stamp.exists && backend::OtherSpelling(found))
    return ParsedFile(found, parsed);
  if (!stamp.exists || stamp.folder) {
    cache.erase(key);
    return Reader::Nothing;
  }
  if (const auto it = cache.find(key); it != cache.end() && it->second.stamp == stamp) {
    it->second.checkedAt = OwnFileChangesOf(path);
    return answer(it->second);
  }
  const uint64_t checkedAt = OwnFileChangesOf(path);
  std::string raw;
  if (backend::ReadWhole(path, raw, stamp) != 0) {
    // What the system's functions make of a file this process cannot read is theirs to say.
    cache.erase(key);
    return backend::SystemReadsUnreadable() ? Reader::System : Reader::Nothing;
  }
  std::string text;
  bool utf16 = false;
  std::shared_ptr<const IniFile> file;
  if (backend::Decode(raw, text, utf16)) file = std::make_shared<const IniFile>(text);
  Remember(path, CachedFile{stamp, file, checkedAt});
  parsed = file;
  return parsed ? Reader::Own : Reader::System;
}

// Reads the file the series writes to, the first time it writes; a missing file is made when
// the series ends.
uint32_t Load(Series& series) {
  const FileStamp stamp = backend::StampOf(series.file);
  series.target = series.file;
  std::string raw;
  if (stamp.exists) {
    if (const uint32_t code = backend::WritableFile(series.file, stamp, series.target); code != 0)
      return code;
    series.base = stamp;
    if (const uint32_t code = backend::ReadWhole(series.target, raw, series.base); code != 0)
      return code;
    std::string text;
    series.system = !backend::Decode(raw, text, series.utf16);
    raw = std::move(text);
  } else {
    if (const uint32_t code = backend::NewFileFolder(series.file); code != 0) return code;
    series.base = FileStamp{};
  }
  if (!series.system) series.parsed = std::make_shared<IniFile>(raw);
  series.loaded = true;
  // On a missing file even a write that changes nothing makes an empty one, as Windows does.
  series.dirty = !stamp.exists;
  return 0;
}

// Ends the hold of a file when it goes.
class FileHold {
 public:
  FileHold() = default;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  ~FileHold() {
    if (held_) backend::ReleaseFile(hold_);
  }
  uint32_t Take(const std::string& target) {
    const uint32_t code = backend::HoldFile(target, hold_);
    held_ = code == 0;
    return code;
  }

 private:
  intptr_t hold_ = 0;
  bool held_ = false;
};

// Replaces the file with the series' text, held against the other writers that take turns with
// this process. When another process changed the file since the series read it, the series'
// edits are made again on its version.
uint32_t Commit(Series& series) {
  FileHold hold;
  if (const uint32_t code = hold.Take(series.target); code != 0) return code;
  FileStamp onDisk = backend::StampOf(series.target);
  // A file made empty by the hold itself is the missing file the series began with.
  if (onDisk != series.base && onDisk.exists && (series.base.exists || onDisk.size != 0)) {
    std::string raw;
    if (const uint32_t code = backend::ReadWhole(series.target, raw, onDisk); code != 0)
      return code;
    std::string text;
    if (!backend::Decode(raw, text, series.utf16)) {
      // The other process left a file the system reads: the edits go to the system one by one.
      for (const Edit& edit : series.edits) {
        if (const uint32_t code =
                backend::SystemWrite(series.target, edit.section, edit.key, edit.value);
            code != 0) {
          return code;
        }
      }
      NoteOwnFileChange();
      Cache().erase(backend::CacheKey(series.file));
      series.edits.clear();
      series.dirty = false;
      return 0;
    }
    auto file = std::make_shared<IniFile>(text);
    for (const Edit& edit : series.edits) file->Write(edit.section, edit.key, edit.value);
    series.parsed = std::move(file);
  }
  FileStamp written;
  NoteOwnFileChange();
  const uint32_t code =
      backend::ReplaceWhole(series.target, backend::Encode(series.parsed->Text(), series.utf16),
                            series.base, onDisk, written);
  if (code != 0) return code;
  series.base = written;
  series.edits.clear();
  series.dirty = false;
  Remember(series.file, CachedFile{written, series.parsed, OwnFileChangesOf(series.file)});
  return 0;
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::optional<std::string>& key) {
  const std::string name = kestrun::UpToZero(file);
  if (backend::SystemKeeps(name)) return backend::SystemRead(file, section, key);
  if (name.empty() || HasWildcard(name)) return std::string();
  std::shared_ptr<const IniFile> parsed;
  switch (ParsedFile(backend::FilePath(name), parsed)) {
    case Reader::System: return backend::SystemRead(file, section, key);
    case Reader::Nothing: return std::string();
    case Reader::Own: break;
  }
  if (key) return parsed->Value(TrimSpaces(section), TrimSpaces(*key), kValueBuffer);
  return parsed->KeyNames(TrimSpaces(section), kValueBuffer);
}

std::string ReadProfileSection(const std::string& file, const std::string& section) {
  const std::string name = kestrun::UpToZero(file);
  if (backend::SystemKeeps(name)) return backend::SystemSection(file, section);
  if (name.empty() || HasWildcard(name)) return std::string();
  std::shared_ptr<const IniFile> parsed;
  switch (ParsedFile(backend::FilePath(name), parsed)) {
    case Reader::System: return backend::SystemSection(file, section);
    case Reader::Nothing: return std::string();
    case Reader::Own: break;
  }
  return parsed->SectionLines(TrimSpaces(section), kSectionBuffer);
}

void HoldProfileReads(bool hold) {
  // A new hold looks at every file once more: the files may have changed since the last one.
  if (hold && !gReadsHeld) {
    for (auto& [path, cached] : Cache()) cached.checkedAt = UINT64_MAX;
  }
  gReadsHeld = hold;
}

void BeginProfileWrites(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (backend::SystemKeeps(name) || name.empty() || HasWildcard(name)) return;
  const std::string path = backend::FilePath(name);
  const std::string key = SeriesKeyOf(path);
  OpenSeries().try_emplace(key);
  // A path found to be no series' file may now be this one's.
  std::erase_if(SeriesSpellings(), [](const auto& entry) { return entry.second.empty(); });
  SeriesSpellings()[path] = key;
}

uint32_t EndProfileWrites(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (backend::SystemKeeps(name) || name.empty() || HasWildcard(name)) return 0;
  const std::string key = SeriesKeyOf(backend::FilePath(name));
  std::erase_if(SeriesSpellings(), [&key](const auto& entry) { return entry.second == key; });
  const auto it = OpenSeries().find(key);
  if (it == OpenSeries().end()) return 0;
  const uint32_t code = it->second.dirty ? Commit(it->second) : 0;
  OpenSeries().erase(it);
  return code;
}

uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                           const std::optional<std::string>& key,
                           const std::optional<std::string>& value) {
  const std::string name = kestrun::UpToZero(file);
  if (backend::SystemKeeps(name)) {
    NoteOwnFileChange();
    return backend::SystemWrite(file, section, key, value);
  }
  if (name.empty()) return util::kErrorAccessDenied;
  if (HasWildcard(name)) return util::kErrorInvalidName;
  const std::string path = backend::FilePath(name);
  const std::string seriesKey = SeriesKeyOf(path);
  auto& open = OpenSeries();
  auto it = open.find(seriesKey);
  const bool single = it == open.end();
  if (single) it = open.try_emplace(seriesKey).first;
  Series& series = it->second;
  uint32_t code = 0;
  if (!series.loaded) {
    series.file = backend::SeriesFile(seriesKey, path);
    code = Load(series);
  }
  if (code == 0 && series.system) {
    NoteOwnFileChange();
    Cache().erase(backend::CacheKey(series.file));
    code = backend::SystemWrite(series.target, section, key, value);
  } else if (code == 0) {
    Edit edit{TrimSpaces(section),
              key ? std::optional<std::string>(TrimSpaces(*key)) : std::nullopt,
              value ? std::optional<std::string>(kestrun::UpToZero(*value)) : std::nullopt};
    // A write that changes nothing leaves the file as it is.
    if (series.parsed->Write(edit.section, edit.key, edit.value)) {
      series.edits.push_back(std::move(edit));
      series.dirty = true;
    }
    if (single && series.dirty) code = Commit(series);
  }
  // A failed first write leaves nothing for the series to read.
  if (single || !series.loaded) open.erase(seriesKey);
  return code;
}

}  // namespace platform
