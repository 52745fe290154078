// Path helpers of every layer: the folder and name parts of a path and its trailing separator,
// over the build's own separator rules (platform/paths.h, included here for the callers).
#pragma once

#include <string>

#include "platform/paths.h"

namespace platform {

/// The folder part of a path with its trailing separator ("" when there is none).
std::string FolderPart(const std::string& path);

/// The file-name part of a path (everything after the last separator).
std::string FileNamePart(const std::string& path);

/// True when the path ends with a separator.
bool EndsWithSeparator(const std::string& path);

}  // namespace platform
