// File items: copying files and wildcard sets from the source folder, deleting files.
#pragma once

#include <string>

#include "engine/item.h"

namespace kestrun {

/// Copies (modes I and U) or deletes (mode D) the file or wildcard set; reports every file it
/// handles. True as the action's result rules say.
bool FileAction(const std::string& fileName, const std::string& flags, char mode);

/// The File item procedure.
void FileItem(const ItemRef& item);

}  // namespace kestrun
