// Run-time loading on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/dynlib.h"

namespace platform {
namespace {

// kernel32.dll is loaded in every Windows process, so the test can rely on finding it.
TEST(DynlibWin32, LoadsALibraryAndFindsItsEntryPoints) {
  void* library = OpenDynamicLibrary("kernel32.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(DynamicLibrarySymbol(library, "GetTickCount"), nullptr);
  // Missing entry points and missing libraries answer nullptr, without an error box.
  EXPECT_EQ(DynamicLibrarySymbol(library, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(OpenDynamicLibrary("no-such-library-here.dll"), nullptr);
  EXPECT_EQ(DynamicLibrarySymbol(nullptr, "GetTickCount"), nullptr);
}

TEST(DynlibWin32, EngineLibraryIsFoundByItsOwnNameUnlessNamed) {
  // Saves the variable first and restores it at the end, or removes it when it was not set, so the
  // test leaves the process environment as it found it.
  char saved[MAX_PATH + 1] = {};
  const DWORD n = ::GetEnvironmentVariableA("KESTRUN_BDE_LIBRARY", saved, sizeof saved);
  ::SetEnvironmentVariableA("KESTRUN_BDE_LIBRARY", nullptr);
  // With the variable removed, the default library name is used.
  EXPECT_EQ(BdeLibraryName(), "idapi32.dll");
  ::SetEnvironmentVariableA("KESTRUN_BDE_LIBRARY", "C:\\engine\\other.dll");
  EXPECT_EQ(BdeLibraryName(), "C:\\engine\\other.dll");
  ::SetEnvironmentVariableA("KESTRUN_BDE_LIBRARY", n > 0 ? saved : nullptr);
}

}  // namespace
}  // namespace platform
