// Ini files on Windows: read and written by the build's own ini reader and writer, one read of
// a file per series of reads and one replacement of it per series of writes. The system's
// private-profile functions keep the files Windows maps elsewhere (IniFileMapping), UTF-16
// files and every file on the 9x family.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ini_file.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/temp_names.h"
#include "base/text_utils.h"

namespace platform {
namespace {

constexpr DWORD kValueBuffer = 260;
constexpr DWORD kSectionBuffer = 32767;
constexpr size_t kCacheLimit = 64;

// Tests compare the two ways of writing a file: while set, every file goes to the system.
bool gSystemOnly = false;

// A cut list ends with two zero bytes after the returned count; the last string keeps its
// terminating zero so that every string of the result is followed by one.
std::string ListOf(const std::vector<char>& buffer, DWORD count) {
  std::string list(buffer.data(), count);
  if (!list.empty() && list.back() != '\0') list += '\0';
  return list;
}

std::string SystemRead(const std::string& file, const std::string& section, const std::optional<std::string>& key) {
  std::vector<char> buffer(kValueBuffer, '\0');
  const DWORD count = ::GetPrivateProfileStringA(section.c_str(), key ? key->c_str() : nullptr, "",
                                                 buffer.data(), kValueBuffer, file.c_str());
  if (key) return std::string(buffer.data(), count);
  return ListOf(buffer, count);
}

std::string SystemSection(const std::string& file, const std::string& section) {
  std::vector<char> buffer(kSectionBuffer, '\0');
  const DWORD count = ::GetPrivateProfileSectionA(section.c_str(), buffer.data(), kSectionBuffer, file.c_str());
  return ListOf(buffer, count);
}

uint32_t SystemWrite(const std::string& file, const std::string& section, const std::optional<std::string>& key,
                     const std::optional<std::string>& value) {
  if (::WritePrivateProfileStringA(section.c_str(), key ? key->c_str() : nullptr, value ? value->c_str() : nullptr,
                                   file.c_str())) {
    return 0;
  }
  // A failure must never read as success, even when the call left no error code.
  const DWORD error = ::GetLastError();
  return error != 0 ? error : ERROR_ACCESS_DENIED;
}

// The profile functions read a file that begins with the UTF-16 LE mark as UTF-16; the A
// functions give its text in the ANSI code page.
bool IsUtf16(const std::string& raw) { return raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE'; }

std::string DecodedProfileText(const std::string& raw) {
  if (!IsUtf16(raw)) return raw;
  const int units = static_cast<int>((raw.size() - 2) / 2);
  if (units == 0) return std::string();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  std::memcpy(wide.data(), raw.data() + 2, static_cast<size_t>(units) * 2);
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), size, nullptr, nullptr);
  return text;
}

// The profile functions remove only spaces around the names a caller passes, not tabs.
std::string TrimSpaces(const std::string& text) {
  const std::string cut = kestrun::UpToZero(text);
  const size_t first = cut.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return cut.substr(first, cut.find_last_not_of(' ') - first + 1);
}

// A name without a folder names a file in the Windows folder, not in the current folder.
std::string ProfilePath(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return name;
  std::string folder = WindowsFolder();
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + name;
}

// Windows looks up the files named under IniFileMapping in the registry, not on disk; such a
// file, a file on the 9x family and a name the system refuses stay with the system.
bool SystemKeeps(const std::string& name) {
  if (gSystemOnly || !IsNtFamily() || name.empty() || name.find_first_of("*?") != std::string::npos) return true;
  static auto* mapped = new std::unordered_map<std::string, bool>;
  const size_t slash = name.find_last_of("/\\");
  const std::string fileName = kestrun::UpperAscii(slash == std::string::npos ? name : name.substr(slash + 1));
  if (const auto it = mapped->find(fileName); it != mapped->end()) return it->second;
  HKEY key = nullptr;
  const std::string subkey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\" + fileName;
  const bool isMapped = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key != nullptr) ::RegCloseKey(key);
  mapped->emplace(fileName, isMapped);
  return isMapped;
}

struct Stamp {
  bool exists = false;
  DWORD attributes = 0;
  uint64_t size = 0;
  uint64_t written = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  Stamp stamp;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
  stamp.exists = true;
  stamp.attributes = data.dwFileAttributes;
  stamp.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  stamp.written = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  return stamp;
}

