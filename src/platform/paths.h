// The path rules that differ between the builds: the separator the program writes, the
// characters that end a folder name, and what makes a path absolute. Scripts may separate folders
// with "\" on both builds and also with "/" on Linux; the file system calls of the platform layer
// accept either. The folder and name parts of a path are taken by the same rules.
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

/// The folder part of a path with its trailing separator ("" when there is none).
std::string FolderPart(const std::string& path);

/// The file-name part of a path (everything after the last separator).
std::string FileNamePart(const std::string& path);

/// True when the path ends with a separator.
bool EndsWithSeparator(const std::string& path);

}  // namespace platform
