// The published release a run installs from. The manifest is read after the folder was listed,
// so a release published in between shows as a difference, never as a mix of two releases.
#include "run/release.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "release/release_signature.h"
#include "console/report.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/release_io.h"
#include "run/release_trust.h"
#include "source/source.h"
#include "util/errors.h"

namespace kestrun {
namespace {

constexpr uint32_t kNeverInstalled =
    platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;

bool Incomplete(const RunContext& ctx, const std::string& file) {
  const std::string line = "The release on the share is incomplete: %s differs from the published release.";
  ReportRefusal(Format(line, file), Format(line, ctx.SourcePath + file));
  return false;
}

// With publisher keys, whether the web server's release is signed: the signature an earlier
// run kept with the manifest answers while it verifies, so that a run over an unchanged release
// asks nothing more than the manifest's conditional question; else the server's signature is
// fetched. `signature` is the one that verified.
bool RemoteReleaseSigned(RunContext& ctx, const std::string& manifest, std::string& signature) {
  if (ctx.PublisherKeys.empty()) return true;
  signature = Sources(ctx).KeptSignature(ctx.SourcePath, manifest);
  if (!signature.empty() && SignedByOneOf(ctx.PublisherKeys, manifest, signature)) return true;
  signature.clear();
  return ReleaseSigned(ctx, &manifest, &signature);
}

// A source folder on a web server: its manifest as fetched decides. `text` is its manifest;
// none for a server out of reach.
bool OpenRemoteRelease(RunContext& ctx, Manifest& release, std::optional<std::string>& text) {
  std::string manifest, why;
  const uint32_t code = Sources(ctx).ReadManifest(ctx.SourcePath, manifest, why);
  if (code == util::kErrorHttpFailed) {
    const std::string line = "The release on the web server cannot be read: " + why;
    ReportRefusal(line + ".", line + " (" + ctx.SourcePath + kManifestName + ").");
    return false;
  }
  if (code == util::kErrorFileNotFound) {
    const std::string line = "The release on the web server is incomplete: " + ctx.SourcePath +
                             kManifestName + " is missing.";
    ReportRefusal(line, line);
    return false;
  }
  if (code != 0) return true;
  if (!ParseManifest(manifest, release, why)) return Incomplete(ctx, kManifestName);
  text = std::move(manifest);
  // The report and the log name where the release comes from.
  PrintLine("=> Source folder " + ctx.SourcePath);
  return true;
}

}  // namespace

std::string ReleaseText(const Manifest& release) {
  const std::string published = UtcTimeText(release.Published);
  return "Release " + std::to_string(release.Release) + " (published " + published.substr(0, 10) +
         " " + published.substr(11, 5) + " UTC by " + release.Computer + ")";
}

bool OpenRelease(RunContext& ctx) {
  ctx.Release.reset();
  ctx.OfferedRelease = 0;
  Source& source = Sources(ctx);
  auto release = std::make_shared<Manifest>();
  std::string manifest;
  std::string why;
  std::string signature;
  const bool remote = source.NeedsManifest(ctx.SourcePath);
  if (remote) {
    std::optional<std::string> fetched;
    if (!OpenRemoteRelease(ctx, *release, fetched)) return false;
    // A server out of reach is named on a line of its own, not on the line of the first file
    // the run would fetch from it (the program file) as if that file were at fault.
    if (!fetched) {
      const std::string line = "Source folder " + ctx.SourcePath + " cannot be reached.";
      ReportRefusal(line, line);
      return false;
    }
    ctx.OfferedRelease = release->Release;
    manifest = std::move(*fetched);
    if (!RemoteReleaseSigned(ctx, manifest, signature)) return false;
  }
  const platform::FolderListing& listing = source.Listing(ctx.SourcePath);
  if (!remote) {
    // A folder that cannot be read is the self-check's to report.
    if (platform::DirSearch(listing, kManifestName).Status() != 0) {
      return listing.Status() != 0 || ReleaseSigned(ctx, nullptr);
    }
    const bool read = source.ReadManifest(ctx.SourcePath, manifest, why) == 0;
    // The number is only reported (the status record names the release refused); nothing of an
    // unsigned manifest is used.
    const bool parsed = read && ParseManifest(manifest, *release, why);
    if (parsed) ctx.OfferedRelease = release->Release;
    if (!ReleaseSigned(ctx, read ? &manifest : nullptr)) return false;
    if (!parsed) return Incomplete(ctx, kManifestName);
  }
  std::vector<platform::FoundFile> checked;
  checked.reserve(release->Files.size());
  for (const ManifestEntry& entry : release->Files) {
    const platform::DirSearch search(listing, entry.Name);
    if (search.Status() != 0) return Incomplete(ctx, entry.Name);
    const platform::FoundFile& found = search.Current();
    if ((found.attributes & kNeverInstalled) != 0 || found.size != entry.Size ||
        found.lastWriteTime != entry.LastWriteTime) {
      return Incomplete(ctx, entry.Name);
    }
    checked.push_back(found);
  }
  // From here on the share is answered from the files just checked against the manifest: a
  // later look-up costs no trip to the server, and a file the release does not name is not seen.
  if (!remote) source.Confine(ctx.SourcePath, std::move(checked));
  // A record that is missing or damaged is only a cost: the installed files are hashed again.
  auto record = std::make_shared<Manifest>();
  std::string text;
  if (platform::ReadWholeFile(ctx.ProgramFolder + kInstalledRecordName, text) != 0 ||
      !ParseManifest(text, *record, why, ManifestKind::InstallRecord)) {
    *record = Manifest();
  }
  if (!ReleaseNotOlder(ctx, *release, *record)) return false;
  // Only a release the run accepted is what the next run starts from.
  source.Accepted(ctx.SourcePath, manifest, signature);
  ctx.Release = std::move(release);
  PrintLine("=> " + ReleaseText(*ctx.Release));
  ctx.Installed = std::move(record);
  return true;
}

void SaveInstallRecord(RunContext& ctx) {
  if (ctx.Release == nullptr || ctx.Installed == nullptr) return;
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
  // The record is the program's own bookkeeping, written through the run's machine: a plan's
  // machine keeps nothing.
  const uint32_t code = Installation(ctx).KeepFile(
      ctx.ProgramFolder + kInstalledRecordName, ManifestText(record, ManifestKind::InstallRecord));
  if (code != 0) {
    PrintLine("WARNING: The install record " + ctx.ProgramFolder + kInstalledRecordName +
              " cannot be written: " + platform::CleanErrorText(code) + ".");
  }
}

}  // namespace kestrun
