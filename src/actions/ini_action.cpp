// PLACEHOLDER until the real implementation lands.
#include "actions/ini_action.h"

namespace kestrun {
void IniItem(const ItemRef&) {}
}  // namespace kestrun
