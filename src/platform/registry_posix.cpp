// PLACEHOLDER until the real implementation lands.
#include "platform/registry.h"

namespace platform {
uint32_t RegOpen(RegRoot, const std::string&, uint32_t, RegKey&) { return 2; }
uint32_t RegCreate(RegRoot, const std::string&, uint32_t, RegKey&) { return 5; }
uint32_t RegRemoveKey(RegRoot, const std::string&) { return 2; }
uint32_t RegQuery(RegKey, const std::string&, uint32_t&, std::string&, size_t) { return 2; }
uint32_t RegSet(RegKey, const std::string&, uint32_t, const std::string&) { return 5; }
uint32_t RegRemoveValue(RegKey, const std::string&) { return 2; }
uint32_t RegFlush(RegKey) { return 0; }
void RegClose(RegKey) {}
}  // namespace platform
