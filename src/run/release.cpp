// The published release a run installs from. The manifest is read after the folder was listed,
// so a release published in between shows as a difference, never as a mix of two releases.
#include "run/release.h"

#include <memory>

#include "console/report.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/release_io.h"

namespace kestrun {
namespace {

constexpr uint32_t kNeverInstalled =
    platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;

bool Incomplete(const std::string& file) {
  PrintLine("=> The release on the share is incomplete: " + file + " differs from the published release.");
  return false;
}

}  // namespace

std::string ReleaseText(const Manifest& release) {
  const std::string published = UtcTimeText(release.Published);
  return "Release " + std::to_string(release.Release) + " (published " + published.substr(0, 10) + " " +
         published.substr(11, 5) + " UTC by " + release.Computer + ")";
}

bool OpenRelease(RunContext& ctx) {
  ctx.Release.reset();
  const platform::FolderListing& listing = ctx.SourceListings.Of(ctx.SourcePath);
  if (platform::DirSearch(listing, kManifestName).Status() != 0) return true;
  std::string text;
  auto release = std::make_shared<Manifest>();
  std::string why;
  if (platform::ReadWholeFile(ctx.SourcePath + kManifestName, text) != 0 || !ParseManifest(text, *release, why)) {
    return Incomplete(kManifestName);
  }
  for (const ManifestEntry& entry : release->Files) {
    const platform::DirSearch search(listing, entry.Name);
    if (search.Status() != 0) return Incomplete(entry.Name);
    const platform::FoundFile& found = search.Current();
    if ((found.attributes & kNeverInstalled) != 0 || found.size != entry.Size ||
        found.lastWriteTime != entry.LastWriteTime) {
      return Incomplete(entry.Name);
    }
  }
  ctx.Release = std::move(release);
  PrintLine("=> " + ReleaseText(*ctx.Release));
  // A record that is missing or damaged is only a cost: the installed files are hashed again.
  auto record = std::make_shared<Manifest>();
  if (platform::ReadWholeFile(ctx.ProgramFolder + kInstalledRecordName, text) != 0 ||
      !ParseManifest(text, *record, why, ManifestKind::InstallRecord)) {
    *record = Manifest();
  }
  ctx.Installed = std::move(record);
  return true;
}

void SaveInstallRecord(RunContext& ctx) {
  if (ctx.Release == nullptr || ctx.Installed == nullptr || Installation(ctx).Plans()) return;
  Manifest& record = *ctx.Installed;
  if (ctx.Success) record.Release = ctx.Release->Release;
  record.Published = platform::UtcNow();
  record.Computer = ctx.ComputerName.empty() ? "-" : ctx.ComputerName;
  const uint32_t code =
      platform::ReplaceWholeFile(ctx.ProgramFolder + kInstalledRecordName, ManifestText(record, ManifestKind::InstallRecord));
  if (code != 0) {
    PrintLine("WARNING: The install record " + ctx.ProgramFolder + kInstalledRecordName + " cannot be written: " +
              platform::CleanErrorText(code) + ".");
  }
}

}  // namespace kestrun
