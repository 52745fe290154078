// The private-profile layer on both builds: values, key lists and sections as the program reads
// them, and what a write leaves for the next read. (Formatting details of the file are Windows'
// and differ under Wine; the Linux rules are tested beside the Linux backend.)
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;
using namespace std::string_literals;

TEST(Profile, ReadsValuesKeyListsAndSections) {
  TempFolder temp;
  const std::string file = temp.Write("read.ini",
                                      "[Main]\r\nname1=  val1  \r\nname2=\"quoted\"\r\n"
                                      "[Other]\r\nx=1\r\n");
  EXPECT_EQ(ReadProfileString(file, "main", "NAME1"s), "val1");
  EXPECT_EQ(ReadProfileString(file, "Main", "name2"s), "quoted");
  EXPECT_EQ(ReadProfileString(file, "Main", "missing"s), "");
  EXPECT_EQ(ReadProfileString(temp.Path("missing.ini"), "Main", "name1"s), "");
  EXPECT_EQ(ReadProfileString(file, "Main", std::nullopt), "name1\0name2\0"s);
  EXPECT_EQ(ReadProfileSection(file, "Other"), "x=1\0"s);
  EXPECT_EQ(ReadProfileSection(file, "Missing"), "");
}

TEST(Profile, CutsAValueTo259AndAKeyListToItsBufferWithEveryNameTerminated) {
  TempFolder temp;
  std::string text = "[S]\r\nlong=" + std::string(300, 'v') + "\r\n";
  for (int i = 0; i < 30; ++i) text += "key" + std::to_string(1000000 + i) + "=x\r\n";
  const std::string file = temp.Write("cut.ini", text);
  EXPECT_EQ(ReadProfileString(file, "S", "long"s), std::string(259, 'v'));
  const std::string list = ReadProfileString(file, "S", std::nullopt);
  EXPECT_EQ(list.substr(0, 5), "long"s + '\0');
  EXPECT_LE(list.size(), 259u);
  EXPECT_EQ(list.back(), '\0');
}

TEST(Profile, WritesAreReadBackAndDeletionsTakeKeysAndSections) {
  TempFolder temp;
  const std::string file = temp.Path("write.ini");
  ASSERT_EQ(WriteProfileValue(file, "App", "key"s, "string"s), 0u);
  ASSERT_EQ(WriteProfileValue(file, "App", "other"s, "2"s), 0u);
  ASSERT_EQ(WriteProfileValue(file, "Second", "k"s, "v"s), 0u);
  EXPECT_EQ(ReadProfileString(file, "App", "key"s), "string");
  ASSERT_EQ(WriteProfileValue(file, "app", "KEY"s, "changed"s), 0u);
  EXPECT_EQ(ReadProfileString(file, "App", "key"s), "changed");
  ASSERT_EQ(WriteProfileValue(file, "App", "key"s, std::nullopt), 0u);
  EXPECT_EQ(ReadProfileString(file, "App", std::nullopt), "other\0"s);
  ASSERT_EQ(WriteProfileValue(file, "App", std::nullopt, std::nullopt), 0u);
  EXPECT_EQ(ReadProfileString(file, "App", "other"s), "");
  EXPECT_EQ(ReadProfileString(file, "Second", "k"s), "v");
  // A missing folder is not created.
  EXPECT_EQ(WriteProfileValue(temp.Path("missing\\x.ini"), "S", "k"s, "v"s),
            util::kErrorPathNotFound);
}

}  // namespace
}  // namespace platform
