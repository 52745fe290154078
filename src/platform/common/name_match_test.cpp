// The search order of names: the number taken from the first eight letters orders names as the
// full comparison does wherever it tells them apart.
#include "name_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(NameMatch, TheSearchOrderKeyAgreesWithTheFullOrder) {
  // Dots first; case folded, "_" after the letters as in upper case; a name before the longer
  // names it begins; names equal in their first eight letters; bytes above 127.
  std::vector<std::string> names = {"b",         "..",       "A",       "a",
                                    "ab",        "_x",       ".",       "ABCDEFGH0",
                                    "abcdefgh1", "abcdefgh", "abcdefg", "\xC3\xA9t\xC3\xA9",
                                    "Z",         "0",        "a b",     "a.txt",
                                    "A.TXT",     "z\xFF",    "z~"};
  std::vector<std::string> byKey = names;
  std::sort(byKey.begin(), byKey.end(), [](const std::string& a, const std::string& b) {
    const uint64_t x = SearchOrderKey(a), y = SearchOrderKey(b);
    return x != y ? x < y : NameBefore(a, b);
  });
  std::vector<std::string> full = names;
  std::sort(full.begin(), full.end(),
            [](const std::string& a, const std::string& b) { return NameBefore(a, b); });
  EXPECT_EQ(byKey, full);
}

}  // namespace
}  // namespace platform
