// What publishing a release and adding one to a store share: which files of a folder make the
// release, the check of its script, the description of each file, and signing with /sign.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "release/manifest.h"
#include "script/script_check.h"

namespace kestrun {

/// True for a file of a release folder that belongs to the release: plain files only (hidden and
/// system files and folders are never installed), never a manifest or its signature.
bool IsReleaseFile(const platform::FoundFile& found);

/// The system's text of an error code without its line end, or "error N" when it has none.
std::string ErrorCodeText(uint32_t code);

/// Checks the release's script `scriptName` in `folder` (a path ending with a separator) as
/// /check does, with its settings file and includes from there and `folder` standing for the
/// program folder; prints the findings. False when there are errors.
bool CheckReleaseScript(const std::string& folder, const std::string& scriptName,
                        const std::string& programFileName, const std::string& computerName,
                        ReleaseCheck check);

/// Hashes the file `found` of `folder` once and describes it; false with the reason when it
/// cannot be read or changed while it was read.
bool DescribeFile(const std::string& folder, const platform::FoundFile& found, ManifestEntry& entry,
                  std::string& why);

/// Reads the private key of /sign:FILE and tries it once; false with the reason.
bool ReadSigningKey(const std::string& path, std::string& pem, std::string& why);

/// The signature file's text for `text` signed with `pem`, and the key's fingerprint; false
/// when the key cannot sign.
bool SignText(const std::string& pem, const std::string& text, std::string& signatureText,
              std::string& fingerprint);

}  // namespace kestrun