// The whole file, shared with other readers and writers as the profile functions share it.
uint32_t ReadWhole(const std::string& path, std::string& raw) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  raw.clear();
  std::vector<char> chunk(1 << 16);
  DWORD count = 0;
  DWORD error = 0;
  for (;;) {
    if (!::ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr)) {
      error = ::GetLastError();
      break;
    }
    if (count == 0) break;
    raw.append(chunk.data(), count);
  }
  ::CloseHandle(handle);
  return error;
}

// Replaces `path` with `text` in one step: a hidden temporary file beside it, written whole,
// renamed over it and given the attributes the file had.
uint32_t ReplaceWhole(const std::string& path, const std::string& text, DWORD attributes) {
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  static unsigned counter = 0;
  std::string temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%06x", static_cast<unsigned>((::GetTickCount() * 31 + ++counter) & 0xFFFFFF));
    temp = folder + TemporaryMark(::GetCurrentProcessId()) + unique;
    handle = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return error;
  for (size_t done = 0; done < text.size() && error == 0;) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!::WriteFile(handle, text.data() + done, part, &written, nullptr)) error = ::GetLastError();
    done += written;
  }
  ::CloseHandle(handle);
  if (error == 0 && !::SetFileAttributesA(temp.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    error = ::GetLastError();
  }
  if (error == 0 && !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
  }
  if (error != 0) ::DeleteFileA(temp.c_str());
  return error;
}

// Files are kept under their path in upper case: Windows names ignore letter case.
std::string CacheKey(const std::string& path) { return kestrun::UpperAscii(path); }

// The file system's other writers do not tell this backend of their changes (a self-update
// copies a new script over the old one), so every read compares the file's size and time with
// the parse it keeps: one look at the disk per value, no reading of the file.
struct CachedFile {
  Stamp stamp;
  std::shared_ptr<const IniFile> file;  // nullptr: a UTF-16 file, read by the system
};

std::unordered_map<std::string, CachedFile>& Cache() {
  static auto* cache = new std::unordered_map<std::string, CachedFile>;
  return *cache;
}

struct Edit {
  std::string section;
  std::optional<std::string> key, value;
};

// The writes to one file since BeginProfileWrites.
struct Series {
  bool loaded = false;
  bool system = false;  // a UTF-16 file: each write goes to the system
  Stamp base;
  std::shared_ptr<IniFile> file;
  std::deque<Edit> edits;
  bool dirty = false;
};

std::unordered_map<std::string, Series>& OpenSeries() {
  static auto* series = new std::unordered_map<std::string, Series>;
  return *series;
}

Series* SeriesOf(const std::string& path) {
  auto& open = OpenSeries();
  if (open.empty()) return nullptr;
  const auto it = open.find(CacheKey(path));
  return it == open.end() ? nullptr : &it->second;
}

enum class Reader { Own, System, Nothing };

