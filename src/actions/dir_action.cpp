// PLACEHOLDER until the real implementation lands.
#include "actions/dir_action.h"

namespace kestrun {
void DirAction(const std::string&, char) {}
void DirItem(const ItemRef&) {}
}  // namespace kestrun
