// The path rules of the build.
#include "platform/paths.h"

namespace platform {

// Path helpers: which bytes split a path (backslash and slash, plus colon on Windows builds),
// whether a path is absolute, and its split at the last delimiter into folder and file name.
bool IsPathDelimiter(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '\\' || c == '/';
#endif
}

bool IsAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return true;
#ifdef _WIN32
  return path.size() >= 2 && path[1] == ':';
#else
  return false;
#endif
}

// Keeps everything up to and including the last delimiter, so no delimiter gives an empty folder.
std::string FolderPart(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsPathDelimiter(path[i - 1])) --i;
  return path.substr(0, i);
}

std::string FileNamePart(const std::string& path) { return path.substr(FolderPart(path).size()); }

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace platform
