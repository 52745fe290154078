// The Windows registry calls as the program uses them: exact bytes in and out, the size rules of
// RegQueryValueExA and the codes of RegDeleteKeyA. The tests work below a key of their own under
// HKCU\Software and remove it afterwards.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "util/errors.h"
#include "platform/registry.h"

namespace platform {
namespace {

using namespace std::string_literals;

class RegistryWin32 : public ::testing::Test {
 protected:
  RegistryWin32()
      : base_("Software\\KestrunRegistryTest" + std::to_string(std::random_device()())) {}
  ~RegistryWin32() override {
    RegRemoveKey(RegRoot::CurrentUser, base_ + "\\Parent\\Child");
    RegRemoveKey(RegRoot::CurrentUser, base_ + "\\Parent");
    RegRemoveKey(RegRoot::CurrentUser, base_);
  }

  const std::string base_;
};

TEST_F(RegistryWin32, StoresExactlyTheGivenBytesAndReadsThemBack) {
  RegKey key = kNoKey;
  ASSERT_EQ(RegCreate(RegRoot::CurrentUser, base_, kKeyWriteAccess, key), 0u);
  struct Row {
    const char* name;
    uint32_t type;
    std::string data;
  };
  const Row rows[] = {
      {"Text", kRegSz, "text\0"s},
      {"NoTerminator", kRegSz, "abc"},  // Windows would add a zero if the next byte were one
      {"Expand", kRegExpandSz, "%TEMP%\\x\0"s},
      {"Multi", kRegMultiSz, "one\0\0three\0\0"s},
      {"LongMulti", kRegMultiSz, std::string(300, 'a') + "\0\0"s + std::string(300, 'b') + "\0\0"s},
      {"Number", kRegDword, "\x0c\0\0\0"s},
      {"Bytes", kRegBinary, "\0\1\2\xff"s},
      {"", kRegSz, "default\0"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(RegSet(key, row.name, row.type, row.data), 0u);
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(RegQuery(key, row.name, type, data, 4096), 0u);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(data, row.data);
  }
  // More than the buffer holds is ERROR_MORE_DATA; missing values are ERROR_FILE_NOT_FOUND.
  uint32_t type = 0;
  std::string data;
  EXPECT_EQ(RegQuery(key, "LongMulti", type, data), util::kErrorMoreData);
  EXPECT_EQ(data, "");
  EXPECT_EQ(RegRemoveValue(key, ""), 0u);
  EXPECT_EQ(RegQuery(key, "", type, data), util::kErrorFileNotFound);
  EXPECT_EQ(RegQuery(key, "Missing", type, data), util::kErrorFileNotFound);
  EXPECT_EQ(RegFlush(key), 0u);
  RegClose(key);
}

TEST_F(RegistryWin32, CreatesParentsAndRefusesToDeleteAKeyWithSubkeys) {
  RegKey key = kNoKey;
  ASSERT_EQ(RegCreate(RegRoot::CurrentUser, base_ + "\\Parent\\Child", kKeyRead, key), 0u);
  RegClose(key);
  EXPECT_EQ(RegRemoveKey(RegRoot::CurrentUser, base_ + "\\Parent"), util::kErrorAccessDenied);
  EXPECT_EQ(RegRemoveKey(RegRoot::CurrentUser, base_ + "\\Parent\\Child"), 0u);
  key = 123;
  EXPECT_EQ(RegOpen(RegRoot::CurrentUser, base_ + "\\Parent\\Child", kKeyRead, key),
            util::kErrorFileNotFound);
  EXPECT_EQ(key, kNoKey);
  EXPECT_EQ(RegRemoveKey(RegRoot::CurrentUser, base_ + "\\Parent\\Child"),
            util::kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
