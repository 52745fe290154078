// Ini files on Linux: file names resolved as the Windows profile functions resolve them, parsed
// files cached by path, size and time, and writes that replace the file in one step.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "platform/case_path_posix.h"
#include "platform/errors.h"
#include "platform/file_stamp_posix.h"
#include "platform/ini_file_posix.h"
#include "platform/posix_machine.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr size_t kValueBuffer = 260;
constexpr size_t kSectionBuffer = 32767;
constexpr size_t kCacheLimit = 64;

std::string CText(const std::string& text) { return text.substr(0, text.find('\0')); }

// The profile functions remove only spaces around the names a caller passes, not tabs.
std::string TrimSpaces(const std::string& text) {
  const std::string cut = CText(text);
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

struct CachedFile {
  PosixFileStamp stamp;
  std::shared_ptr<const IniFile> file;
};

std::unordered_map<std::string, CachedFile>& Cache() {
  static std::unordered_map<std::string, CachedFile> cache;
  return cache;
}

// The parsed file, or nullptr when there is nothing to read (no file, a folder, no access).
// A script is read key by key, so the parse is kept until the file changes on disk.
std::shared_ptr<const IniFile> ParsedFile(const std::string& path) {
  auto& cache = Cache();
  const PosixFileStamp stamp = PosixStampOf(path);
  if (std::string found = path; !stamp.exists && PosixCaseRetry(found)) return ParsedFile(found);
  if (!stamp.exists || S_ISDIR(stamp.mode)) {
    cache.erase(path);
    return nullptr;
  }
  if (const auto it = cache.find(path); it != cache.end() && it->second.stamp == stamp) return it->second.file;
  std::string text;
  PosixFileStamp readStamp;
  if (PosixReadWholeFile(path, text, readStamp) != 0) {
    cache.erase(path);
    return nullptr;
  }
  auto file = std::make_shared<const IniFile>(std::move(text));
  if (cache.size() >= kCacheLimit) cache.clear();
  cache[path] = CachedFile{readStamp, file};
  return file;
}

std::shared_ptr<const IniFile> ParsedFileOf(const std::string& file) {
  const std::string name = CText(file);
  if (name.empty() || HasWildcard(name)) return nullptr;
  return ParsedFile(ProfilePath(name));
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

uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                            const std::optional<std::string>& key,
                            const std::optional<std::string>& value) {
  const std::string name = CText(file);
  if (name.empty()) return kErrorAccessDenied;
  if (HasWildcard(name)) return kErrorInvalidName;
  const std::string path = PosixResolveCase(ProfilePath(name));
  const PosixFileStamp stamp = PosixStampOf(path);
  std::string target = path;
  std::string text;
  if (stamp.exists) {
    if (S_ISDIR(stamp.mode)) return kErrorAccessDenied;
    // Windows cannot write a read-only file; renaming over it would, so it is refused here.
    if ((stamp.mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) return kErrorAccessDenied;
    // A link stays a link: the file it points to is the one replaced.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    PosixFileStamp readStamp;
    if (const uint32_t code = PosixReadWholeFile(target, text, readStamp); code != 0) return code;
  }
  const std::optional<std::string> keyName = key ? std::optional<std::string>(TrimSpaces(*key)) : std::nullopt;
  const std::optional<std::string> newValue = value ? std::optional<std::string>(CText(*value)) : std::nullopt;
  const std::string updated = IniFile(text).Written(TrimSpaces(section), keyName, newValue);
  // A deletion that finds nothing leaves the file as it is. On a missing file it creates an
  // empty one, as Windows does.
  if (stamp.exists && updated == text) return 0;
  const unsigned mode = stamp.exists ? stamp.mode : PosixNewFileMode();
  const uint32_t code = PosixReplaceFile(target, updated, mode, false);
  Cache().erase(path);
  return code;
}

}  // namespace platform
