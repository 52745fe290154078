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

#include "util/errors.h"
#include "util/text_utils.h"
#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "file_time_posix.h"
#include "files_standin.h"
#include "name_match.h"
#include "platform/files.h"
#include "machine_standin.h"

namespace platform {
namespace {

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
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? PosixStampFromStat(st) : PosixFileStamp{};
}

// Reads the folder open as `fd` into the cache under `path`; nullptr when it cannot be read.
const FolderNames* ReadFolderNames(int fd, const std::string& path) {
  const PosixFileStamp stamp = StampOfOpenFolder(fd);
  auto& cache = FolderCache();
  if (const auto it = cache.find(path);
      it != cache.end() && stamp.exists && it->second.stamp == stamp) {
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
    names.byName[kestrun::UpperAscii(name)].push_back(name);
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
  auto& spellings = it->second.byName[kestrun::UpperAscii(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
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

namespace {

// A found entry from the status of `name`.
void FillFound(const std::string& name, const struct stat& st, FoundFile& found) {
  found.name = name;
  found.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  found.lastWriteTime = PosixWriteTime(st);
  found.attributes = PosixAttributes(st, name);
}

// The entry `name` of the folder `fd` as it is now: a link by what it points to, a dangling link
// as itself; false when it is gone.
bool DescribeAt(int fd, const std::string& name, FoundFile& found) {
  // The entry itself first: one look answers for a missing entry and for anything but a link,
  // the common cases of a check before a copy.
  struct stat st {};
  if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (::fstatat(fd, name.c_str(), &target, 0) == 0) st = target;
  }
  FillFound(name, st, found);
  return true;
}

// A name without wildcards and without the trailing dots and blanks that are no part of the
// name searched for.
bool IsExactName(const std::string& name) {
  return !name.empty() && IsPlainName(name) && name.back() != '.' && name.back() != ' ';
}

}  // namespace

struct DirSearch::Impl {
  int folder = -1;
  std::vector<std::string> names;
  size_t next = 0;
  uint32_t status = util::kErrorFileNotFound;
  FoundFile current;

  ~Impl() {
    if (folder >= 0) ::close(folder);
  }
  void List(const std::string& folderPath, const std::string& expression, bool root);
  bool Advance();
};

void DirSearch::Impl::List(const std::string& folderPath, const std::string& expression,
                           bool root) {
  // A name without wildcards that exists as written is the one file NTFS would find; only when
  // it does not are the folder's names in other cases looked up. This also keeps a look-up of
  // one file in a large folder quick.
  if (IsPlainName(expression)) {
    struct stat st {};
    if (::fstatat(folder, expression.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      names.push_back(expression);
      return;
    }
    if (const FolderNames* known = ReadFolderNames(folder, folderPath)) {
      if (const auto it = known->byName.find(kestrun::UpperAscii(expression));
          it != known->byName.end()) {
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
  if (names.size() > 1 && IsPlainName(expression)) names.resize(1);
}

// Moves to the next listed entry that still exists; entries deleted since the listing are
// skipped.
bool DirSearch::Impl::Advance() {
  while (next < names.size()) {
    if (DescribeAt(folder, names[next++], current)) return true;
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
  struct stat st {};
  if (!name.empty() && IsPlainName(name) && name != "." && name != "..") {
    bool absent = false;
    if (PosixStatCase(path, st, true, &absent) == 0) {
      // The name as the folder spells it.
      FillFound(path.substr(slash == std::string::npos ? 0 : slash + 1), st, impl_->current);
      impl_->status = util::kErrorSuccess;
      return;
    }
    // The folder's listing holds the name in no case: nothing to search (a file a first
    // install is about to add).
    if (absent && IsExactName(name)) return;
  }
  impl_->folder = PosixOpenCase(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl_->folder < 0) {
    impl_->status = PosixErrorCode(errno, path);
    return;
  }
  const auto expression = NativeExpression(name);
  if (expression) impl_->List(folder, *expression, root);
  impl_->status = impl_->Advance() ? util::kErrorSuccess : util::kErrorFileNotFound;
}

DirSearch::~DirSearch() = default;

void DirSearch::ImplDelete::operator()(Impl* impl) const { delete impl; }

uint32_t DirSearch::Status() const { return listing_ != nullptr ? status_ : impl_->status; }

const FoundFile& DirSearch::Current() const {
  return listing_ != nullptr ? current_ : impl_->current;
}

void DirSearch::Next() {
  if (listing_ != nullptr) {
    if (status_ == util::kErrorSuccess) ListingAdvance();
    return;
  }
  if (impl_->status != util::kErrorSuccess) return;
  if (!impl_->Advance()) impl_->status = util::kErrorNoMoreFiles;
}

// The folder is opened at once; its names are read once, in search order, when a search first
// needs them, and the status of an entry is read when a search reaches it, so a look-up of a
// few names in a large folder costs a few calls.
FolderListing::FolderListing(const std::string& folder) : folder_(folder) {
  std::string path = PosixPath(folder + "*");
  const size_t slash = path.find_last_of('/');
  std::string folderPath =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const bool root = folderPath.find_first_not_of('/') == std::string::npos;
  handle_ = PosixOpenCase(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ < 0) {
    status_ = PosixErrorCode(errno, path);
    return;
  }
  root_ = root;
}

void FolderListing::ReadNames() const {
  if (read_ || handle_ < 0) return;
  read_ = true;
  const int listing = ::dup(handle_);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    status_ = PosixErrorCode(errno, folder_);
    if (listing >= 0) ::close(listing);
    return;
  }
  // The folder's size in bytes is at least a few bytes a name on the usual file systems: room
  // for that many names, so that they are not moved while they are read (room that is never
  // written costs no memory).
  struct stat folder {};
  if (::fstat(handle_, &folder) == 0 && folder.st_size > 0) {
    const size_t bytes = std::min<size_t>(static_cast<size_t>(folder.st_size), size_t{1} << 26);
    nameStarts_.reserve(bytes / 8);
    names_.reserve(bytes);
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // A root folder has no "." and ".." on Windows.
    if (root_ && (name == "." || name == "..")) continue;
    nameStarts_.push_back(static_cast<uint32_t>(names_.size()));
    names_ += name;
    names_ += '\0';
  }
  ::closedir(dir);
  byFolded_.Reserve(nameStarts_.size());
  for (uint32_t i = 0; i < nameStarts_.size(); ++i) byFolded_.Add(NameIndex::Hash(NameAt(i)), i);
}

std::string_view FolderListing::NameAt(uint32_t i) const {
  const std::string_view names(names_);
  const size_t end = i + 1 < nameStarts_.size() ? nameStarts_[i + 1] - 1 : names.size() - 1;
  return names.substr(nameStarts_[i], end - nameStarts_[i]);
}

void FolderListing::Read() const {
  if (given_) return;
  ReadNames();
  if (!entries_.empty() || status_ != util::kErrorSuccess) return;
  // The entries in search order. Most names differ within their first eight letters: those are
  // compared as one number, the rest by NameBefore.
  struct Keyed {
    uint64_t key;
    uint32_t name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(nameStarts_.size());
  for (uint32_t i = 0; i < nameStarts_.size(); ++i)
    keyed.push_back(Keyed{SearchOrderKey(NameAt(i)), i});
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return NameBefore(NameAt(a.name), NameAt(b.name));
  });
  entries_.reserve(keyed.size());
  for (const Keyed& k : keyed) {
    Entry entry;
    entry.nameAt = nameStarts_[k.name];
    entry.nameLength = static_cast<uint16_t>(NameAt(k.name).size());
    entries_.push_back(entry);
  }
  Index();
}

std::string_view FolderListing::FindName(const std::string& name) const {
  ReadNames();
  std::string_view best;
  if (status_ != util::kErrorSuccess) return best;
  byFolded_.ForEach(NameIndex::Hash(name), [&](size_t at) {
    const std::string_view candidate = NameAt(static_cast<uint32_t>(at));
    if (!kestrun::EqualsNoCase(candidate, name)) return;
    // The name as written wins; else the first in search order.
    if (!best.empty() && best == name) return;
    if (best.empty() || candidate == name || NameBefore(candidate, best)) best = candidate;
  });
  return best;
}

FolderListing::~FolderListing() {
  if (handle_ >= 0) ::close(handle_);
}

bool FolderListing::Answers(const std::string&) const { return true; }

// A look at the entry as written, relative to the folder held open: found, it is the entry a
// search finds, as it is now, without the folder's names read at all.
bool FolderListing::FindAsWritten(const std::string& name, FoundFile& found) const {
  return !given_ && handle_ >= 0 && name != "." && name != ".." && DescribeAt(handle_, name, found);
}

// The name is looked up among the names by a hash: the folder is put in search order only for
// a search with wildcards.
bool FolderListing::FindExact(const std::string& name, FoundFile& found, uint32_t& status) const {
  // Given entries are no folder to look at: the search runs over them.
  if (given_) return false;
  const std::string_view spelled = FindName(name);
  status = status_ != util::kErrorSuccess ? status_ : util::kErrorFileNotFound;
  // The file as it is now; one gone since the listing was read is not found.
  if (!spelled.empty() && DescribeAt(handle_, std::string(spelled), found))
    status = util::kErrorSuccess;
  return true;
}

// FindAsWritten has looked at the name as written; another spelling is looked for among the
// names as first read.
bool FolderListing::FindAdded(const std::string&, FoundFile&) { return false; }

bool FolderListing::Describe(uint32_t index, FoundFile& found) const {
  if (given_) {
    DescribeAsListed(index, found);
    return true;
  }
  return DescribeAt(handle_, NameOf(entries_[index]), found);
}

}  // namespace platform
