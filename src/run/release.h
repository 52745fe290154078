// The published release a run installs from: the source folder's manifest, read once and held
// against the folder's listing before the run changes anything.
#pragma once

#include "base/run_context.h"
#include "release/manifest.h"

namespace kestrun {

/// Without a manifest in SourcePath: true, and the run goes on as it always did. With one: true
/// when every file it names is on the share as published (ctx.Release then holds it and its
/// line is printed); false after "=> The release on the share is incomplete: ..." when a file
/// is missing or differs, or the manifest cannot be read. A source folder on a web server
/// must have a manifest. With publisher keys also false after the refusal of a release (or a
/// folder without one) that they did not sign, or that is older than the release installed last.
bool OpenRelease(RunContext& ctx);

/// Writes the install record (kestrun.installed in the program folder) in one step through the
/// run's machine, when the run installed from a release; a run that succeeded records its
/// release as the one installed last. A record that cannot be written costs a warning line.
void SaveInstallRecord(RunContext& ctx);

/// The text of the release line: "Release N (published 2026-12-17 15:03 UTC by PC)".
std::string ReleaseText(const Manifest& release);

}  // namespace kestrun
