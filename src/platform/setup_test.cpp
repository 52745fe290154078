// The shortcut a first install adds: written and read back on both builds (the Windows one
// through IShellLink under Wine), with the names that need quoting.
#include "platform/setup.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/system.h"
#include "temp_folder.h"

namespace platform {
namespace {

TEST(Shortcut, ReadsBackWhatItStarts) {
  kestrun::testing::TempFolder folder;
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"plain", "update.ini"},
      {"blank and quote", "my \"big\" update.ini"},
      {"shell characters", "up$date%1`x`.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shortcut written;
    written.Program = FullPath(folder.Path("Acme App")) + kPathSeparator + "kestrun.exe";
    written.Arguments = QuoteArgument(c.script);
    written.Folder = FullPath(folder.Path("Acme App"));
    written.Description = "Acme";
    const std::string path = folder.Path(std::string("menu") + kPathSeparator + c.name + ".lnk");
    ASSERT_EQ(WriteShortcut(path, written), 0u);
    Shortcut read;
    ASSERT_EQ(ReadShortcut(path, read), 0u);
    EXPECT_EQ(read.Program, written.Program);
    EXPECT_EQ(SplitCommandLine("kestrun " + read.Arguments),
              (std::vector<std::string>{"kestrun", c.script}));
    EXPECT_EQ(read.Folder, written.Folder);
  }
}

TEST(Shortcut, FullPathKeepsAbsolutePathsAndCompletesRelativeOnes) {
  const std::string absolute = FullPath(".");
  EXPECT_TRUE(IsAbsolutePath(absolute));
  EXPECT_EQ(FullPath(absolute), absolute);
  EXPECT_EQ(FullPath("sub"),
            absolute + (EndsWithSeparator(absolute) ? "" : std::string(1, kPathSeparator)) + "sub");
}

}  // namespace
}  // namespace platform
