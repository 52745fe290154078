// The record of one run's state, handed down from the driver to every procedure that reads or
// changes it, and the table of constants.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/manifest.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kestrun {

/// One named constant.
struct TConst {
  std::string Name;
  std::string Value;
};

/// The state of one run. The driver owns it; every step of the run receives it by reference.
struct RunContext {
  std::string ScriptName;        // the update script as typed, relative to ProgramFolder
  std::string ProgramFolder;     // with its trailing separator
  std::string ProgramFileName;
  std::string SettingsFileName;
  std::string LanguageFileName;
  std::string SourcePath;        // ends with a separator once the options are read
  platform::FolderListings SourceListings;  // the source folders as this run first read them
  std::shared_ptr<const Manifest> Release;  // the source folder's published release; none without a manifest
  std::shared_ptr<Manifest> Installed;  // with a release: the install record of the program folder
  std::string RunCommand;
  std::string ComputerName;
  std::vector<TConst> ConstTable;
  std::string PendingSectionHeader;
  std::string PendingKindHeader;
  int32_t LastErrorCode = 0;
  bool Success = true;
  bool RelaunchPending = false;
  bool UnderWine = false;
  bool PlanMode = false;  // /plan: every change is planned, none is made
  bool Offline = false;   // the source folder could not be reached: no update, the Run program only
  std::optional<std::string> LogFileOption;  // [Options] LogFile as substituted, once it was read
  Machine* Installation = nullptr;  // what the actions read and change; none: the real machine
  std::shared_ptr<Machine> Journal;  // Rollback=1: the journaling machine while the run may roll back
  bool BdeInitialized = false;
  bool BdeAliasesChanged = false;  // an alias was added or deleted (or planned so)
  int32_t Pause = 0;
  int32_t SelfPause = 500;
  std::vector<std::string> PassOnSwitches;  // switches the relaunched copy gets too, as typed
};

/// `path` as it stands when it is absolute, else in the program folder.
inline std::string InProgramFolder(const RunContext& ctx, const std::string& path) {
  return platform::IsAbsolutePath(path) ? path : ctx.ProgramFolder + path;
}

/// The machine of the run: the one the run layer handed down, else the real one.
Machine& Installation(RunContext& ctx);

}  // namespace kestrun
