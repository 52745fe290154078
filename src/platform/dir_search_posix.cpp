// The directory search on Linux: a Windows wildcard pattern matched the way NT file systems
// match long names, entries in the order NTFS gives them ("." and ".." first, then by name
// without regard to case), and the status of each entry as attributes, size and FILETIME.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/case_path_posix.h"
#include "platform/errors.h"
#include "platform/file_stamp_posix.h"
#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/posix_machine.h"

namespace platform {
namespace {

// The wildcards of the native expression language: DOS_STAR, DOS_QM and DOS_DOT.
constexpr char kDosStar = '<';
constexpr char kDosQm = '>';
constexpr char kDosDot = '"';

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The native expression kernel32 makes of the last component of a search pattern: trailing dots
// and blanks go (as in every Win32 path), each "?" becomes DOS_QM, a "." before "?" or "*"
// becomes DOS_DOT, and a pattern that ended in a dot gets a DOS_DOT at its end, its last "*"
// turning into DOS_STAR. So "*.*" finds names without a dot and "*." names without an extension.
std::optional<std::string> NativeExpression(std::string pattern) {
  const bool endsInDot = !pattern.empty() && pattern.back() == '.';
  while (!pattern.empty() && (pattern.back() == '.' || pattern.back() == ' ')) pattern.pop_back();
  if (pattern.empty()) return std::nullopt;
  std::string expression;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool wildcardNext = i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == '*');
    if (c == '?') {
      expression += kDosQm;
    } else if (c == '.' && wildcardNext) {
      expression += kDosDot;
    } else {
      expression += c;
    }
  }
  if (endsInDot) {
    if (expression.back() == '*') expression.back() = kDosStar;
    expression += kDosDot;
  }
  return expression;
}

// FsRtlIsNameInExpression without regard to case, run as a set of expression positions over the
// name (no recursion, time name length times expression length):
//   *  any run of characters;  ?  one character;
//   <  any run up to the name's last dot, which it may take as its last character;
//   >  one character, or none before a dot or at the end of the name;
//   "  a dot, or nothing at the end of the name.
bool ExpressionMatches(const std::string& expression, const std::string& name) {
  const size_t m = expression.size();
  const size_t lastDot = name.rfind('.');
  std::vector<char> states(m + 1, 0);
  std::vector<char> next(m + 1, 0);
  states[0] = 1;
  for (size_t i = 0;; ++i) {
    const bool finished = i == name.size();
    const char c = finished ? '\0' : name[i];
    // Moves that take no character; they only go forward, so one pass finds them all.
    for (size_t p = 0; p < m; ++p) {
      if (!states[p]) continue;
      const char e = expression[p];
      if (e == '*' || e == kDosStar || (e == kDosQm && (finished || c == '.')) ||
          (e == kDosDot && finished)) {
        states[p + 1] = 1;
      }
    }
    if (finished) return states[m] != 0;
    std::fill(next.begin(), next.end(), 0);
    bool alive = false;
    for (size_t p = 0; p < m; ++p) {
      if (!states[p]) continue;
      size_t to = m + 1;  // no move
      switch (expression[p]) {
        case '*': to = p; break;
        case kDosStar: to = (c == '.' && i == lastDot) ? p + 1 : p; break;
        case '?': to = p + 1; break;
        case kDosQm: to = c != '.' ? p + 1 : m + 1; break;
        case kDosDot: to = c == '.' ? p + 1 : m + 1; break;
        default: to = Upper(expression[p]) == Upper(c) ? p + 1 : m + 1; break;
      }
      if (to <= m) {
        next[to] = 1;
        alive = true;
      }
    }
    if (!alive) return false;
    states.swap(next);
  }
}

// NTFS matches its "." and ".." entries as the one dot or as nothing: "?" finds them, "??."
// finds them, "..*" does not find "..".
bool NameMatches(const std::string& expression, const std::string& name) {
  if (name == "." || name == "..") {
    return ExpressionMatches(expression, ".") || ExpressionMatches(expression, "");
  }
  return ExpressionMatches(expression, name);
}

// NTFS order: by the upper-case name; names equal but for case in byte order.
bool NameBefore(const std::string& a, const std::string& b) {
  const auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char x = Upper(a[i]);
    const char y = Upper(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string UpperName(std::string name) {
  for (char& c : name) c = Upper(c);
  return name;
}

// The entries of a folder by their upper-case name, kept while the folder is as it was when it
// was read or has changed only by this process's own new entries. A name that is not spelled as
// on disk then costs no folder read, also when a run adds thousands of files to one folder.
struct FolderNames {
  PosixFileStamp stamp;
  std::unordered_map<std::string, std::vector<std::string>> byName;
};

constexpr size_t kFolderCacheLimit = 8;

std::unordered_map<std::string, FolderNames>& FolderCache() {
  static std::unordered_map<std::string, FolderNames> cache;
  return cache;
}

PosixFileStamp StampOfOpenFolder(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return PosixFileStamp{};
  PosixFileStamp stamp;
  stamp.exists = true;
  stamp.mode = static_cast<unsigned>(st.st_mode);
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// Reads the folder open as `fd` into the cache under `path`; nullptr when it cannot be read.
const FolderNames* ReadFolderNames(int fd, const std::string& path) {
  const PosixFileStamp stamp = StampOfOpenFolder(fd);
  auto& cache = FolderCache();
  if (const auto it = cache.find(path); it != cache.end() && stamp.exists && it->second.stamp == stamp) {
    return &it->second;
  }
  const int listing = ::dup(fd);
  if (listing < 0) return nullptr;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return nullptr;
  }
  FolderNames names;
  names.stamp = stamp;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.byName[UpperName(name)].push_back(name);
  }
  ::closedir(dir);
  if (cache.size() >= kFolderCacheLimit && cache.find(path) == cache.end()) cache.clear();
  return &(cache[path] = std::move(names));
}

}  // namespace

