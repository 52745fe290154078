// The install record: what a program folder got installed from releases (the release installed
// last, its manifest's SHA-256, each copied file's hash), kept twice so that the release order
// survives one damaged file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "release/manifest.h"

namespace kestrun {

/// The second copy of the install record, beside it in the program folder.
inline constexpr char kInstalledCopyName[] = "kestrun.installed.copy";

/// The record of the two files' texts (nullopt for a file that cannot be read): the record when
/// it reads, else its copy when that reads, else an empty record. `restore` says whether the
/// files should be written again (one is damaged, missing or behind the other).
Manifest ChooseInstallRecord(const std::optional<std::string>& record,
                             const std::optional<std::string>& copy, bool& restore);

/// Reads the install record of the program folder `folder` (ending with a separator) as
/// ChooseInstallRecord chooses; a record to restore comes back Edited, so that it is written.
Manifest LoadInstallRecord(const std::string& folder);

/// Writes the record and its copy into `folder`, each in one step. 0, or the first error code.
uint32_t WriteInstallRecord(const std::string& folder, const Manifest& record);

}  // namespace kestrun
