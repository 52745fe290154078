// Source folders on a web server. A folder's manifest is fetched once per run, with the
// validators of the manifest the last run verified, so that a run over an unchanged release asks
// the server one conditional question; only a manifest the run verified is kept for the next.
#include "source/source_kinds.h"

#include <cstdlib>
#include <utility>

#include "platform/base64.h"
#include "platform/paths.h"
#include "platform/release_io.h"
#include "release/manifest.h"
#include "release/release_signature.h"
#include "util/errors.h"
#include "util/text_utils.h"

namespace kestrun {

// The file's lines: "url U", "etag E", "last-modified L", optionally "signature S" (the
// signature file in base64), an empty line, then the manifest.
std::optional<WebSource::Fetched> ParseFetched(const std::string& text) {
  WebSource::Fetched fetched;
  std::string signature;
  const std::pair<const char*, std::string*> fields[] = {
      {"url", &fetched.Url},
      {"etag", &fetched.Validators.ETag},
      {"last-modified", &fetched.Validators.LastModified},
      {"signature", &signature}};
  size_t at = 0;
  for (const auto& [name, field] : fields) {
    const size_t end = text.find('\n', at);
    const size_t blank = text.find(' ', at);
    if (end == std::string::npos) return std::nullopt;
    // A file of a version that kept no signature goes on with its manifest.
    if (blank > end && field == &signature) break;
    if (blank > end || text.compare(at, blank - at, name) != 0) return std::nullopt;
    *field = text.substr(blank + 1, end - blank - 1);
    at = end + 1;
  }
  if (text.compare(at, 1, "\n") != 0) return std::nullopt;
  if (!signature.empty() && !platform::Base64Decode(signature, fetched.Signature))
    return std::nullopt;
  fetched.Text = text.substr(at + 1);
  return fetched;
}

std::string FetchedText(const WebSource::Fetched& fetched) {
  std::string text = "url " + fetched.Url + "\netag " + fetched.Validators.ETag +
                     "\nlast-modified " + fetched.Validators.LastModified + "\n";
  if (!fetched.Signature.empty())
    text += "signature " + platform::Base64Encode(fetched.Signature) + "\n";
  return text + "\n" + fetched.Text;
}

const std::optional<WebSource::Fetched>& WebSource::Kept() {
  if (!keptRead_) {
    keptRead_ = true;
    std::string text;
    if (platform::ReadWholeFile(programFolder_ + kFetchedName, text, platform::kLargestReleaseFile) == 0)
      kept_ = ParseFetched(text);
  }
  return kept_;
}

WebSource::Folder& WebSource::Open(const std::string& folder) {
  if (const auto it = folders_.find(folder); it != folders_.end()) return it->second;
  Folder& opened = folders_[folder];
  const std::string url = folder + kManifestName;
  // Validators count only with the manifest they were given for, and only while it reads.
  std::optional<platform::HttpValidators> validators;
  const std::optional<Fetched>& kept = Kept();
  Manifest release;
  std::string why;
  if (kept && kept->Url == url && ParseManifest(kept->Text, release, why))
    validators = kept->Validators;
  std::string text;
  bool notModified = false;
  const uint32_t code =
      platform::FetchFile(url, validators, text, opened.validators, notModified, why);
  if (code == util::kErrorNetworkUnreachable) {
    opened.status = code;
  } else if (code != 0 && code != util::kErrorFileNotFound) {
    opened.failure = why;
  } else if (code == 0) {
    opened.published = true;
    opened.manifest = notModified ? kept->Text : std::move(text);
  }
  std::vector<platform::RemoteFile> files;
  release = Manifest();
  if (opened.published && ParseManifest(opened.manifest, release, why))
    files = RemoteFiles(release);
  std::vector<platform::FoundFile> entries;
  for (const platform::RemoteFile& file : files) {
    entries.push_back(file.Entry);
    opened.files[UpperAscii(file.Entry.name)] = file;
  }
  platform::ServeRemoteFolder(folder, files);
  opened.listing = std::make_shared<const platform::FolderListing>(folder, entries, opened.status);
  return opened;
}

const platform::FolderListing& WebSource::Listing(const std::string& folder) {
  return *Open(folder).listing;
}

void WebSource::Confine(const std::string& folder, std::vector<platform::FoundFile> entries) {
  Folder& opened = Open(folder);
  opened.listing = std::make_shared<const platform::FolderListing>(folder, entries, 0);
}

const platform::RemoteFile* WebSource::Find(const std::string& path) {
  const Folder& folder = Open(platform::FolderPart(path));
  const auto it = folder.files.find(UpperAscii(platform::FileNamePart(path)));
  return it == folder.files.end() ? nullptr : &it->second;
}

std::optional<platform::FoundFile> WebSource::Entry(const std::string& path) {
  const platform::RemoteFile* file = Find(path);
  if (file == nullptr) return std::nullopt;
  return file->Entry;
}

// A file on a web server has the version its manifest gives.
bool WebSource::ReadVersion(const std::string& path, uint16_t parts[4]) {
  const platform::RemoteFile* file = Find(path);
  if (file == nullptr || file->Version.empty()) return false;
  std::string text = file->Version;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    parts[i] = static_cast<uint16_t>(std::strtoul(text.substr(0, dot).c_str(), nullptr, 10));
    text = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  }
  return true;
}

