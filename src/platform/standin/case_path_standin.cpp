// Names in any letter case on Linux. Windows file systems find a name whatever its case; a
// Linux folder may even hold two names that differ only in case. A path is tried as written
// first, so a name spelled as on disk costs nothing more; only a call that found nothing looks
// each component up in its folder's listing. Listings are kept for the run, checked against
// the folder's identity and modification time before each use, and kept true by this program's
// own creations and removals, which may fall into the same tick of the file system's clock as
// the listing itself. Such a change is taken into the listing only when the listing was checked
// against the folder just before (the look-up that preceded the change): another process's
// change between that check and this program's own is then the one that can be missed.
#include "util/text_utils.h"
#include "case_path_standin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
namespace {

constexpr size_t kListingLimit = 64;
// How long after its last check a listing takes this program's own changes.
constexpr int64_t kRecentNs = 100000000;

int64_t Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string Folded(const std::string& name) { return kestrun::UpperAscii(name); }

struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  int64_t checked = 0;  // monotonic time of the last check against the folder
  // Folded name -> the names on disk that fold to it, in search order (byte order, as names
  // that differ only in case sort in a directory search).
  std::unordered_map<std::string, std::vector<std::string>> names;
};

std::unordered_map<std::string, Listing>& Listings() {
  static std::unordered_map<std::string, Listing> listings;
  return listings;
}

bool SameStamp(const Listing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino &&
         listing.modified.tv_sec == st.st_mtim.tv_sec &&
         listing.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void TakeStamp(Listing& listing, const struct stat& st) {
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modified = st.st_mtim;
}

// The key of a folder: its path without trailing separators; "." for the current folder.
std::string FolderKey(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "." : folder;
}

void AddName(Listing& listing, const std::string& name) {
  std::vector<std::string>& variants = listing.names[Folded(name)];
  const auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at == variants.end() || *at != name) variants.insert(at, name);
}

// The folder's listing, read again when the folder changed since it was read; nullptr when
// the folder cannot be read.
const Listing* ListingOf(const std::string& key) {
  auto& listings = Listings();
  struct stat st {};
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    listings.erase(key);
    return nullptr;
  }
  if (const auto it = listings.find(key); it != listings.end() && SameStamp(it->second, st)) {
    it->second.checked = Now();
    return &it->second;
  }
  DIR* dir = ::opendir(key.c_str());
  if (dir == nullptr) return nullptr;
  Listing listing;
  // The stamp is taken before the names: a change while they are read shows at the next use.
  TakeStamp(listing, st);
  listing.checked = Now();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") AddName(listing, name);
  }
  ::closedir(dir);
  if (listings.size() >= kListingLimit) listings.clear();
  return &(listings[key] = std::move(listing));
}

// The folders scanned once for a missing name without keeping their names: a second missing
// name in one of them keeps its listing.
std::unordered_set<std::string>& ScannedOnce() {
  static std::unordered_set<std::string> scanned;
  return scanned;
}

// The spelling of `name` in the folder `key` as ListedName gives it, read in one pass over the
// folder without keeping its names, so that one file looked for and missing (a file a run
// checks for, in a folder of many thousand) costs no listing; empty when there is none. False
// when the folder cannot be read.
bool ScanFor(const std::string& key, const std::string& name, std::string& found) {
  DIR* dir = ::opendir(key.c_str());
  if (dir == nullptr) return false;
  found.clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == ".." || !kestrun::EqualsNoCase(candidate, name)) continue;
    if (candidate == name) {
      found = name;
      break;
    }
    if (found.empty() || candidate < found) found = candidate;
  }
  ::closedir(dir);
  return true;
}

// The spelling of `name` in the listing: itself when it is listed (a link that leads nowhere
// is listed, though a call that follows links does not find it), else its first case variant;
// nullptr when the folder holds no such name.
const std::string* ListedName(const Listing& listing, const std::string& name) {
  const auto it = listing.names.find(Folded(name));
  if (it == listing.names.end() || it->second.empty()) return nullptr;
  const auto exact = std::lower_bound(it->second.begin(), it->second.end(), name);
  return exact != it->second.end() && *exact == name ? &*exact : &it->second.front();
}

// The spelling of `name` in `folder` ("" for the current folder), or nullptr.
const std::string* FindVariant(const std::string& folder, const std::string& name) {
  const Listing* listing = ListingOf(FolderKey(folder));
  return listing == nullptr ? nullptr : ListedName(*listing, name);
}

