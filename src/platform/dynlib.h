// Run-time loading of a library and of its entry points, and the name of the database engine's
// library.
#pragma once

#include <string>

// The calling convention of the system's own libraries, for declaring entry points found at run
// time.
#ifdef _WIN32
#define KESTRUN_WINAPI __stdcall
#else
#define KESTRUN_WINAPI
#endif

namespace platform {

/// Loads a library (LoadLibraryA / dlopen); nullptr when it cannot be loaded. It stays loaded
/// until the process ends.
void* OpenDynamicLibrary(const std::string& name);

/// The address of an entry point of a loaded library; nullptr when it has none of that name.
void* DynamicLibrarySymbol(void* library, const std::string& name);

/// The library of the database engine: $KESTRUN_BDE_LIBRARY when set, else "idapi32.dll" on
/// Windows (found by the system's search, the program's folder first) and the stand-in
/// libbdestandin.so in the program's folder on Linux.
std::string BdeLibraryName();

}  // namespace platform
