// The install record and its copy. Each file is replaced in one step and carries its own hash,
// so a file is either read whole or not at all; the copy answers when the record does not.
#include "release/install_record.h"

#include "platform/release_io.h"

namespace kestrun {
namespace {

std::optional<std::string> ReadText(const std::string& path) {
  std::string text;
  if (platform::ReadWholeFile(path, text, platform::kLargestReleaseFile) != 0) return std::nullopt;
  return text;
}

bool Read(const std::optional<std::string>& text, Manifest& record) {
  std::string why;
  record = Manifest();
  if (text && ParseManifest(*text, record, why, ManifestKind::InstallRecord)) return true;
  record = Manifest();
  return false;
}

}  // namespace

Manifest ChooseInstallRecord(const std::optional<std::string>& record,
                             const std::optional<std::string>& copy, bool& restore) {
  Manifest chosen;
  if (Read(record, chosen)) {
    restore = copy != record;
    return chosen;
  }
  // Without either, nothing was installed here from a release yet.
  restore = Read(copy, chosen);
  return chosen;
}

Manifest LoadInstallRecord(const std::string& folder) {
  bool restore = false;
  Manifest record = ChooseInstallRecord(ReadText(folder + kInstalledRecordName),
                                        ReadText(folder + kInstalledCopyName), restore);
  record.Edited = restore;
  return record;
}

uint32_t WriteInstallRecord(const std::string& folder, const Manifest& record) {
  const std::string text = ManifestText(record, ManifestKind::InstallRecord);
  const uint32_t code = platform::ReplaceWholeFile(folder + kInstalledRecordName, text);
  const uint32_t copyCode = platform::ReplaceWholeFile(folder + kInstalledCopyName, text);
  return code != 0 ? code : copyCode;
}

}  // namespace kestrun
