// The published release a run installs from. The manifest is read after the folder was listed,
// so a release published in between shows as a difference, never as a mix of two releases.
#include "run/release.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "release/release_signature.h"
#include "console/report.h"
#include "platform/base64.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/release_io.h"
#include "run/release_trust.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

constexpr uint32_t kNeverInstalled =
    platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;

bool Incomplete(const std::string& file) {
  PrintLine("=> The release on the share is incomplete: " + file +
            " differs from the published release.");
  return false;
}

// What the last run fetched of a source folder on a web server, kept in the program folder so
// that a run over an unchanged release asks the server one conditional question.
constexpr char kFetchedName[] = "kestrun.fetched";

struct Fetched {
  std::string Url;
  platform::HttpValidators Validators;
  std::string Signature;  // the manifest's signature as it verified; empty when none did yet
  std::string Text;
};

// The file's lines: "url U", "etag E", "last-modified L", optionally "signature S" (the
// signature file in base64), an empty line, then the manifest.
std::optional<Fetched> ReadFetched(const RunContext& ctx) {
  std::string text;
  if (platform::ReadWholeFile(ctx.ProgramFolder + kFetchedName, text) != 0) return std::nullopt;
  Fetched fetched;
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

void SaveFetched(const RunContext& ctx, const Fetched& fetched) {
  std::string text = "url " + fetched.Url + "\netag " + fetched.Validators.ETag +
                     "\nlast-modified " + fetched.Validators.LastModified + "\n";
  if (!fetched.Signature.empty())
    text += "signature " + platform::Base64Encode(fetched.Signature) + "\n";
  text += "\n" + fetched.Text;
  // A copy that cannot be kept costs the next run one full fetch, nothing more.
  (void)platform::ReplaceWholeFile(ctx.ProgramFolder + kFetchedName, text);
}

// With publisher keys, whether the web server's release is signed: the signature kept with the
// manifest answers while it verifies, so that a run over an unchanged release asks nothing more
// than the manifest's conditional question; else the server's signature is fetched, and kept
// once it verified. Only a signature that verified is kept: a refused release is asked again.
bool RemoteReleaseSigned(RunContext& ctx) {
  if (ctx.PublisherKeys.empty()) return true;
  if (!ctx.RemoteSignature.empty() &&
      SignedByOneOf(ctx.PublisherKeys, ctx.RemoteManifest, ctx.RemoteSignature)) {
    return true;
  }
  std::string signature;
  if (!ReleaseSigned(ctx, &ctx.RemoteManifest, &signature)) return false;
  // Kept beside the manifest the run kept; a plan keeps nothing, as it keeps no manifest.
  std::optional<Fetched> kept = ReadFetched(ctx);
  if (kept && kept->Url == ctx.SourcePath + kManifestName && kept->Text == ctx.RemoteManifest &&
      !Installation(ctx).Plans()) {
    kept->Signature = signature;
    SaveFetched(ctx, *kept);
  }
  return true;
}

// The folder's listing: the files the manifest names, or a listing that fails with `status`.
void PutRemoteListing(RunContext& ctx, const Manifest* release, uint32_t status) {
  std::vector<platform::FoundFile> entries;
  std::vector<platform::RemoteFile> files;
  if (release != nullptr) files = RemoteFiles(*release);
  for (const platform::RemoteFile& file : files) entries.push_back(file.Entry);
  platform::ServeRemoteFolder(ctx.SourcePath, files);
  ctx.SourceListings.Put(ctx.SourcePath, std::make_shared<const platform::FolderListing>(
                                             ctx.SourcePath, entries, status));
}

// A source folder on a web server: its manifest as fetched decides.
bool OpenRemoteRelease(RunContext& ctx, std::shared_ptr<Manifest>& release) {
  OpenRemoteSource(ctx);
  if (!ctx.RemoteFailure.empty()) {
    PrintLine("=> The release on the web server cannot be read: " + ctx.RemoteFailure + ".");
    return false;
  }
  // A server out of reach is reported where the run first needs one of its files.
  if (ctx.SourceListings.Of(ctx.SourcePath).Status() != 0) return true;
  if (ctx.RemoteManifest.empty()) {
    PrintLine("=> The release on the web server is incomplete: " + ctx.SourcePath + kManifestName +
              " is missing.");
    return false;
  }
  if (ctx.RemoteRelease == nullptr) return Incomplete(kManifestName);
  release = ctx.RemoteRelease;
  // The report and the log name where the release comes from.
  PrintLine("=> Source folder " + ctx.SourcePath);
  return true;
}

}  // namespace