uint32_t WebSource::CopyInto(Machine& machine, const std::string& path, const std::string& target,
                             const platform::Sha256Digest* expected) {
  const platform::RemoteFile* file = Find(path);
  if (file == nullptr) return util::kErrorFileNotFound;
  IncomingFile incoming;
  incoming.Origin = path;
  incoming.Entry = file->Entry;
  incoming.Transfer = [path](const std::string& to, const platform::Sha256Digest* hash) {
    return platform::DownloadFileOver(path, to, hash);
  };
  const platform::Sha256Digest published = file->Hash;
  incoming.ReadableCopy = [this, path, published] {
    uint32_t code = 0;
    return ReadableCopy(path, &published, code);
  };
  return machine.Receive(incoming, target, expected);
}

std::string WebSource::ReadableCopy(const std::string& path, const platform::Sha256Digest* expected,
                                    uint32_t& code) {
  code = 0;
  if (const auto it = readable_.find(path); it != readable_.end()) return it->second;
  const platform::RemoteFile* file = Find(path);
  std::string content, why;
  platform::HttpValidators validators;
  bool notModified = false;
  code = platform::FetchFile(path, std::nullopt, content, validators, notModified, why);
  if (code != 0) return std::string();
  // The bytes are checked before they are written where anything reads them: against the
  // release's hash when the caller has one, else against what the manifest publishes.
  const platform::Sha256Digest* wanted = expected != nullptr ? expected
                                         : file != nullptr   ? &file->Hash
                                                             : nullptr;
  if (wanted != nullptr && platform::HashBytes(content.data(), content.size()) != *wanted) {
    code = util::kErrorReleaseMismatch;
    return std::string();
  }
  const std::string copy = copies_.NewPath(path);
  if ((code = platform::ReplaceWholeFile(copy, content)) != 0) return std::string();
  readable_[path] = copy;
  return copy;
}

uint32_t WebSource::ReadManifest(const std::string& folder, std::string& text, std::string& why) {
  const Folder& opened = Open(folder);
  if (opened.status != 0) return opened.status;
  if (!opened.failure.empty()) {
    why = opened.failure;
    return util::kErrorHttpFailed;
  }
  if (!opened.published) return util::kErrorFileNotFound;
  text = opened.manifest;
  return 0;
}

bool WebSource::ReadSignature(const std::string& folder, std::string& signature) {
  platform::HttpValidators validators;
  bool notModified = false;
  std::string why;
  return platform::FetchFile(folder + kSignatureName, std::nullopt, signature, validators,
                             notModified, why) == 0 &&
         !notModified;
}

std::string WebSource::KeptSignature(const std::string& folder, const std::string& manifest) {
  const std::optional<Fetched>& kept = Kept();
  if (!kept || kept->Url != folder + kManifestName || kept->Text != manifest) return {};
  return kept->Signature;
}

void WebSource::Accepted(const std::string& folder, const std::string& manifest,
                         const std::string& signature) {
  const Folder& opened = Open(folder);
  if (!opened.published || opened.manifest != manifest) return;
  Fetched fetched{folder + kManifestName, opened.validators, signature, manifest};
  const std::optional<Fetched>& kept = Kept();
  // A kept signature stays with its manifest when this run had no cause to fetch it again.
  if (kept && kept->Url == fetched.Url && kept->Text == manifest && signature.empty())
    fetched.Signature = kept->Signature;
  if (kept && FetchedText(*kept) == FetchedText(fetched)) return;
  kept_ = std::move(fetched);
  keptChanged_ = true;
}

void WebSource::Keep(Machine& machine) {
  if (!keptChanged_ || !kept_) return;
  // A copy that cannot be kept costs the next run one full fetch, nothing more.
  (void)machine.KeepFile(programFolder_ + kFetchedName, FetchedText(*kept_));
  keptChanged_ = false;
}

}  // namespace kestrun
