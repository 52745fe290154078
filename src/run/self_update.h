// The check of the program's own files before a run, and the rules for them inside the File
// action: underscore copies of the program and language files, in-place replacement of the
// script and the settings file.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// The script's full path: the name as typed when it is absolute, else in ProgramFolder.
std::string ScriptPath(const RunContext& ctx);

/// Brings the program file, language file, settings file and script up to date from the source
/// folder, stopping at the first failure. May set RelaunchPending.
bool SelfCheck(RunContext& ctx);

/// With the script's StartOffline on: when the source folder itself cannot be read (it or its
/// share does not exist, the network path is not found, access is denied), says so, marks the
/// run Offline and returns true: the update is left out and the installed version started.
bool StartOffline(RunContext& ctx, const std::string& scriptPath);

/// Installs the own-file rules into the run record, for the File action.
void InstallOwnFileRules(RunContext& ctx);

}  // namespace kestrun
