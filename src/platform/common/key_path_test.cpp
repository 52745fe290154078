// Splitting registry key paths into root and subkey.
#include "platform/key_path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Runs ParseKeyPath over a table of paths, each row giving the expected root, subkey and
// recognition: full and brief names, lower case, no root, no backslash, doubled or leading
// backslashes, and short input.
TEST(ParseKeyPath, SplitsAtTheFirstBackslashOnExactRootNames) {
  struct Row {
    const char* path;
    RegRoot root;
    const char* subkey;
    bool recognized;
  };
  // Unrecognized rows expect RegRoot::CurrentUser, the root ParseKeyPath leaves untouched.
  // "HKLM\\" yields an empty subkey. A doubled backslash leaves its second one at the start of the
  // subkey.
  const Row rows[] = {
      {"HKLM\\Software\\Vendor", RegRoot::LocalMachine, "Software\\Vendor", true},
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor", RegRoot::LocalMachine, "Software\\Vendor", true},
      {"HKUS\\.DEFAULT\\Control Panel", RegRoot::Users, ".DEFAULT\\Control Panel", true},
      {"HKU\\.DEFAULT", RegRoot::CurrentUser, "HKU\\.DEFAULT", false},
      {"hklm\\Software", RegRoot::CurrentUser, "hklm\\Software", false},
      {"Software\\Vendor", RegRoot::CurrentUser, "Software\\Vendor", false},
      {"HKLM", RegRoot::CurrentUser, "HKLM", false},
      {"HKLM\\", RegRoot::LocalMachine, "", true},
      {"HKLM\\\\Software", RegRoot::LocalMachine, "\\Software", true},
      {"\\HKLM\\Software", RegRoot::CurrentUser, "\\HKLM\\Software", false},
      {"", RegRoot::CurrentUser, "", false},
      {"H", RegRoot::CurrentUser, "H", false},
      {"HKCR\\.txt", RegRoot::ClassesRoot, ".txt", true},
      {"HKDD\\x", RegRoot::DynData, "x", true},
      {"HKEY_CURRENT_CONFIG\\System", RegRoot::CurrentConfig, "System", true},
  };
  for (const Row& row : rows) {
    // Puts the row's path into the message of any failing expectation below.
    SCOPED_TRACE(row.path);
    const KeyPath parsed = ParseKeyPath(row.path);
    EXPECT_EQ(parsed.Root, row.root);
    EXPECT_EQ(parsed.Subkey, row.subkey);
    EXPECT_EQ(parsed.Recognized, row.recognized);
  }
}

}  // namespace
}  // namespace platform
