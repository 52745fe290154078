// The published release a run installs from. The manifest is read after the folder was listed,
// so a release published in between shows as a difference, never as a mix of two releases.
#include "run/release.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "release/install_record.h"
#include "release/release_signature.h"
#include "release/trust.h"
#include "console/report.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/release_io.h"
#include "run/release_trust.h"
#include "machine/machine.h"
#include "source/source.h"
#include "util/errors.h"

namespace kestrun {
namespace {

bool Incomplete(const RunContext& ctx, const std::string& file) {
  const std::string line = "The release on the share is incomplete: %s differs from the published release.";
  ReportRefusal(Format(line, file), Format(line, ctx.SourcePath + file));
  return false;
}

// A refused release: the console's line, and the status record's, which names the file or the
// manifest the refusal is about.
void ReportVerdict(const RunContext& ctx, const ReleaseVerdict& verdict) {
  const std::string line = RefusalText(verdict);
  if (verdict.Kind == Trust::Incomplete) {
    std::string recorded = line;
    const size_t at = recorded.find(verdict.File);
    if (!verdict.File.empty() && at != std::string::npos) recorded.insert(at, ctx.SourcePath);
    ReportRefusal(line, recorded);
    return;
  }
  ReportRefusal(line, line + " (" + ctx.SourcePath + kManifestName + ")");
}

// With publisher keys, the web server's release judged: the signature an earlier run kept with
// the manifest answers while it verifies, so that a run over an unchanged release asks nothing
// more than the manifest's conditional question; else the server's signature is fetched.
// `signature` is the one judged.
ReleaseVerdict JudgeRemoteRelease(Source& source, const std::string& folder,
                                  const std::string& manifest, ReleaseEvidence& evidence,
                                  std::string& signature) {
  signature = source.KeptSignature(folder, manifest);
  if (!signature.empty()) {
    evidence.Signature = &signature;
    ReleaseVerdict verdict = JudgeRelease(evidence);
    if (verdict.Kind != Trust::NotSigned) return verdict;
  }
  signature.clear();
  evidence.Signature = source.ReadSignature(folder, signature) ? &signature : nullptr;
  return JudgeRelease(evidence);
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
  std::string manifest;  // the manifest's exact bytes, once read
  std::string why;
  std::string signature;
  const bool remote = source.NeedsManifest(ctx.SourcePath);
  bool read = false;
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
    read = true;
  }
  const platform::FolderListing& listing = source.Listing(ctx.SourcePath);
  // A folder that cannot be read is the self-check's to report.
  if (!remote && listing.Status() != 0) return true;
  ReleaseEvidence evidence;
  evidence.Keys = ctx.PublisherKeys;
  evidence.Listing = &listing;
  evidence.HasManifest = remote || platform::DirSearch(listing, kManifestName).Status() == 0;
  // A record that is missing or damaged twice is only a cost: the installed files are hashed.
  auto record = std::make_shared<Manifest>();
  if (evidence.HasManifest) *record = LoadInstallRecord(ctx.ProgramFolder);
  evidence.Installed = record.get();
  if (!remote && evidence.HasManifest) {
    read = source.ReadManifest(ctx.SourcePath, manifest, why) == 0;
    // The number is only reported (the status record names the release refused); nothing of an
    // unsigned manifest is used.
    if (read && ParseManifest(manifest, *release, why)) ctx.OfferedRelease = release->Release;
  }
  if (read) evidence.Manifest = &manifest;
  ReleaseVerdict verdict;
  if (remote && !ctx.PublisherKeys.empty()) {
    verdict = JudgeRemoteRelease(source, ctx.SourcePath, manifest, evidence, signature);
  } else {
    if (!ctx.PublisherKeys.empty() && source.ReadSignature(ctx.SourcePath, signature))
      evidence.Signature = &signature;
    verdict = JudgeRelease(evidence);
  }
  if (verdict.Kind == Trust::NoRelease) return true;
  if (verdict.Kind != Trust::Trusted) {
    ReportVerdict(ctx, verdict);
    return false;
  }
  // From here on the share is answered from the files just checked against the manifest: a
  // later look-up costs no trip to the server, and a file the release does not name is not seen.
  if (!remote) source.Confine(ctx.SourcePath, std::move(verdict.Checked));
  // Only a release the run accepted is what the next run starts from.
  source.Accepted(ctx.SourcePath, manifest, evidence.Signature != nullptr ? signature : std::string());
  ctx.Release = std::move(verdict.Release);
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
  // The record and its copy are the program's own bookkeeping, written through the run's
  // machine: a plan's machine keeps nothing.
  const std::string text = ManifestText(record, ManifestKind::InstallRecord);
  uint32_t code = Installation(ctx).KeepFile(ctx.ProgramFolder + kInstalledRecordName, text);
  const uint32_t copyCode = Installation(ctx).KeepFile(ctx.ProgramFolder + kInstalledCopyName, text);
  if (code == 0) code = copyCode;
  if (code != 0) {
    PrintLine("WARNING: The install record " + ctx.ProgramFolder + kInstalledRecordName +
              " cannot be written: " + platform::CleanErrorText(code) + ".");
  }
}

}  // namespace kestrun