// The parsed file `path` names for a read, or who else reads it.
Reader ParsedFile(const std::string& path, std::shared_ptr<const IniFile>& parsed) {
  if (const Series* series = SeriesOf(path); series != nullptr && series->loaded) {
    if (series->system) return Reader::System;
    parsed = series->file;
    return Reader::Own;
  }
  auto& cache = Cache();
  const std::string key = CacheKey(path);
  const auto cached = cache.find(key);
  const Stamp stamp = StampOf(path);
  if (!stamp.exists || (stamp.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (cached != cache.end()) cache.erase(cached);
    return Reader::Nothing;
  }
  if (cached != cache.end() && cached->second.stamp == stamp) {
    parsed = cached->second.file;
    return parsed ? Reader::Own : Reader::System;
  }
  std::string raw;
  // What the system's functions make of a file this process cannot read is theirs to say.
  if (ReadWhole(path, raw) != 0) return Reader::System;
  std::shared_ptr<const IniFile> file = IsUtf16(raw) ? nullptr : std::make_shared<const IniFile>(raw);
  if (cache.size() >= kCacheLimit) cache.clear();
  cache[key] = CachedFile{stamp, file};
  parsed = file;
  return parsed ? Reader::Own : Reader::System;
}

// Reads the file a series writes to, the first time it writes; a missing file is made when the
// series ends.
uint32_t Load(const std::string& path, Series& series) {
  const Stamp stamp = StampOf(path);
  std::string raw;
  if (stamp.exists) {
    if ((stamp.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return ERROR_ACCESS_DENIED;
    if (const uint32_t code = ReadWhole(path, raw); code != 0) return code;
    series.system = IsUtf16(raw);
  } else {
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
      const DWORD folder = ::GetFileAttributesA(path.substr(0, slash + 1).c_str());
      if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_PATH_NOT_FOUND;
    }
  }
  series.base = stamp;
  if (!series.system) series.file = std::make_shared<IniFile>(raw);
  series.loaded = true;
  // On a missing file even a write that changes nothing makes an empty one, as Windows does.
  series.dirty = !stamp.exists && !series.system;
  return 0;
}

// Replaces the file with the series' text. When another program changed the file since the
// series read it, the series' edits are made again on its version.
uint32_t Commit(const std::string& path, Series& series) {
  const Stamp onDisk = StampOf(path);
  if (onDisk != series.base && onDisk.exists) {
    std::string raw;
    if (const uint32_t code = ReadWhole(path, raw); code != 0) return code;
    if (IsUtf16(raw)) {
      for (const Edit& edit : series.edits) {
        if (const uint32_t code = SystemWrite(path, edit.section, edit.key, edit.value); code != 0) return code;
      }
      series.edits.clear();
      series.dirty = false;
      return 0;
    }
    auto file = std::make_shared<IniFile>(raw);
    for (const Edit& edit : series.edits) file->Write(edit.section, edit.key, edit.value);
    series.file = std::move(file);
  }
  const uint32_t code = ReplaceWhole(path, series.file->Text(), onDisk.exists ? onDisk.attributes : 0);
  if (code != 0) return code;
  series.base = StampOf(path);
  series.edits.clear();
  series.dirty = false;
  if (Cache().size() >= kCacheLimit) Cache().clear();
  Cache()[CacheKey(path)] = CachedFile{series.base, series.file};
  return 0;
}

}  // namespace

void UseSystemProfileFunctions(bool only) { gSystemOnly = only; }

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::optional<std::string>& key) {
  const std::string name = kestrun::UpToZero(file);
  if (SystemKeeps(name)) return SystemRead(file, section, key);
  std::shared_ptr<const IniFile> parsed;
  switch (ParsedFile(ProfilePath(name), parsed)) {
    case Reader::System: return SystemRead(file, section, key);
    case Reader::Nothing: return std::string();
    case Reader::Own: break;
  }
  if (key) return parsed->Value(TrimSpaces(section), TrimSpaces(*key), kValueBuffer);
  return parsed->KeyNames(TrimSpaces(section), kValueBuffer);
}

std::string ReadProfileSection(const std::string& file, const std::string& section) {
  const std::string name = kestrun::UpToZero(file);
  if (SystemKeeps(name)) return SystemSection(file, section);
  std::shared_ptr<const IniFile> parsed;
  switch (ParsedFile(ProfilePath(name), parsed)) {
    case Reader::System: return SystemSection(file, section);
    case Reader::Nothing: return std::string();
    case Reader::Own: break;
  }
  return parsed->SectionLines(TrimSpaces(section), kSectionBuffer);
}

bool ReadProfileText(const std::string& file, std::string& text) {
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  std::string raw;
  if (ReadWhole(file, raw) != 0) return false;
  text = DecodedProfileText(raw);
  return true;
}

void HoldProfileReads(bool) {}

void BeginProfileWrites(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (SystemKeeps(name)) return;
  OpenSeries().try_emplace(CacheKey(ProfilePath(name)));
}

uint32_t EndProfileWrites(const std::string& file) {
  const std::string name = kestrun::UpToZero(file);
  if (SystemKeeps(name)) return 0;
  const std::string path = ProfilePath(name);
  const auto it = OpenSeries().find(CacheKey(path));
  if (it == OpenSeries().end()) return 0;
  const uint32_t code = it->second.dirty ? Commit(path, it->second) : 0;
  OpenSeries().erase(it);
  return code;
}

uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                            const std::optional<std::string>& key,
                            const std::optional<std::string>& value) {
  const std::string name = kestrun::UpToZero(file);
  if (SystemKeeps(name)) return SystemWrite(file, section, key, value);
  const std::string path = ProfilePath(name);
  // A write within the clock's tick may leave the file's size and time as they were.
  Cache().erase(CacheKey(path));
  auto& open = OpenSeries();
  auto it = open.find(CacheKey(path));
  const bool single = it == open.end();
  if (single) it = open.try_emplace(CacheKey(path)).first;
  Series& series = it->second;
  uint32_t code = series.loaded ? 0 : Load(path, series);
  if (code == 0 && series.system) {
    code = SystemWrite(path, section, key, value);
  } else if (code == 0) {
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
  if (single || !series.loaded) open.erase(CacheKey(path));
  return code;
}

}  // namespace platform