void OpenRemoteSource(RunContext& ctx) {
  if (!platform::IsUrl(ctx.SourcePath) || ctx.RemoteSource == ctx.SourcePath) return;
  ctx.RemoteSource = ctx.SourcePath;
  ctx.RemoteManifest.clear();
  ctx.RemoteRelease.reset();
  ctx.RemoteSignature.clear();
  ctx.RemoteFailure.clear();
  const std::string url = ctx.SourcePath + kManifestName;
  std::optional<Fetched> previous = ReadFetched(ctx);
  auto release = std::make_shared<Manifest>();
  std::string why;
  if (previous && (previous->Url != url || !ParseManifest(previous->Text, *release, why)))
    previous.reset();
  Fetched fetched;
  fetched.Url = url;
  bool notModified = false;
  std::optional<platform::HttpValidators> validators;
  if (previous) validators = previous->Validators;
  const uint32_t code =
      platform::FetchFile(url, validators, fetched.Text, fetched.Validators, notModified, why);
  if (code == util::kErrorNetworkUnreachable) {
    PutRemoteListing(ctx, nullptr, code);
    return;
  }
  if (code == util::kErrorFileNotFound) {
    PutRemoteListing(ctx, nullptr, 0);
    return;
  }
  if (code != 0) {
    ctx.RemoteFailure = why;
    PutRemoteListing(ctx, nullptr, 0);
    return;
  }
  if (notModified) fetched.Text = previous->Text;
  // The signature kept for the manifest stays with it while the manifest is the same.
  const bool same = previous && previous->Text == fetched.Text;
  if (same) {
    fetched.Signature = previous->Signature;
  } else {
    *release = Manifest();
    if (!ParseManifest(fetched.Text, *release, why)) release.reset();
  }
  if (!notModified && !Installation(ctx).Plans()) SaveFetched(ctx, fetched);
  ctx.RemoteManifest = fetched.Text;
  ctx.RemoteRelease = release;
  ctx.RemoteSignature = fetched.Signature;
  PutRemoteListing(ctx, release.get(), 0);
}

std::string ReleaseText(const Manifest& release) {
  const std::string published = UtcTimeText(release.Published);
  return "Release " + std::to_string(release.Release) + " (published " + published.substr(0, 10) +
         " " + published.substr(11, 5) + " UTC by " + release.Computer + ")";
}

bool OpenRelease(RunContext& ctx) {
  ctx.Release.reset();
  auto release = std::make_shared<Manifest>();
  std::string text;
  std::string why;
  const bool remote = platform::IsUrl(ctx.SourcePath);
  if (remote) {
    if (!OpenRemoteRelease(ctx, release)) return false;
    // A server out of reach is the self-check's to report.
    if (release->Files.empty() && ctx.RemoteManifest.empty()) return true;
    if (!RemoteReleaseSigned(ctx)) return false;
  }
  const platform::FolderListing& listing = ctx.SourceListings.Of(ctx.SourcePath);
  if (!remote) {
    // A folder that cannot be read is the self-check's to report.
    if (platform::DirSearch(listing, kManifestName).Status() != 0) {
      return listing.Status() != 0 || ReleaseSigned(ctx, nullptr);
    }
    const bool read = platform::ReadWholeFile(ctx.SourcePath + kManifestName, text) == 0;
    if (!ReleaseSigned(ctx, read ? &text : nullptr)) return false;
    if (!read || !ParseManifest(text, *release, why)) return Incomplete(kManifestName);
  }
  std::vector<platform::FoundFile> checked;
  checked.reserve(release->Files.size());
  for (const ManifestEntry& entry : release->Files) {
    const platform::DirSearch search(listing, entry.Name);
    if (search.Status() != 0) return Incomplete(entry.Name);
    const platform::FoundFile& found = search.Current();
    if ((found.attributes & kNeverInstalled) != 0 || found.size != entry.Size ||
        found.lastWriteTime != entry.LastWriteTime) {
      return Incomplete(entry.Name);
    }
    checked.push_back(found);
  }
  // From here on the share is answered from the files just checked against the manifest: a
  // later look-up costs no trip to the server, and a file the release does not name is not seen.
  if (!remote) {
    ctx.SourceListings.Put(ctx.SourcePath, std::make_shared<const platform::FolderListing>(
                                               ctx.SourcePath, checked, 0));
  }
  // A record that is missing or damaged is only a cost: the installed files are hashed again.
  auto record = std::make_shared<Manifest>();
  if (platform::ReadWholeFile(ctx.ProgramFolder + kInstalledRecordName, text) != 0 ||
      !ParseManifest(text, *record, why, ManifestKind::InstallRecord)) {
    *record = Manifest();
  }
  if (!ReleaseNotOlder(ctx, *release, *record)) return false;
  ctx.Release = std::move(release);
  PrintLine("=> " + ReleaseText(*ctx.Release));
  ctx.Installed = std::move(record);
  return true;
}

void SaveInstallRecord(RunContext& ctx) {
  if (ctx.Release == nullptr || ctx.Installed == nullptr || Installation(ctx).Plans()) return;
  Manifest& record = *ctx.Installed;
  // A run that learned nothing new leaves the record as it stands: a no-op run writes nothing.
  const bool releaseRecorded = !ctx.Success || (record.Release == ctx.Release->Release &&
                                                record.InstalledManifest == ctx.Release->Digest);
  if (!record.Edited && releaseRecorded) return;
  if (ctx.Success) {
    record.Release = ctx.Release->Release;
    record.InstalledManifest = ctx.Release->Digest;
  }
  record.Published = platform::UtcNow();
  record.Computer = ctx.ComputerName.empty() ? "-" : ctx.ComputerName;
  const uint32_t code = platform::ReplaceWholeFile(
      ctx.ProgramFolder + kInstalledRecordName, ManifestText(record, ManifestKind::InstallRecord));
  if (code != 0) {
    PrintLine("WARNING: The install record " + ctx.ProgramFolder + kInstalledRecordName +
              " cannot be written: " + platform::CleanErrorText(code) + ".");
  }
}

}  // namespace kestrun
