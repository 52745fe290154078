// Text files on Linux: the read-only attribute, and read and write errors of the system ending
// the run with their run-time texts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "util/errors.h"
#include "platform/textfile.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;

std::string RunErrorText(const std::function<void()>& step) {
  try {
    step();
  } catch (const util::RunError& error) {
    return error.what();
  }
  return "no error";
}

TEST(TextFilePosix, ReadOnlyFileOpensForReadingButNotForAppending) {
  TempFolder temp;
  const std::string path = temp.Write("ro.txt", "line");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TextFile file;
  ASSERT_EQ(file.Open(path), 0u);
  std::string line;
  EXPECT_TRUE(file.ReadLine(line));
  // Also for root, who may write anything: the file is read-only to the program.
  EXPECT_EQ(RunErrorText([&] { file.ReopenForAppend(); }), "File access denied");
  EXPECT_EQ(temp.Read("ro.txt"), "line");
}

TEST(TextFilePosix, ReadAndWriteErrorsRaiseRunErrors) {
  // Reading the start of the process's own memory map fails with EIO.
  TextFile mem;
  ASSERT_EQ(mem.Open("/proc/self/mem"), 0u);
  std::string line;
  EXPECT_EQ(RunErrorText([&] { mem.ReadLine(line); }), "I/O error 1117");
  // Every write to /dev/full finds the disk full.
  TextFile full;
  ASSERT_EQ(full.Open("/dev/full"), 0u);
  full.ReopenForAppend();
  EXPECT_EQ(RunErrorText([&] { full.Append("x"); }), "Disk full");
}

}  // namespace
}  // namespace platform
