// PLACEHOLDER until the real implementation lands.
#include "actions/file_action.h"

namespace kestrun {
bool FileAction(const std::string&, const std::string&, char) { return true; }
void FileItem(const ItemRef&) {}
}  // namespace kestrun
