// A folder listed once and searched from memory: the compact store of its entries, the index of
// their names, the matching of a search against them, and the run's set of listings.
#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>

#include "util/errors.h"
#include "util/text_utils.h"
#include "name_match.h"
#include "own_changes.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

using kestrun::UpperAscii;

// Compares two names by their upper-case forms without building them.
int CompareUpper(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

void FolderListing::Add(const std::string& name, const std::string& shortName, uint64_t size,
                        int64_t lastWriteTime, uint32_t attributes) const {
  Entry entry;
  entry.nameAt = static_cast<uint32_t>(names_.size());
  entry.nameLength = static_cast<uint16_t>(name.size());
  entry.shortLength = static_cast<uint8_t>(shortName.size());
  entry.size = size;
  entry.lastWriteTime = lastWriteTime;
  entry.attributes = attributes;
  names_ += name;
  names_ += shortName;
  entries_.push_back(entry);
}

FolderListing::FolderListing(const std::string& folder, const std::vector<FoundFile>& entries,
                             uint32_t status)
    : folder_(folder), given_(true) {
  status_ = status;
  read_ = true;
  if (status == util::kErrorSuccess) {
    for (const FoundFile& entry : entries)
      Add(entry.name, std::string(), entry.size, entry.lastWriteTime, entry.attributes);
  }
  Index();
}

void FolderListing::Index() const {
  names_.shrink_to_fit();
  entries_.shrink_to_fit();
  const auto longName = [this](uint32_t i) {
    return std::string_view(names_).substr(entries_[i].nameAt, entries_[i].nameLength);
  };
  const auto shortName = [this](uint32_t i) {
    const Entry& e = entries_[i];
    return std::string_view(names_).substr(e.nameAt + e.nameLength, e.shortLength);
  };
  byName_.reserve(entries_.size());
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    byName_.push_back(i);
    if (entries_[i].shortLength != 0) byShortName_.push_back(i);
  }
  // Stable, so that names equal but for case keep their search order. The search order is
  // mostly the upper-case order already: then there is nothing to sort.
  const auto before = [&](uint32_t a, uint32_t b) {
    return CompareUpper(longName(a), longName(b)) < 0;
  };
  if (!std::is_sorted(byName_.begin(), byName_.end(), before)) {
    std::stable_sort(byName_.begin(), byName_.end(), before);
  }
  std::stable_sort(byShortName_.begin(), byShortName_.end(), [&](uint32_t a, uint32_t b) {
    return CompareUpper(shortName(a), shortName(b)) < 0;
  });
}

void FolderListing::Insert(const FoundFile& entry, const std::string& shortName) {
  const auto index = static_cast<uint32_t>(entries_.size());
  Add(entry.name, shortName, entry.size, entry.lastWriteTime, entry.attributes);
  const std::string_view names(names_);
  const auto place = [&](std::vector<uint32_t>& order, bool shortNames) {
    const auto key = [&](uint32_t i) {
      const Entry& e = entries_[i];
      return shortNames ? names.substr(e.nameAt + e.nameLength, e.shortLength)
                        : names.substr(e.nameAt, e.nameLength);
    };
    const std::string_view own = key(index);
    const auto after = std::partition_point(
        order.begin(), order.end(), [&](uint32_t i) { return CompareUpper(key(i), own) <= 0; });
    order.insert(after, index);
  };
  place(byName_, false);
  if (!shortName.empty()) place(byShortName_, true);
}

std::vector<uint32_t> FolderListing::Matches(const std::string& name, uint32_t& status) const {
  std::vector<uint32_t> found;
  Read();
  status = status_;
  if (status_ != util::kErrorSuccess) return found;
  const auto expression = NativeExpression(name);
  status = util::kErrorFileNotFound;
  if (!expression) return found;
  const std::string_view names(names_);
  if (IsPlainName(*expression)) {
    // A name without wildcards is one entry, found by its long or its short name: the one
    // spelled as written, else the first in search order.
    uint32_t best = UINT32_MAX;
    const auto look = [&](const std::vector<uint32_t>& index, bool shortNames) {
      const auto key = [&](uint32_t i) {
        const Entry& e = entries_[i];
        return shortNames ? names.substr(e.nameAt + e.nameLength, e.shortLength)
                          : names.substr(e.nameAt, e.nameLength);
      };
      const auto first = std::partition_point(index.begin(), index.end(), [&](uint32_t i) {
        return CompareUpper(key(i), *expression) < 0;
      });
      for (auto it = first; it != index.end() && CompareUpper(key(*it), *expression) == 0; ++it) {
        if (!shortNames && key(*it) == *expression) {
          best = *it;
          return true;
        }
        best = std::min(best, *it);
      }
      return false;
    };
    if (!look(byName_, false)) look(byShortName_, true);
    if (best != UINT32_MAX) found.push_back(best);
  } else {
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (NameMatches(*expression, std::string(names.substr(e.nameAt, e.nameLength))) ||
          (e.shortLength != 0 &&
           NameMatches(*expression,
                       std::string(names.substr(e.nameAt + e.nameLength, e.shortLength))))) {
        found.push_back(i);
      }
    }
  }
  if (!found.empty()) status = util::kErrorSuccess;
  return found;
}

