// The /verify run. A run trusts a file of the share by its size and time and finds changed bytes
// only when it copies them; this reads every byte of the release once, so that a share that no
// longer matches its release is found before any workstation copies from it.
#include "cli/verify.h"

#include <exception>

#include "base/run_context.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/release_io.h"
#include "platform/system.h"
#include "release/install_record.h"
#include "release/manifest.h"
#include "release/release_signature.h"
#include "release/trust.h"
#include "run/driver.h"
#include "run/release.h"
#include "run/release_trust.h"
#include "script/constants.h"
#include "script/options.h"

namespace kestrun {
namespace {

constexpr uint32_t kNeverInstalled =
    platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;

std::string ErrorText(uint32_t code) {
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

int Failed(const std::string& line) {
  Write("=> " + line + "\n");
  Flush();
  return kExitFailure;
}

// The manifest's bytes of the source folder; false with the line that says why there are none.
bool ReadManifest(const std::string& folder, std::string& text, bool& present, std::string& why) {
  present = true;
  if (platform::IsUrl(folder)) {
    platform::HttpValidators validators;
    bool notModified = false;
    const uint32_t code = platform::FetchFile(folder + kManifestName, std::nullopt, text,
                                              validators, notModified, why);
    if (code == 0) return true;
    present = false;
    if (code == util::kErrorFileNotFound)
      why =
          "The release on the web server is incomplete: " + folder + kManifestName + " is missing.";
    else
      why = "The release on the web server cannot be read: " + why + ".";
    return false;
  }
  const uint32_t code = platform::ReadWholeFile(folder + kManifestName, text, platform::kLargestReleaseFile);
  if (code == 0) return true;
  if (code == util::kErrorFileNotFound) {
    present = false;
    why = "The source folder " + folder + " holds no published release (no " + kManifestName + ").";
  } else {
    why = "The manifest " + folder + kManifestName + " cannot be read: " + ErrorText(code) + ".";
  }
  return false;
}

// What differs of one published file in a share; empty when it is the published file.
std::string ShareDifference(const std::string& folder, const platform::FolderListing& listing,
                            const ManifestEntry& entry) {
  const platform::DirSearch search(listing, entry.Name);
  if (search.Status() != 0 || (search.Current().attributes & kNeverInstalled) != 0)
    return "missing";
  const platform::FoundFile& found = search.Current();
  platform::Sha256Digest hash{};
  uint64_t size = 0;
  if (const uint32_t code = platform::HashFile(folder + found.name, hash, size); code != 0)
    return "cannot be read: " + ErrorText(code);
  if (hash != entry.Hash || size != entry.Size) return "its content differs";
  if (found.size != entry.Size || found.lastWriteTime != entry.LastWriteTime)
    return "its size or last-write time differs";
  return {};
}

// What differs of one published file on a web server, downloaded whole into the temporary
// folder and checked there as a run checks its downloads; empty when it is the published file.
std::string RemoteDifference(const std::string& folder, const ManifestEntry& entry) {
  const std::string target = platform::TempFolder() + "kestrun-verify-" + entry.Name;
  const uint32_t code = platform::DownloadFileOver(folder + entry.Name, target, &entry.Hash);
  (void)platform::RemoveFile(target);
  if (code == 0) return {};
  if (code == util::kErrorReleaseMismatch) return "its content differs";
  if (code == util::kErrorFileNotFound) return "missing";
  return "cannot be read: " +
         (code == util::kErrorHttpFailed ? platform::LastHttpError() : ErrorText(code));
}

int Verify(RunContext& ctx) {
  const std::string scriptPath = InProgramFolder(ctx, ctx.ScriptName);
  LoadConstants(ctx, scriptPath);
  ReadOptions(ctx, scriptPath);
  const std::string folder = ctx.SourcePath;
  const bool remote = platform::IsUrl(folder);
  Write("=> Verifying " + folder + "...\n");

  ReleaseEvidence evidence;
  evidence.Keys = ReadPublisherKeys(scriptPath);
  std::string text, why;
  bool present = false;
  const bool read = ReadManifest(folder, text, present, why);
  // Without keys, a folder without a release has nothing to verify; with them a run refuses it.
  if (!present && (remote || evidence.Keys.empty())) return Failed(why);
  evidence.HasManifest = present;
  evidence.Manifest = read ? &text : nullptr;
  std::string signature;
  if (!evidence.Keys.empty() && ReadSignatureFile(folder, signature))
    evidence.Signature = &signature;
  Manifest release;
  std::string parseWhy;
  const bool parsed = read && ParseManifest(text, release, parseWhy);
  std::vector<platform::FoundFile> remoteEntries;
  if (parsed && remote) {
    const std::vector<platform::RemoteFile> files = RemoteFiles(release);
    for (const platform::RemoteFile& file : files) remoteEntries.push_back(file.Entry);
    platform::ServeRemoteFolder(folder, files);
  }
  const platform::FolderListing listing =
      remote ? platform::FolderListing(folder, remoteEntries, 0) : platform::FolderListing(folder);
  if (!remote && listing.Status() != 0) {
    return Failed("The source folder " + folder +
                  " cannot be read: " + ErrorText(listing.Status()) + ".");
  }
  evidence.Listing = &listing;
  const Manifest record = LoadInstallRecord(ctx.ProgramFolder);
  evidence.Installed = &record;
  const ReleaseVerdict verdict = JudgeRelease(evidence);

  // A release the run refuses for its keys or its order is a difference of its own; the files
  // of a release that can be read are compared all the same.
  int differences = 0;
  if (verdict.Kind != Trust::Trusted && verdict.Kind != Trust::Incomplete) {
    Write("=> " + RefusalText(verdict) + "\n");
    ++differences;
  }
  if (!parsed) {
    if (read)
      Write("=> The manifest " + folder + kManifestName + " cannot be read (" + parseWhy + ").\n");
    else if (present)
      Write("=> " + why + "\n");
    Flush();
    return kExitFailure;
  }
  Write("=> " + ReleaseText(release) + "\n");
  size_t differing = 0;
  for (const ManifestEntry& entry : release.Files) {
    const std::string difference =
        remote ? RemoteDifference(folder, entry) : ShareDifference(folder, listing, entry);
    if (difference.empty()) continue;
    ++differing;
    Write("    -> " + entry.Name + ": " + difference + ".\n");
  }
  const std::string files = std::to_string(release.Files.size()) + " files";
  if (differing != 0) {
    Write("=> " + std::to_string(differing) + " of " + files + " differ from release " +
          std::to_string(release.Release) + ".\n");
  } else {
    Write("=> All " + files + " match release " + std::to_string(release.Release) + ".\n");
  }
  Flush();
  return differing == 0 && differences == 0 ? kExitDone : kExitFailure;
}

}  // namespace

int RunVerify(const CommandLine& line) {
  if (line.Script.empty()) {
    Write("Inifile name is needed as parameter.\n\n" + UsageText());
    Flush();
    return kExitCommandLine;
  }
  RunContext ctx;
  const std::string self = platform::OwnProgramPath();
  ctx.ProgramFolder = platform::FolderPart(self);
  ctx.ProgramFileName = platform::FileNamePart(self);
  ctx.ScriptName = line.Script;
  try {
    ctx.ComputerName = platform::ComputerName();
    BuildBuiltinConstants(ctx);
    return Verify(ctx);
  } catch (const std::exception& error) {
    return Failed(std::string(error.what()) + ".");
  }
}

}  // namespace kestrun
