// Run-time loading on Linux.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/dynlib.h"
#include "platform/system.h"

namespace platform {
namespace {

TEST(DynlibPosix, LoadsALibraryAndFindsItsEntryPoints) {
  // A bare soname is found by the loader's own search path.
  void* library = OpenDynamicLibrary("libm.so.6");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(DynamicLibrarySymbol(library, "cos"), nullptr);
  // Missing entry points and missing libraries answer nullptr.
  EXPECT_EQ(DynamicLibrarySymbol(library, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(OpenDynamicLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(DynamicLibrarySymbol(nullptr, "cos"), nullptr);
}

TEST(DynlibPosix, EngineLibraryLiesBesideTheProgramUnlessNamed) {
  // The variable is process-wide, so its value is kept and put back at the end for other tests.
  const char* saved = std::getenv("KESTRUN_BDE_LIBRARY");
  const std::string restore = saved != nullptr ? saved : "";
  ::unsetenv("KESTRUN_BDE_LIBRARY");
  // Unset, the name is the program's folder plus the fixed file name.
  EXPECT_EQ(BdeLibraryName(), FolderPart(OwnProgramPath()) + "libbdestandin.so");
  ::setenv("KESTRUN_BDE_LIBRARY", "/opt/engine/libother.so", 1);
  EXPECT_EQ(BdeLibraryName(), "/opt/engine/libother.so");
  // A variable that was unset before is left unset rather than set empty.
  if (saved != nullptr) {
    ::setenv("KESTRUN_BDE_LIBRARY", restore.c_str(), 1);
  } else {
    ::unsetenv("KESTRUN_BDE_LIBRARY");
  }
}

}  // namespace
}  // namespace platform