void FolderListing::DescribeAsListed(uint32_t index, FoundFile& found) const {
  const Entry& entry = entries_[index];
  found.name = NameOf(entry);
  found.size = entry.size;
  found.lastWriteTime = entry.lastWriteTime;
  found.attributes = entry.attributes;
}

DirSearch::DirSearch(const FolderListing& listing, const std::string& name) {
  // A name the listing cannot answer as the folder would is searched for in the folder itself.
  if (!listing.Answers(name)) {
    DirSearch direct(listing.folder_ + name);
    impl_.swap(direct.impl_);
    return;
  }
  listing_ = &listing;
  // A name without wildcards is one entry, which the backend may find without the whole
  // folder in search order; the search then has nothing after it.
  if (!name.empty() && IsPlainName(name) && name.back() != '.' && name.back() != ' ' &&
      listing.FindExact(name, current_, status_)) {
    next_ = 1;
    return;
  }
  matches_ = listing.Matches(name, status_);
  if (status_ == util::kErrorSuccess) ListingAdvance();
}

void DirSearch::ListingAdvance() {
  const bool first = next_ == 0;
  while (next_ < matches_.size()) {
    if (listing_->Describe(matches_[next_++], current_)) {
      status_ = util::kErrorSuccess;
      return;
    }
  }
  // Every match has gone since the listing was read.
  status_ = first ? util::kErrorFileNotFound : util::kErrorNoMoreFiles;
}

const FolderListing& FolderListings::Of(const std::string& folder) {
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (folders_[i] == folder) return *listings_[i];
  }
  listings_.push_back(std::make_shared<const FolderListing>(folder));
  folders_.push_back(folder);
  return *listings_.back();
}

void FolderListings::Put(const std::string& folder, std::shared_ptr<const FolderListing> listing) {
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (folders_[i] == folder) {
      listings_[i] = std::move(listing);
      return;
    }
  }
  listings_.push_back(std::move(listing));
  folders_.push_back(folder);
}

// A folder's listing and, by upper-case name, what the run's own changes have made of its
// entries since it was read: none until a look-up reads the entry again.
struct InstalledFolders::State {
  struct Folder {
    std::unique_ptr<FolderListing> listing;
    std::unordered_map<std::string, std::optional<std::optional<FoundFile>>> changed;
  };
  std::unordered_map<std::string, Folder> folders;  // by upper-case folder path
};

namespace {

// The key of a folder or a name: upper case, one separator. Two spellings of a folder that
// differ otherwise ("app\.\", a path through "..") are two keys: those are not listed.
std::string FoldedKey(const std::string& path) {
  std::string key = UpperAscii(path);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// Whether a look-up of `path` may be answered from its folder's listing: a plain name without
// the trailing dots and blanks a search drops, in a folder named without "." or ".." steps.
bool Listable(const std::string& folder, const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ' || !IsPlainName(name)) return false;
  if (folder.empty()) return false;
  // Built step by step: the one-expression form trips a false restrict warning of mingw g++ 12.
  std::string key(1, '\\');
  key += FoldedKey(folder);
  return key.find("\\.\\") == std::string::npos && key.find("\\..\\") == std::string::npos;
}

}  // namespace

InstalledFolders::InstalledFolders() : state_(std::make_unique<State>()) {}

InstalledFolders::~InstalledFolders() = default;

std::optional<FoundFile> InstalledFolders::FindFile(const std::string& path) {
  const std::string folder = FolderPart(path);
  const std::string name = FileNamePart(path);
  if (!Listable(folder, name)) return FindFileEntry(path);
  State::Folder& record = state_->folders[FoldedKey(folder)];
  if (const auto it = record.changed.find(FoldedKey(name)); it != record.changed.end()) {
    if (!it->second) it->second = FindFileEntry(path);
    return *it->second;
  }
  if (!record.listing) record.listing = std::make_unique<FolderListing>(folder);
  // A folder of that name is no file.
  const auto fileOnly = [](const FoundFile& found) -> std::optional<FoundFile> {
    if ((found.attributes & kAttrDirectory) != 0) return std::nullopt;
    return found;
  };
  // Linux: the name as written is looked at first, so that a few files of a large folder cost
  // no reading of its names, and a file another program added since is seen; the names are read
  // for a name in another letter case.
  if (FoundFile found; record.listing->FindAsWritten(name, found)) return fileOnly(found);
  DirSearch search(*record.listing, name);
  if (search.Status() == util::kErrorSuccess) return fileOnly(search.Current());
  // A file another program added since the listing was read, a program the run started or the
  // user, is seen as on Linux; the listing keeps it for the next look-up.
  if (FoundFile found;
      search.Status() == util::kErrorFileNotFound && record.listing->FindAdded(name, found)) {
    return fileOnly(found);
  }
  return std::nullopt;
}

void InstalledFolders::Changed(const std::string& path) {
  // What the process read of the file before, an ini file among them, is looked at again.
  NoteOwnFileChange(path);
  std::string trimmed = path;
  while (trimmed.size() > 1 && EndsWithSeparator(trimmed)) trimmed.pop_back();
  // A folder made or removed is listed again when it is next used.
  state_->folders.erase(FoldedKey(trimmed) + "\\");
  const std::string folder = FolderPart(trimmed);
  const std::string name = FileNamePart(trimmed);
  const auto it = state_->folders.find(FoldedKey(folder));
  if (it != state_->folders.end()) it->second.changed[FoldedKey(name)].reset();
}

}  // namespace platform
