// The path rules that differ between the builds: the separator the program writes, the
// characters that end a folder name, and what makes a path absolute. Scripts may separate folders
// with "\" on both builds and also with "/" on Linux; the file system calls of the platform layer
// accept either. The helpers built on these rules are in base/paths.h.
#pragma once

#include <string>

namespace platform {

/// The separator the program puts between a folder and a name it appends.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

/// True for a character that ends a folder name ("\" and "/"; on Windows also the drive colon).
bool IsPathDelimiter(char c);

/// True when the path is absolute: it begins with a separator, or (on Windows) with a drive.
bool IsAbsolutePath(const std::string& path);

}  // namespace platform
