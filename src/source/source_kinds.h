// The two kinds of source folder behind the run's Source: a folder the file system reaches (a
// share, a local folder) and a folder on a web server. Private to src/source.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "source/source.h"

namespace kestrun {

/// Local copies of source files made for reading, removed with their owner.
class PrivateCopies {
 public:
  PrivateCopies() = default;
  PrivateCopies(const PrivateCopies&) = delete;
  PrivateCopies& operator=(const PrivateCopies&) = delete;
  ~PrivateCopies();
  /// A new name in the temporary folder for a copy of `name`.
  std::string NewPath(const std::string& name);

 private:
  std::vector<std::string> paths_;
};

/// A folder the file system reaches: it is listed once and read where it stands.
class ShareSource : public Source {
 public:
  const platform::FolderListing& Listing(const std::string& folder) override;
  void Confine(const std::string& folder, std::vector<platform::FoundFile> entries) override;
  std::optional<platform::FoundFile> Entry(const std::string& path) override;
  bool ReadVersion(const std::string& path, uint16_t parts[4]) override;
  uint32_t CopyInto(Machine& machine, const std::string& path, const std::string& target,
                    const platform::Sha256Digest* expected) override;
  std::string ReadableCopy(const std::string& path, const platform::Sha256Digest* expected,
                           uint32_t& code) override;
  bool NeedsManifest(const std::string&) override { return false; }
  uint32_t ReadManifest(const std::string& folder, std::string& text, std::string& why) override;
  bool ReadSignature(const std::string& folder, std::string& signature) override;
  std::string KeptSignature(const std::string&, const std::string&) override { return {}; }
  void Accepted(const std::string&, const std::string&, const std::string&) override {}
  void Keep(Machine&) override {}

 private:
  platform::FolderListings listings_;
  PrivateCopies copies_;
};

/// A folder on a web server: its manifest, fetched once per run and conditionally on what the
/// last run kept (kestrun.fetched in the program folder), names its files.
class WebSource : public Source {
 public:
  explicit WebSource(std::string programFolder) : programFolder_(std::move(programFolder)) {}
  const platform::FolderListing& Listing(const std::string& folder) override;
  void Confine(const std::string& folder, std::vector<platform::FoundFile> entries) override;
  std::optional<platform::FoundFile> Entry(const std::string& path) override;
  bool ReadVersion(const std::string& path, uint16_t parts[4]) override;
  uint32_t CopyInto(Machine& machine, const std::string& path, const std::string& target,
                    const platform::Sha256Digest* expected) override;
  std::string ReadableCopy(const std::string& path, const platform::Sha256Digest* expected,
                           uint32_t& code) override;
  bool NeedsManifest(const std::string&) override { return true; }
  uint32_t ReadManifest(const std::string& folder, std::string& text, std::string& why) override;
  bool ReadSignature(const std::string& folder, std::string& signature) override;
  std::string KeptSignature(const std::string& folder, const std::string& manifest) override;
  void Accepted(const std::string& folder, const std::string& manifest,
                const std::string& signature) override;
  void Keep(Machine& machine) override;

  /// What a run keeps of the manifest it verified last.
  struct Fetched {
    std::string Url;
    platform::HttpValidators Validators;
    std::string Signature;  // the manifest's signature as it verified; empty when none did
    std::string Text;
  };

 private:
  struct Folder {
    uint32_t status = 0;     // the listing's: a server out of reach
    std::string failure;     // why the manifest could not be fetched
    bool published = false;  // the server has a manifest
    std::string manifest;    // its text
    platform::HttpValidators validators;
    std::map<std::string, platform::RemoteFile> files;  // by upper-case name
    std::shared_ptr<const platform::FolderListing> listing;
  };
  Folder& Open(const std::string& folder);
  const platform::RemoteFile* Find(const std::string& path);
  const std::optional<Fetched>& Kept();

  std::string programFolder_;
  std::map<std::string, Folder> folders_;  // by URL
  bool keptRead_ = false;
  std::optional<Fetched> kept_;  // as the last run left it, then as this run verified
  bool keptChanged_ = false;
  std::map<std::string, std::string> readable_;  // verified local copies, by URL
  PrivateCopies copies_;
};

/// The text of kestrun.fetched for `fetched`, and back; none for a file of another form.
std::string FetchedText(const WebSource::Fetched& fetched);
std::optional<WebSource::Fetched> ParseFetched(const std::string& text);

}  // namespace kestrun
