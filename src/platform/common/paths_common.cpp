// The path rules of the build.
#include "platform/paths.h"

namespace platform {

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

}  // namespace platform
