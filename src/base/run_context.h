// The record of one run's state, handed down from the driver to every procedure that reads or
// changes it, and the table of constants.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_listings.h"

namespace kestrun {

// What the record only points at; whoever uses one includes its header.
class Machine;
class PlanView;
class Source;
struct Manifest;
struct BdeEngine;

/// One named constant.
struct TConst {
  std::string Name;
  std::string Value;
};

struct RunContext;

/// The program's rules for its own files at three points of FileAction (modes other than D).
/// The run layer installs them; without hooks FileAction treats every file alike.
struct OwnFileHooks {
  /// Before the name is substituted: may drop a leading underscore of the name as written (and
  /// wait).
  void (*Entry)(RunContext& ctx, std::string& fileName) = nullptr;
  /// A file that must be replaced, after its label was printed: true when the target is one of the
  /// program's own files and the hook handled it (result set); `abort` set when the action must end
  /// at once with result false.
  /// `target` is the installed file's full path, `sourceName` the new version's full path
  /// (SourcePath and the file's name). On a false result the hook sets `error` to the code of its
  /// failed step, which the failure report shows; with `abort` it reports the failure itself.
  bool (*Update)(RunContext& ctx, const std::string& target, const std::string& sourceName,
                 bool& result, bool& abort, uint32_t& error) = nullptr;
  /// A file that is up to date: true when the hook handled it (result set).
  bool (*UpToDate)(RunContext& ctx, const std::string& target, bool& result) = nullptr;
};

/// The state of one run. The driver owns it; every step of the run receives it by reference.
struct RunContext {
  RunContext();
  ~RunContext();
  RunContext(RunContext&&) noexcept;
  RunContext& operator=(RunContext&&) noexcept;

  std::string ScriptName;     // the update script as typed, relative to ProgramFolder
  std::string ProgramFolder;  // with its trailing separator
  std::string ProgramFileName;
  std::string SettingsFileName;
  std::string LanguageFileName;
  std::string SourcePath;  // ends with a separator once the options are read
  std::shared_ptr<const Manifest>
      Release;  // the source folder's published release; none without a manifest
  std::shared_ptr<Manifest> Installed;  // with a release: the install record of the program folder
  uint64_t OfferedRelease = 0;  // the number the source's manifest gives, a refused release's too
  std::vector<std::string>
      PublisherKeys;  // the installed script's publisher keys; none: signatures are ignored
  std::string RunCommand;
  std::string ComputerName;
  std::vector<TConst> ConstTable;
  std::string PendingSectionHeader;
  std::string PendingKindHeader;
  int32_t LastErrorCode = 0;
  bool Success = true;
  bool RelaunchPending = false;
  bool UnderWine = false;
  bool PlanMode = false;  // /plan as the driver read it; only the run layer asks
  bool Offline = false;   // the source folder could not be reached: no update, the Run program only
  std::optional<std::string> LogFileOption;  // [Options] LogFile as substituted, once it was read
  std::unique_ptr<Machine> Disk;             // the installation itself, for the run's whole length
  std::unique_ptr<Source> Sources;  // where the run's files come from, for its whole length
  Machine* Installation = nullptr;  // a plan over Disk or a journal around it, while one is in use
  const PlanView* Plan = nullptr;   // the plan's own answers, while a plan is in use
  bool Journaled = false;  // Rollback=1: the changes are journaled; a failed run rolls back
  size_t Changes = 0;      // changes made (or planned) by the machines the run is done with
  std::optional<size_t> RolledBack;  // the changes a failed run with Rollback=1 undid
  std::string SetAsideJournal;  // the name a refused journal was set aside under, in ProgramFolder
  OwnFileHooks OwnFiles;  // the program's rules for its own files, as the run layer installed them
  const BdeEngine* GivenBdeEngine = nullptr;  // the engine the calls go to instead of the library
  std::shared_ptr<const BdeEngine> Bde;       // the engine calls as loaded at the run's first call
  bool BdeInitialized = false;
  bool BdeAliasesChanged = false;  // an alias was added or deleted (or planned so)
  int32_t Pause = 0;
  int32_t SelfPause = 500;
  std::vector<std::string> PassOnSwitches;  // switches the relaunched copy gets too, as typed
};

/// `path` as it stands when it is absolute, else in the program folder.
std::string InProgramFolder(const RunContext& ctx, const std::string& path);

/// The machine of the run: the plan or journal in use, else Disk. Throws std::logic_error when the
/// run was given no machine.
Machine& Installation(RunContext& ctx);

/// The run's source; one is made for the program folder when the run was given none.
Source& Sources(RunContext& ctx);

/// Where the content of the file at `path` is to be read: during a plan, the file a copy the plan
/// made is read from; else the path itself.
std::string ContentPath(const RunContext& ctx, const std::string& path);

/// What the plan in use has made of `object` so far; none when it left it untouched or when no
/// plan is in use (a run that makes its changes has planned nothing).
std::optional<bool> PlannedPresence(const RunContext& ctx, const std::string& object);

/// Adds the changes the run's machine counted since it was last asked to the run's count.
void TakeChanges(RunContext& ctx);

/// "1 change", "2 changes".
inline std::string ChangesText(size_t count) {
  return std::to_string(count) + (count == 1 ? " change" : " changes");
}

}  // namespace kestrun
