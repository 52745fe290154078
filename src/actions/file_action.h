// File items: copying files and wildcard sets from the source folder, deleting files, and the
// hook points at which the program's own files get their special treatment.
#pragma once

#include <cstdint>
#include <string>

#include "engine/item.h"

namespace kestrun {

inline constexpr char kNotFoundMessage[] = "New version of file %s not found.";
/// The warning for a listed entry whose name is no file name: this, the name in quotes, kNotANameEnd.
inline constexpr char kNotANameMessage[] = "The folder %s lists";
inline constexpr char kNotANameEnd[] = ", which is not a file name: skipped.";
inline constexpr char kUnreachableMessage[] = "Source folder %s cannot be reached.";

/// True for the codes with which a folder that cannot be reached fails to be read: it or its
/// path is missing, is a file or is no valid name, access is denied, or the network cannot reach
/// the share.
bool SourceUnreachable(uint32_t code);
/// The source folder as messages show it: without its trailing separator.
std::string ShownSourceFolder(const std::string& sourcePath);
inline constexpr char kRestartMessage[] =
    "Can't update or delete file %s now. An action will done at reboot the operating system.";

/// The program's rules for its own files at three points of FileAction (modes other than D).
/// The run layer installs them; without hooks FileAction treats every file alike.
struct OwnFileHooks {
  /// Before the name is substituted: may drop a leading underscore of the name as written (and wait).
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
void SetOwnFileHooks(const OwnFileHooks& hooks);

/// Copies (modes I and U) or deletes (mode D) the file or wildcard set; reports every file it
/// handles. True as the action's result rules say. Throws RunError when a source time is outside
/// the DOS range and its target exists.
bool FileAction(RunContext& ctx, const std::string& fileName, const std::string& flags, ActionMode mode);

/// The File item procedure: reads the item's flags, skips it for the other platform family,
/// folds FileAction into Success.
void FileItem(RunContext& ctx, const ItemRef& item);

}  // namespace kestrun
