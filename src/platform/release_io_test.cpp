// Whole-file reads with a limit, as both builds give them: a release file over the limit is
// refused by its size, never read into memory.
#include "platform/release_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "util/errors.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;

TEST(ReleaseIo, ReadWholeFileHoldsToItsLimit) {
  TempFolder temp;
  const std::string text(70000, 'm');  // more than one read of either build
  const std::string path = temp.Write("kestrun.manifest", text);
  const struct {
    const char* name;
    uint64_t largest;
    uint32_t code;
  } rows[] = {
      {"exactly the limit", text.size(), 0},
      {"one byte over", text.size() - 1, util::kErrorFileTooLarge},
      {"no limit", UINT64_MAX, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string content = "left over";
    EXPECT_EQ(ReadWholeFile(path, content, row.largest), row.code);
    EXPECT_EQ(content, row.code == 0 ? text : std::string());
  }
  std::string content;
  EXPECT_EQ(ReadWholeFile(temp.Path("missing"), content, kLargestReleaseFile),
            util::kErrorFileNotFound);
}

TEST(ReleaseIo, HugeSparseFileIsRefusedByItsSize) {
  // 200 GB of nothing: reading it would exhaust the memory or take minutes.
  TempFolder temp;
  const std::string path = temp.Write("kestrun.manifest", "kestrun manifest 1\r\n");
  std::error_code error;
  std::filesystem::resize_file(path, uint64_t{200} << 30, error);
  if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
  std::string content;
  EXPECT_EQ(ReadWholeFile(path, content, kLargestReleaseFile), util::kErrorFileTooLarge);
  EXPECT_TRUE(content.empty());
}

}  // namespace
}  // namespace platform
