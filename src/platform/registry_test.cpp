// The codes of the registry's key calls as both builds give them: opening, creating (name length
// and depth limits) and deleting keys. The tests work below keys of their own under HKCU and
// remove them afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "util/errors.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace platform {
namespace {

class RegistryKeys : public ::testing::Test {
 protected:
  RegistryKeys()
      : base_("Software\\KestrunKeyTest" + std::to_string(std::random_device()())),
        deep_("KestrunDeepTest" + std::to_string(std::random_device()())) {}
  ~RegistryKeys() override {
    // The deepest keys first: a key with subkeys cannot be deleted.
    for (int levels = kMaxLevels + 1; levels >= 1; --levels)
      RegRemoveKey(RegRoot::CurrentUser, Deep(levels));
    for (const std::string& subkey :
         {base_ + "\\Parent\\Child", base_ + "\\Parent", base_ + "\\Long\\" + std::string(255, 'n'),
          base_ + "\\Long", base_}) {
      RegRemoveKey(RegRoot::CurrentUser, subkey);
    }
  }

  // A key `levels` deep below HKEY_CURRENT_USER.
  std::string Deep(int levels) const {
    std::string path = deep_;
    for (int i = 1; i < levels; ++i) path += "\\d";
    return path;
  }

  // RegCreate, closing the key it opens.
  static uint32_t Create(RegRoot root, const std::string& subkey) {
    RegKey key = kNoKey;
    const uint32_t code = RegCreate(root, subkey, kKeyRead, key);
    RegClose(key);
    return code;
  }

  static constexpr int kMaxLevels = 512;
  const std::string base_;
  const std::string deep_;
};

TEST_F(RegistryKeys, OpenCreateAndRemoveGiveTheWindowsCodes) {
  constexpr RegRoot kUser = RegRoot::CurrentUser;
  ASSERT_EQ(Create(kUser, base_ + "\\Parent\\Child"), 0u);
  RegKey key = 123;
  struct Row {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t code;
    bool wineDiffers = false;  // Wine departs from Windows here (the row says how)
  };
  // The rows run in order.
  const Row rows[] = {
      {"open a missing key", [&] { return RegOpen(kUser, base_ + "\\Missing", kKeyRead, key); },
       util::kErrorFileNotFound},
      {"open with a leading backslash", [&] { return RegOpen(kUser, "\\" + base_, kKeyRead, key); },
       util::kErrorBadPathname},
      // Wine creates a key with an empty name inside the path.
      {"create with an empty name inside", [&] { return Create(kUser, base_ + "\\\\x"); },
       util::kErrorBadPathname, true},
      // Wine refuses these long paths with ERROR_MORE_DATA, whatever the length of each name.
      {"create a 255-character name",
       [&] { return Create(kUser, base_ + "\\Long\\" + std::string(255, 'n')); }, 0, true},
      {"create a 256-character name",
       [&] { return Create(kUser, base_ + "\\Long\\" + std::string(256, 'n')); },
       util::kErrorInvalidParameter, true},
      {"create 512 levels", [&] { return Create(kUser, Deep(kMaxLevels)); }, 0, true},
      {"create 513 levels", [&] { return Create(kUser, Deep(kMaxLevels + 1)); },
       util::kErrorInvalidParameter, true},
      {"remove a key with subkeys", [&] { return RegRemoveKey(kUser, base_ + "\\Parent"); },
       util::kErrorAccessDenied},
      {"remove a missing key", [&] { return RegRemoveKey(kUser, base_ + "\\Parent\\Nothing"); },
       util::kErrorFileNotFound},
      {"remove below a missing key",
       [&] { return RegRemoveKey(kUser, base_ + "\\Nothing\\Child"); }, util::kErrorFileNotFound},
      {"remove a leaf in another case",
       [&] { return RegRemoveKey(kUser, base_ + "\\PARENT\\child"); }, 0},
      {"remove the emptied parent", [&] { return RegRemoveKey(kUser, base_ + "\\Parent"); }, 0},
      {"open the removed key", [&] { return RegOpen(kUser, base_ + "\\Parent", kKeyRead, key); },
       util::kErrorFileNotFound},
  };
  const bool underWine = RunsUnderWine();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (underWine && row.wineDiffers) continue;
    key = 123;
    EXPECT_EQ(row.call(), row.code);
    // A failed open leaves no key behind; the other calls open none.
    if (std::string(row.what).rfind("open", 0) == 0) {
      EXPECT_EQ(key, kNoKey);
    }
  }
}

}  // namespace
}  // namespace platform
