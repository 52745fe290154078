// The /publish run. The manifest appears in one rename after every file was read and hashed, so
// a run never sees a release whose manifest names files that were not yet complete; nothing else
// on the share is changed.
#include "cli/publish.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <vector>

#include "cli/release_folder.h"
#include "release/manifest.h"
#include "release/release_signature.h"
#include "base/run_context.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/paths.h"
#include "platform/release_io.h"
#include "platform/signature.h"
#include "platform/system.h"
#include "util/name_rules.h"
#include "util/text_utils.h"
#include "run/driver.h"
#include "run/release_trust.h"
#include "script/constants.h"
#include "script/options.h"
#include "script/script_check.h"

namespace kestrun {
namespace {

std::string ErrorText(uint32_t code) {
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Ends the run with a refusal that changed nothing.
int Refuse(const std::string& why) {
  Write("=> " + why + " Nothing was published.\n");
  Flush();
  return kExitFailure;
}

// The release number given with /publish:N; false when it is not a number.
bool GivenRelease(const std::string& text, uint64_t& release) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), release);
  // Digits past what 64 bits hold are a number above the highest release number too.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    release = UINT64_MAX;
    return true;
  }
  return error == std::errc() && end == text.data() + text.size() && release > 0;
}

// Writes the signature of the manifest's text before the manifest, which is published by its own
// appearance; false with the reason. Without a key, once the manifest is written, removes the
// signature of an earlier release, which could only make signed runs refuse the new one.
bool WriteSignature(const std::string& folder, const std::string& pem, const std::string& text,
                    std::string& why) {
  const std::string path = folder + kSignatureName;
  if (pem.empty()) {
    const uint32_t code = platform::RemoveFile(path);
    if (code != 0 && code != util::kErrorFileNotFound) {
      Write("WARNING: The old signature " + path + " cannot be removed: " + ErrorText(code) +
            ".\n");
    }
    return true;
  }
  std::string signatureText, fingerprint;
  if (!SignText(pem, text, signatureText, fingerprint)) {
    why = "The manifest cannot be signed.";
    return false;
  }
  if (const uint32_t code = platform::ReplaceWholeFile(path, signatureText); code != 0) {
    why = "The signature " + path + " cannot be written: " + ErrorText(code) + ".";
    return false;
  }
  Write("=> Signed with the key " + fingerprint + ".\n");
  return true;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A release that the workstations will refuse is published only with /force: one without a
// signature while a script names PublisherKey, or one signed with a key that the release's script
// or the script given here (as installed on the workstations) does not name. False after the
// warning when the release would be refused.
bool WorkstationsAccept(const std::string& releaseScript, const std::string& installedScript,
                        const std::string& pem, const std::string& keyPath) {
  const std::vector<std::string> releaseKeys = ReadPublisherKeys(releaseScript);
  const std::vector<std::string> installedKeys = ReadPublisherKeys(installedScript);
  if (releaseKeys.empty() && installedKeys.empty()) return true;
  if (pem.empty()) {
    Write("WARNING: " + (releaseKeys.empty() ? installedScript : releaseScript) +
          " names PublisherKey, but the release is not signed (/sign:FILE): every workstation "
          "with that script refuses it.\n");
    return false;
  }
  std::string signature, publicKey;
  if (!platform::SignBytes(pem, std::string(), signature, publicKey)) return true;
  for (const auto* keys : {&releaseKeys, &installedKeys}) {
    if (keys->empty() || Contains(*keys, publicKey)) continue;
    Write("WARNING: The key " + keyPath + " (fingerprint " + KeyFingerprint(publicKey) +
          ") is no PublisherKey of " + (keys == &releaseKeys ? releaseScript : installedScript) +
          ": every workstation with that script refuses the release.\n");
    return false;
  }
  return true;
}

int Publish(RunContext& ctx, const CommandLine& line) {
  const std::string scriptPath = InProgramFolder(ctx, ctx.ScriptName);
  LoadConstants(ctx, scriptPath);
  ReadOptions(ctx, scriptPath);
  const std::string folder = ctx.SourcePath;
  Write("=> Publishing " + folder + "...\n");
  std::string pem;
  std::string why;
  if (line.Has(Switch::Sign) && !ReadSigningKey(line.Value(Switch::Sign), pem, why))
    return Refuse(why);
  if (!CheckReleaseScript(folder, platform::FileNamePart(ctx.ScriptName), ctx.ProgramFileName,
                          ctx.ComputerName, ReleaseCheck::Ignored))
    return Refuse("The release's script " + folder + platform::FileNamePart(ctx.ScriptName) +
                  " has errors.");
  if (!WorkstationsAccept(folder + platform::FileNamePart(ctx.ScriptName), scriptPath, pem,
                          line.Value(Switch::Sign)) &&
      !line.Has(Switch::Force)) {
    return Refuse("The workstations would refuse the release (/force publishes it all the same).");
  }

  // The number: one more than the last release, or the one given, never lower without /force.
  Manifest previous;
  std::string content;
  const uint32_t read = platform::ReadWholeFile(folder + kManifestName, content);
  const bool hasPrevious = read == 0 && ParseManifest(content, previous, why);
  if (read != 0 && read != util::kErrorFileNotFound)
    return Refuse("The manifest " + folder + kManifestName + " cannot be read: " + ErrorText(read) +
                  ".");
  Manifest manifest;
  const std::string given = line.Value(Switch::Publish);
  if (!given.empty()) {
    if (!GivenRelease(given, manifest.Release))
      return Refuse("The release number " + given + " is not a number above 0.");
    if (manifest.Release > kMaxRelease) {
      return Refuse("The release number " + given + " is above the highest release number " +
                    std::to_string(kMaxRelease) + ".");
    }
    if (hasPrevious && manifest.Release < previous.Release && !line.Has(Switch::Force)) {
      return Refuse("Release " + given + " is lower than the published release " +
                    std::to_string(previous.Release) + " (/force publishes it all the same).");
    }
  } else if (read == 0 && !hasPrevious) {
    return Refuse("The manifest " + folder + kManifestName + " cannot be read (" + why +
                  "): give the release number with /publish:N.");
  } else if (hasPrevious && previous.Release >= kMaxRelease) {
    // One more would pass the highest number, or wrap round to 0 below every release.
    return Refuse("The published release " + std::to_string(previous.Release) +
                  " is the highest release number: the next one cannot be numbered "
                  "(/publish:N /force publishes a lower number).");
  } else {
    manifest.Release = hasPrevious ? previous.Release + 1 : 1;
  }

  platform::DirSearch search(folder + "*");
  if (search.Status() != 0 && search.Status() != util::kErrorFileNotFound) {
    return Refuse("The source folder " + folder + " cannot be read: " + ErrorText(search.Status()) +
                  ".");
  }
  uint64_t bytes = 0;
  // Names Windows would read as other objects: all of them are named, and nothing more is hashed
  // once one is found.
  std::string foreign;
  for (; search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    if (!IsReleaseFile(found)) continue;
    // The program's own state is never a release's file; a workstation would not install it.
    if (IsOwnStateName(found.name)) {
      Write("WARNING: " + found.name + " is the name of the program's own state: not published.\n");
      continue;
    }
    if (const std::string reason = ForeignNameReason(found.name); !reason.empty()) {
      foreign += (foreign.empty() ? "\"" : ", \"") + found.name + "\" (" + reason + ")";
      continue;
    }
    if (!foreign.empty()) continue;
    ManifestEntry entry;
    if (!DescribeFile(folder, found, entry, why)) return Refuse(why);
    Write("    -> " + entry.Name + " " + std::to_string(entry.Size) + " bytes " +
          (entry.Version.empty() ? std::string() : "version " + entry.Version + " ") + "sha256 " +
          platform::DigestText(entry.Hash) + "\n");
    bytes += entry.Size;
    manifest.Files.push_back(std::move(entry));
  }
  if (!foreign.empty())
    return Refuse("The release holds names that are no file names on Windows: " + foreign + ".");
  manifest.Computer = ctx.ComputerName;
  manifest.Published = platform::UtcNow();
  const std::string text = ManifestText(manifest);
  if (!pem.empty() && !WriteSignature(folder, pem, text, why)) return Refuse(why);
  if (const uint32_t code = platform::ReplaceWholeFile(folder + kManifestName, text); code != 0) {
    return Refuse("The manifest " + folder + kManifestName +
                  " cannot be written: " + ErrorText(code) + ".");
  }
  if (pem.empty()) WriteSignature(folder, pem, text, why);
  Write("=> Published release " + std::to_string(manifest.Release) + ": " +
        std::to_string(manifest.Files.size()) + " files, " + std::to_string(bytes) + " bytes.\n");
  Flush();
  return kExitDone;
}

}  // namespace

int RunPublish(const CommandLine& line) {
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
    return Publish(ctx, line);
  } catch (const std::exception& error) {
    return Refuse(std::string(error.what()) + ".");
  }
}

}  // namespace kestrun
