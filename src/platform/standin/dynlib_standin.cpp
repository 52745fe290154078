// Run-time loading on Linux: dlopen and dlsym.
#include <dlfcn.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/dynlib.h"
#include "platform/system.h"
#include "machine_standin.h"

namespace platform {

// RTLD_NOW binds every symbol at load, so a missing dependency fails here as nullptr, not at a
// later call.
void* OpenDynamicLibrary(const std::string& name) {
  return ::dlopen(PosixPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* DynamicLibrarySymbol(void* library, const std::string& name) {
  // To dlsym a null handle means the global scope; this answers nullptr instead.
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name.c_str());
}

std::string BdeLibraryName() {
  const char* configured = std::getenv("KESTRUN_BDE_LIBRARY");
  // An empty variable counts as unset.
  if (configured != nullptr && *configured != '\0') return configured;
  return FolderPart(OwnProgramPath()) + "libbdestandin.so";
}

}  // namespace platform
