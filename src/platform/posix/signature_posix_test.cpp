// The Linux key file: readable and writable by its owner only from the moment it exists.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/signature.h"
#include "temp_folder.h"

namespace platform {
namespace {

TEST(SignaturePosix, TheKeyFileIsCreatedWithModeOwnerOnlyWhateverTheUmask) {
  kestrun::testing::TempFolder temp;
  const std::string path = temp.Path("admin.key");
  const mode_t old = ::umask(0);
  const uint32_t code = WriteOwnerOnlyFile(path, "key");
  ::umask(old);
  ASSERT_EQ(code, 0u);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace platform
