// File items: copying files and wildcard sets from the source folder, deleting files, and the
// hook points at which the program's own files get their special treatment.
#pragma once

#include <cstdint>
#include <string>

#include "engine/item.h"

namespace kestrun {

inline constexpr char kNotFoundMessage[] = "New version of file %s not found.";
/// The warning for a listed entry whose name is no file name: this, the name in quotes,
/// kNotANameEnd.
inline constexpr char kNotANameMessage[] = "The folder %s lists";
inline constexpr char kNotANameEnd[] = ", which is not a file name: skipped.";
/// The end of that warning for a source file that bears the name of a file the program keeps its
/// own state in; an item never installs one.
inline constexpr char kOwnStateEnd[] = ", the name of the program's own state: skipped.";
/// The end of that warning for a source file whose name Windows reads as something else: this,
/// the reason, kForeignNameEnd.
inline constexpr char kForeignNameMiddle[] = ", which is no file name on Windows (";
inline constexpr char kForeignNameEnd[] = "): skipped.";
inline constexpr char kUnreachableMessage[] = "Source folder %s cannot be reached.";

/// True for the codes with which a folder that cannot be reached fails to be read: it or its
/// path is missing, is a file or is no valid name, access is denied, or the network cannot reach
/// the share.
bool SourceUnreachable(uint32_t code);
/// The source folder as messages show it: without its trailing separator.
std::string ShownSourceFolder(const std::string& sourcePath);
inline constexpr char kRestartMessage[] =
    "Can't update or delete file %s now. An action will done at reboot the operating system.";

/// Copies (modes I and U) or deletes (mode D) the file or wildcard set; reports every file it
/// handles. True as the action's result rules say. Throws RunError when a source time is outside
/// the DOS range and its target exists.
bool FileAction(RunContext& ctx, const std::string& fileName, const std::string& flags,
                ActionMode mode);

/// The File item procedure: reads the item's flags, skips it for the other platform family,
/// folds FileAction into Success.
void FileItem(RunContext& ctx, const ItemRef& item);

}  // namespace kestrun
