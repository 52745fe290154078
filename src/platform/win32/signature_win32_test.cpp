// The Windows key file: its DACL, protected from inheritance, names the current user alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/signature.h"
#include "platform/system.h"
#include "temp_folder.h"

namespace platform {
namespace {

TEST(SignatureWin32, TheKeyFileGrantsTheCurrentUserAndNoOneElse) {
  // Wine keeps no DACL of a file: it shows one derived from the Unix mode, group entry included.
  if (RunsUnderWine()) GTEST_SKIP() << "Wine derives a file's DACL from its Unix mode";
  kestrun::testing::TempFolder temp;
  const std::string path = temp.Path("admin.key");
  ASSERT_EQ(WriteOwnerOnlyFile(path, "key"), 0u);
  DWORD size = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> descriptor(size);
  ASSERT_TRUE(
      GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(acl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD userSize = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &userSize);
  std::vector<unsigned char> user(userSize);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), userSize, &userSize));
  CloseHandle(token);
  const PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // The DACL inherits nothing from the folder, and every entry that allows access names the
  // user this process runs as.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.data(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  int allowed = 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || entry->Mask == 0) continue;
    EXPECT_TRUE(EqualSid(self, &entry->SidStart)) << "entry " << i << " allows another account";
    ++allowed;
  }
  EXPECT_GE(allowed, 1);
}

}  // namespace
}  // namespace platform
