// The listings of the folders a run reads, each kept for the run's whole length; the run record
// holds them without needing the rest of the file calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class FolderListing;

/// The listings a run has read, one per folder, each on first use and kept for the run.
class FolderListings {
 public:
  /// The listing of `folder` (a path ending with a separator), read now when it is new.
  const FolderListing& Of(const std::string& folder);
  /// Makes `listing` the one of `folder` (a path ending with a separator or a URL ending in "/").
  void Put(const std::string& folder, std::shared_ptr<const FolderListing> listing);

 private:
  std::vector<std::shared_ptr<const FolderListing>> listings_;
  std::vector<std::string> folders_;
};

}  // namespace platform
