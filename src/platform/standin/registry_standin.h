// Private to the Linux backend: where the registry file lives, and the tests' way to use another.
#pragma once

#include <string>

namespace platform {

/// The registry file in use: registry.reg in the machine root unless a test chose another.
std::string PosixRegistryPath();

/// Makes the registry use the file at `path` (tests; "" goes back to the machine's file). The
/// registry in memory and every open key are forgotten, unsaved changes included.
void PosixUseRegistryFile(const std::string& path);

}  // namespace platform
