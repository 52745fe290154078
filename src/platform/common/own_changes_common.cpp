// The count of this process's own changes to files: one for changes to any file, and one per
// file name for the changes the run's machine reports file by file, so that the writes to one
// ini file do not make every other file read again.
#include "own_changes.h"

#include <unordered_map>

#include "util/text_utils.h"

namespace platform {
namespace {

uint64_t gOwnChanges = 0;

// Left to the end of the process, as the files read.
std::unordered_map<std::string, uint64_t>& ChangesByName() {
  static auto* changes = new std::unordered_map<std::string, uint64_t>;
  return *changes;
}

// The last component of a path, in upper case: every spelling of a file that differs in case
// or in its folder's spelling comes to the same name.
std::string NameKey(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
  const size_t slash = path.find_last_of("/\\:", end == 0 ? 0 : end - 1);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return kestrun::UpperAscii(path.substr(start, end - start));
}

}  // namespace

void NoteOwnFileChange() { ++gOwnChanges; }

void NoteOwnFileChange(const std::string& path) { ++ChangesByName()[NameKey(path)]; }

uint64_t OwnFileChanges() { return gOwnChanges; }

uint64_t OwnFileChangesOf(const std::string& path) {
  const auto& changes = ChangesByName();
  if (changes.empty()) return gOwnChanges;
  const auto it = changes.find(NameKey(path));
  return gOwnChanges + (it == changes.end() ? 0 : it->second);
}

}  // namespace platform
