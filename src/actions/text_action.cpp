// PLACEHOLDER until the real implementation lands.
#include "actions/text_action.h"

namespace kestrun {
void TextItem(const ItemRef&) {}
}  // namespace kestrun
