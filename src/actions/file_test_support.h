// Test support for the file and folder actions: a temporary program folder and source folder on
// the real file system, a captured console, and helpers to make files with given times.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "base/run_context.h"
#include "console/screen.h"
#include "fake_console.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "temp_folder.h"

namespace kestrun::testing {

namespace fs = std::filesystem;

/// True under Wine, whose file calls differ from Windows in documented ways.
using platform::RunsUnderWine;

/// The raw multi-string of the NT family's list of operations pending until the next restart
/// (empty when there is none).
inline std::string PendingRenameOperations() {
  platform::RegKey key = platform::kNoKey;
  std::string data;
  if (platform::RegOpen(platform::RegRoot::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Control\\Session Manager", platform::kKeyRead,
                        key) == 0) {
    uint32_t type = 0;
    if (platform::RegQuery(key, "PendingFileRenameOperations", type, data, 1 << 20) != 0)
      data.clear();
    platform::RegClose(key);
  }
  return data;
}

/// A fresh run record with ProgramFolder = <temp>/app/ and SourcePath = <temp>/source/, and a
/// redirected console whose transcript Lines() gives.
class FileTreeTest : public ::testing::Test {
 protected:
  FileTreeTest() : root_(tree_.Root()), console_(true) {
    fs::create_directories(root_ / "app");
    fs::create_directories(root_ / "source");
    ctx.ProgramFolder = Folder("app");
    ctx.SourcePath = Folder("source");
  }

  /// The path of a file below the temporary root, as the program spells it.
  std::string Path(const std::string& relative) const {
    return (root_ / relative).make_preferred().string();
  }
  /// A folder below the root with its trailing separator.
  std::string Folder(const std::string& relative) const {
    return Path(relative) + platform::kPathSeparator;
  }

  /// Writes a file below the root, with its last-write time `secondsFromBase` after a fixed
  /// moment (2023-06-15 10:00:00 UTC, an even second).
  void MakeFile(const std::string& relative, const std::string& content, int secondsFromBase = 0) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << content;
    SetTime(relative, std::chrono::seconds(secondsFromBase));
  }
  void SetTime(const std::string& relative, std::chrono::milliseconds fromBase) {
    const auto base = std::chrono::sys_seconds(std::chrono::seconds(1686823200));
    fs::last_write_time(root_ / relative, std::chrono::file_clock::from_sys(base + fromBase));
  }
  std::string Content(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& relative) const { return fs::exists(root_ / relative); }

  std::vector<std::string> Lines() {
    Flush();
    return testing::TranscriptLines(console_.console.Stream());
  }

  TempFolder tree_;  // removed after everything in it is closed
  fs::path root_;
  ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
};

}  // namespace kestrun::testing
