// A published release whose manifest names a file Windows would read as another object is
// refused for that, on both builds, before its files are held against the share.
#include <gtest/gtest.h>

#include <string>

#include "fake_console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "release/manifest.h"
#include "run/release.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

// Each row puts one such name into a manifest beside a file that really is on the share, so only
// that name can cause the refusal.
TEST(ReleaseNames, AManifestNamingWhatWindowsReadsOtherwiseIsRefusedAsSuch) {
  struct Row {
    const char* name;
    const char* reason;
  };
  const Row rows[] = {
      {"CON", "it names a device"},
      {"LPT1.txt", "it names a device"},
      {"x.", "Windows drops its trailing dot or blank"},
      {"a.dat:ads", "it names a stream of another file"},
      {"*.dll", "it holds a character Windows does not allow in a file name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh temporary folder for each row keeps one row's manifest from reaching the next.
    testing::TempFolder folder;
    const std::string source = folder.Path("source") + platform::kPathSeparator;
    folder.Write("source/ok.dll", "ok");
    const auto ok = platform::FindFileEntry(source + "ok.dll");
    ASSERT_TRUE(ok.has_value());
    Manifest manifest;
    manifest.Release = 1;
    manifest.Computer = "ADMIN";
    manifest.Files.push_back({"ok.dll", {}, ok->size, ok->lastWriteTime, ""});
    // The second entry reuses ok.dll's size and write time although no such file exists.
    manifest.Files.push_back({row.name, {}, ok->size, ok->lastWriteTime, ""});
    folder.Write("source/" + std::string(kManifestName), ManifestText(manifest));
    folder.Write("app/update.ini", "[Options]\r\n");

    testing::ConsoleFixture console(true);
    console.ctx.ProgramFolder = folder.Path("app") + platform::kPathSeparator;
    console.ctx.SourcePath = source;
    EXPECT_FALSE(OpenRelease(console.ctx));
    const std::string report = console.console.Stream();
    // A find result of 0 means the refusal is the report's very first text, so nothing was printed
    // before it.
    EXPECT_EQ(report.find("=> The release on the share names \"" + std::string(row.name) +
                          "\", which is no file name on Windows (" + row.reason +
                          "): nothing is installed."),
              0u)
        << report;
    // No "incomplete" line shows the missing second file was never held against the share: the
    // name check came first.
    EXPECT_EQ(report.find("incomplete"), std::string::npos);
    // OpenRelease resets ctx.Release at its start and sets it only on a trusted verdict, so a
    // refusal leaves it null.
    EXPECT_EQ(console.ctx.Release, nullptr);
  }
}

}  // namespace
}  // namespace kestrun