// PosixResolveCase; `missing`: a call on `path` has just failed with ENOENT, so the path is
// not looked at again. `absent` is set when the folder of the last component was listed and
// holds no entry of that name in any case.
std::string ResolveCase(const std::string& path, bool missing, bool* absent) {
  if (absent != nullptr) *absent = false;
  struct stat st {};
  if (path.empty()) return path;
  // The longest prefix found missing as written, and why.
  size_t failedEnd = path.size();
  int failedError = ENOENT;
  if (!missing) {
    if (::lstat(path.c_str(), &st) == 0) return path;
    failedError = errno;
    missing = failedError == ENOENT;
  }
  // Most often the last component alone is missing from a folder spelled as on disk: the
  // folder's listing answers with one call.
  const size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (missing && !last.empty() && last != "." && last != "..") {
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string key = FolderKey(folder);
    if (Listings().count(key) == 0) {
      auto& scanned = ScannedOnce();
      if (scanned.size() >= kListingLimit) scanned.clear();
      std::string found;
      if (scanned.insert(key).second && ScanFor(key, last, found)) {
        if (found.empty()) {
          if (absent != nullptr) *absent = true;
          return path;
        }
        return folder + found;
      }
    }
    if (const Listing* listing = ListingOf(key)) {
      const std::string* found = ListedName(*listing, last);
      if (found == nullptr) {
        if (absent != nullptr) *absent = true;
        return path;
      }
      return folder + *found;
    }
  }
  // The longest prefix that exists as written is kept without looking at its components: the
  // missing part is most often the last component or two.
  size_t pos = path.size();
  while (pos > 0) {
    size_t cut = path.find_last_of('/', pos - 1);
    if (cut == std::string::npos) {
      pos = 0;
      break;
    }
    while (cut > 0 && path[cut - 1] == '/') --cut;
    if (cut == 0 || ::lstat(path.substr(0, cut).c_str(), &st) == 0) {
      pos = path.find_first_not_of('/', cut);
      break;
    }
    failedEnd = cut;
    failedError = errno;
    pos = cut;
  }
  // The first component after that prefix is the one just found missing: it is not looked at
  // again.
  std::string result = path.substr(0, pos);
  while (pos < path.size() && path[pos] == '/') result += path[pos++];
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(pos, end - pos);
    std::string candidate = result + name;
    const bool failed = end == failedEnd;
    if (failed) errno = failedError;
    if (name != "." && name != ".." && (failed || ::lstat(candidate.c_str(), &st) != 0)) {
      // A folder that cannot be searched, or a file taken for a folder, ends the look-up.
      const std::string* found = errno == ENOENT ? FindVariant(result, name) : nullptr;
      if (found == nullptr) return result + path.substr(pos);
      candidate = result + *found;
    }
    result = std::move(candidate);
    while (end < path.size() && path[end] == '/') result += path[end++];
    pos = end;
  }
  return result;
}

}  // namespace

std::string PosixResolveCase(const std::string& path) { return ResolveCase(path, false, nullptr); }

bool PosixCaseRetry(std::string& path, bool* absent) {
  if (absent != nullptr) *absent = false;
  const int error = errno;
  if (error != ENOENT) return false;
  std::string found = ResolveCase(path, true, absent);
  errno = error;
  if (found == path) return false;
  path = std::move(found);
  return true;
}

int PosixStatCase(std::string& path, struct stat& st, bool follow, bool* absent) {
  if (absent != nullptr) *absent = false;
  const auto once = [&] { return follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st); };
  if (once() == 0) return 0;
  return PosixCaseRetry(path, absent) ? once() : -1;
}

int PosixOpenCase(std::string& path, int flags, mode_t mode) {
  // A name that may be created is looked up first: a variant on disk is the file to open.
  if ((flags & O_CREAT) != 0) path = PosixResolveCase(path);
  const auto open = [&] {
    int fd;
    do {
      fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = open();
  if (fd < 0 && (flags & O_CREAT) == 0 && PosixCaseRetry(path)) fd = open();
  if (fd >= 0 && (flags & O_CREAT) != 0) PosixCaseNoteChange(path, true);
  return fd;
}

void PosixCaseNoteChange(const std::string& path, bool added) {
  auto& listings = Listings();
  if (listings.empty()) return;
  std::string full = path;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const size_t slash = full.find_last_of('/');
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  const std::string key =
      FolderKey(slash == std::string::npos ? std::string() : full.substr(0, slash + 1));
  const auto it = listings.find(key);
  if (it == listings.end()) return;
  struct stat st {};
  if (Now() - it->second.checked > kRecentNs || ::stat(key.c_str(), &st) != 0 ||
      it->second.device != st.st_dev || it->second.inode != st.st_ino) {
    listings.erase(it);
    return;
  }
  Listing& listing = it->second;
  TakeStamp(listing, st);
  if (added) {
    AddName(listing, name);
    return;
  }
  const auto variants = listing.names.find(Folded(name));
  if (variants == listing.names.end()) return;
  std::vector<std::string>& list = variants->second;
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  if (list.empty()) listing.names.erase(variants);
}

void PosixCaseForgetListings() { Listings().clear(); }

}  // namespace platform
