// The plan side of the machine where a file comes in from a web server: fetched only when the
// plan reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/plan_machine.h"
#include "machine/real_machine.h"
#include "temp_folder.h"

namespace kestrun {
namespace {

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
