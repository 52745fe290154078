// The plan side of the machine where a file comes in from a source: it refuses what the run
// would refuse, and fetches a file from a web server only when the plan reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/plan_machine.h"
#include "machine/real_machine.h"
#include "platform/hash.h"
#include "temp_folder.h"
#include "util/errors.h"

namespace kestrun {
namespace {

platform::Sha256Digest HashOf(const std::string& text) {
  return platform::HashBytes(text.data(), text.size());
}

TEST(PlanMachine, RefusesACopyOfOtherBytesThanPublished) {
  testing::TempFolder folder;
  const std::string source = folder.Write("source/inc.ini", "[Insert]\r\nDir1=PWND\r\n");
  std::filesystem::create_directories(folder.Path("app"));
  const std::string target = folder.Path("app/inc.ini");
  RealMachine disk;
  PlanMachine plan(disk);
  const platform::Sha256Digest published = HashOf("[Insert]\r\nDir1=made\r\n");
  // The run would refuse these bytes before the rename: so does the plan, planning nothing.
  EXPECT_EQ(plan.CopyFileOver(source, target, &published), util::kErrorReleaseMismatch);
  EXPECT_TRUE(plan.Changes().empty());
  EXPECT_FALSE(plan.FindFile(target).has_value());
  // The published bytes are planned, and later reads see them.
  const platform::Sha256Digest actual = HashOf("[Insert]\r\nDir1=PWND\r\n");
  EXPECT_EQ(plan.CopyFileOver(source, target, &actual), 0u);
  EXPECT_EQ(plan.Changes(), std::vector<std::string>{"copy " + target});
  EXPECT_EQ(plan.ReadProfileString(target, "Insert", "Dir1"), "PWND");
}

TEST(PlanMachine, FetchesAReceivedFileOnlyWhenItIsRead) {
  testing::TempFolder folder;
  const std::string local = folder.Write("fetched/a.ini", "[S]\r\nk=v\r\n");
  std::filesystem::create_directories(folder.Path("app"));
  const std::string target = folder.Path("app/a.ini");
  RealMachine disk;
  PlanMachine plan(disk);
  int fetches = 0;
  IncomingFile file;
  file.Origin = "http://server/rel/a.ini";
  file.Entry.name = "a.ini";
  file.Entry.size = 11;
  file.Entry.attributes = platform::kAttrArchive;
  file.Transfer = [](const std::string&, const platform::Sha256Digest*) {
    ADD_FAILURE() << "a plan transfers nothing";
    return uint32_t{0};
  };
  file.ReadableCopy = [&] {
    ++fetches;
    return local;
  };
  EXPECT_EQ(plan.Receive(file, target), 0u);
  EXPECT_EQ(plan.Changes(), std::vector<std::string>{"copy " + target});
  ASSERT_TRUE(plan.FindFile(target).has_value());
  EXPECT_EQ(plan.FindFile(target)->size, 11u);
  EXPECT_EQ(fetches, 0);
  // Read twice, fetched once.
  EXPECT_EQ(plan.ReadProfileString(target, "S", "k"), "v");
  EXPECT_EQ(plan.ContentPath(target), local);
  EXPECT_EQ(fetches, 1);
}

}  // namespace
}  // namespace kestrun