PosixFileStamp PosixFolderStampBeforeAdding(const std::string& folder) {
  if (FolderCache().find(folder) == FolderCache().end()) return PosixFileStamp{};
  return PosixStampOf(folder);
}

void PosixFolderEntryAdded(const std::string& folder, const PosixFileStamp& before,
                           const std::string& name) {
  auto& cache = FolderCache();
  const auto it = cache.find(folder);
  if (it == cache.end() || !before.exists) return;
  if (it->second.stamp != before) {
    cache.erase(it);
    return;
  }
  it->second.stamp = PosixStampOf(folder);
  auto& spellings = it->second.byName[UpperName(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end()) spellings.push_back(name);
}

uint32_t PosixAttributes(const struct stat& st, const std::string& name) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    // Windows does not honour READONLY on folders, so a folder never reports it.
    attributes |= kAttrDirectory;
  } else {
    attributes |= kAttrArchive;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  }
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kAttrHidden;
  return attributes;
}

int64_t PosixWriteTime(const struct stat& st) {
  return (static_cast<int64_t>(st.st_mtim.tv_sec) + kSecondsFrom1601To1970) * 10000000 +
         st.st_mtim.tv_nsec / 100;
}

struct DirSearch::Impl {
  int folder = -1;
  std::vector<std::string> names;
  size_t next = 0;
  uint32_t status = kErrorFileNotFound;
  FoundFile current;

  ~Impl() {
    if (folder >= 0) ::close(folder);
  }
  void List(const std::string& folderPath, const std::string& expression, bool root);
  bool Advance();
  void Take(const std::string& name, const struct stat& st);
};

void DirSearch::Impl::Take(const std::string& name, const struct stat& st) {
  current.name = name;
  current.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  current.lastWriteTime = PosixWriteTime(st);
  current.attributes = PosixAttributes(st, name);
}

void DirSearch::Impl::List(const std::string& folderPath, const std::string& expression, bool root) {
  // A name without wildcards that exists as written is the one file NTFS would find; only when
  // it does not are the folder's names in other cases looked up. This also keeps a look-up of
  // one file in a large folder quick.
  if (expression.find_first_of("*?<>\"") == std::string::npos) {
    struct stat st{};
    if (::fstatat(folder, expression.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      names.push_back(expression);
      return;
    }
    if (const FolderNames* known = ReadFolderNames(folder, folderPath)) {
      if (const auto it = known->byName.find(UpperName(expression)); it != known->byName.end()) {
        names = it->second;
        std::sort(names.begin(), names.end(), NameBefore);
      }
      return;
    }
  }
  const int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // A root folder has no "." and ".." on Windows.
    if (root && (name == "." || name == "..")) continue;
    if (NameMatches(expression, name)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), NameBefore);
  // A name without wildcards is one file on Windows: of names that differ only in case, the
  // first in search order.
  if (names.size() > 1 && expression.find_first_of("*?<>\"") == std::string::npos) names.resize(1);
}

// Moves to the next listed entry that still exists; entries deleted since the listing are
// skipped.
bool DirSearch::Impl::Advance() {
  while (next < names.size()) {
    const std::string& name = names[next++];
    struct stat st{};
    if (::fstatat(folder, name.c_str(), &st, 0) != 0 &&
        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    Take(name, st);
    return true;
  }
  return false;
}

DirSearch::DirSearch(const std::string& pattern) : impl_(new Impl) {
  std::string path = PosixPath(pattern);
  const size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const bool root = folder.find_first_not_of('/') == std::string::npos;
  // A name without wildcards that exists as written is found with one call: the hot path of a
  // script that names its files one by one. In another case it is looked up in the cached
  // listings of its folders rather than by reading the folder here.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st{};
  if (!name.empty() && name.find_first_of("*?<>\"") == std::string::npos && name != "." &&
      name != ".." && PosixStatCase(path, st) == 0) {
    impl_->Take(path.substr(slash == std::string::npos ? 0 : slash + 1), st);
    impl_->status = kErrorSuccess;
    return;
  }
  impl_->folder = PosixOpenCase(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl_->folder < 0) {
    impl_->status = PosixErrorCode(errno, path);
    return;
  }
  const auto expression = NativeExpression(slash == std::string::npos ? path : path.substr(slash + 1));
  if (expression) impl_->List(folder, *expression, root);
  impl_->status = impl_->Advance() ? kErrorSuccess : kErrorFileNotFound;
}

DirSearch::~DirSearch() = default;

uint32_t DirSearch::Status() const { return impl_->status; }

const FoundFile& DirSearch::Current() const { return impl_->current; }

void DirSearch::Next() {
  if (impl_->status != kErrorSuccess) return;
  if (!impl_->Advance()) impl_->status = kErrorNoMoreFiles;
}

}  // namespace platform
