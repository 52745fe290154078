// Registry calls made of the backend's own.
#include "util/errors.h"
#include "platform/registry.h"

namespace platform {

uint32_t RegQueryWhole(RegKey key, const std::string& name, uint32_t& type, std::string& data) {
  size_t size = 0;
  uint32_t code = RegQuery(key, name, type, data, 4096, &size);
  for (int tries = 0; code == util::kErrorMoreData && tries < 8; ++tries) {
    code = RegQuery(key, name, type, data, size, &size);
  }
  return code;
}

}  // namespace platform
