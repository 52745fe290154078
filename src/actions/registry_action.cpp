// PLACEHOLDER until the real implementation lands.
#include "actions/registry_action.h"

namespace kestrun {
void RegItem(const ItemRef&) {}
}  // namespace kestrun
