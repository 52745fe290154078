// PLACEHOLDER until the real implementation lands.
#include "actions/bde_action.h"

namespace kestrun {
void BdeAliasItem(const ItemRef&) {}
void SaveBdeConfiguration() {}
}  // namespace kestrun
