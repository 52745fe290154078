// The Linux key file: readable and writable by its owner only from the moment it exists.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base64.h"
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
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// libcrypto refuses a point off the curve when it reads the key. (BCrypt on Windows refuses it
// on import too; Wine 8's BCrypt takes it, so the case is held here only.)
TEST(SignaturePosix, APointOffTheCurveIsNoPublicKey) {
  std::string point;
  ASSERT_TRUE(Base64Decode(
      "BFXbHTZ4iQKb2IeLtCXkc1WOwznvihPu/6gUUCyvq5z3FgUK4qUbLgW+5ZuInzx8PI9tcxNxcm6jLP8a4JtswwE=",
      point));
  ASSERT_TRUE(IsPublicKey(point));
  point[64] ^= 1;
  EXPECT_FALSE(IsPublicKey(point));
}

}  // namespace
}  // namespace platform
