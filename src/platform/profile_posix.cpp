// PLACEHOLDER until the real implementation lands.
#include "platform/profile.h"

namespace platform {
std::string ReadProfileString(const std::string&, const std::string&, const std::optional<std::string>&) { return {}; }
std::string ReadProfileSection(const std::string&, const std::string&) { return {}; }
uint32_t WriteProfileString(const std::string&, const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) { return 5; }
}  // namespace platform
