// Path helpers over the build's separator rules.
#include "base/paths.h"

namespace platform {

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
