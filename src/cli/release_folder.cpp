// The steps /publish and /store share: a release is the plain files of one folder, each hashed
// once and held to the listing, its script checked before anything is written.
#include "cli/release_folder.h"

#include "actions/file_compare.h"
#include "base/run_context.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/release_io.h"
#include "platform/signature.h"
#include "release/release_signature.h"
#include "run/driver.h"
#include "script/constants.h"
#include "util/text_utils.h"

namespace kestrun {

bool IsReleaseFile(const platform::FoundFile& found) {
  // Hidden files, system files and folders are never part of a release, whatever their names.
  constexpr uint32_t kSkipped =
      platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  // The manifest and its signature are matched in any letter case, so no release lists its own
  // manifest or signature as one of its files.
  return (found.attributes & kSkipped) == 0 && !EqualsNoCase(found.name, kManifestName) &&
         !EqualsNoCase(found.name, kSignatureName);
}

std::string ErrorCodeText(uint32_t code) {
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// A fresh RunContext is built whose program folder is the release folder. Its constants, settings
// file and includes therefore resolve there, not in the running program's folder. Every finding is
// printed, but only those marked as errors make the result false.
bool CheckReleaseScript(const std::string& folder, const std::string& scriptName,
                        const std::string& programFileName, const std::string& computerName,
                        ReleaseCheck check) {
  RunContext release;
  release.ProgramFolder = folder;
  release.ProgramFileName = programFileName;
  release.ScriptName = scriptName;
  release.ComputerName = computerName;
  BuildBuiltinConstants(release);
  int errors = 0;
  for (const Finding& finding : CheckScript(release, release.ScriptName, check)) {
    Write(ShownText(FindingLine(finding)) + "\n");
    if (finding.Error) ++errors;
  }
  return errors == 0;
}

// The file is hashed first and its directory entry is read again afterwards. Both the byte count
// hashed and the entry found afterwards must agree with the listing in `found`. For example, a
// file listed at 1000 bytes that hashes 1200 bytes, or whose write time moved, is refused as still
// being copied.
bool DescribeFile(const std::string& folder, const platform::FoundFile& found, ManifestEntry& entry,
                  std::string& why) {
  const std::string path = folder + found.name;
  uint64_t size = 0;
  if (const uint32_t code = platform::HashFile(path, entry.Hash, size); code != 0) {
    why = "The file " + path + " cannot be read: " + ErrorCodeText(code) + ".";
    return false;
  }
  const std::optional<platform::FoundFile> after = platform::FindFileEntry(path);
  if (!after || size != found.size || after->size != found.size ||
      after->lastWriteTime != found.lastWriteTime) {
    why = "The file " + path + " changed while it was read: it is still being copied.";
    return false;
  }
  // The name, size and time come from the listing, and the checks above have shown that they match
  // what was hashed.
  entry.Name = found.name;
  entry.Size = found.size;
  entry.LastWriteTime = found.lastWriteTime;
  entry.Version = FileVersionText(path);
  return true;
}

bool ReadSigningKey(const std::string& path, std::string& pem, std::string& why) {
  if (const uint32_t code = platform::ReadWholeFile(path, pem); code != 0) {
    why = "The key file " + path + " cannot be read: " + ErrorCodeText(code) + ".";
    return false;
  }
  std::string signature, publicKey;
  // Signing an empty text once is only a test of the key; its signature and public key are thrown
  // away. A bad key file therefore fails before anything is written.
  if (!platform::SignBytes(pem, std::string(), signature, publicKey)) {
    why =
        "The key file " + path + " holds no P-256 private key (PKCS#8 PEM, as /keygen writes it).";
    return false;
  }
  return true;
}

bool SignText(const std::string& pem, const std::string& text, std::string& signatureText,
              std::string& fingerprint) {
  std::string signature, publicKey;
  if (!platform::SignBytes(pem, text, signature, publicKey)) return false;
  signatureText = SignatureText(publicKey, signature);
  fingerprint = KeyFingerprint(publicKey);
  return true;
}

}  // namespace kestrun
