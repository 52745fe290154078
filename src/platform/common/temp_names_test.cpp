// The temporary file names of copies and saves: only this program's own names, with the id of
// the process that wrote them, are taken for left-overs.
#include "platform/temp_names.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/paths.h"
#include "platform/system.h"

namespace platform {
namespace {

TEST(TempNames, OwnerIsReadFromThisProgramsNamesOnly) {
  const struct {
    const char* name;
    uint32_t owner;
  } cases[] = {
      {".kestrun-123-aB3xY9", 123},           // a copy
      {".update.ini.kestrun-45-000000", 45},  // a save of update.ini
      {".registry.reg.kestrun-4194304-zzzzzz", 4194304},
      {"kestrun-123-aB3xY9", 0},  // no leading dot: not ours
      {"notes.kestrun-123-aB3xY9", 0},
      {".kestrun-aB3xY9", 0},  // the names of older versions carry no process id
      {".kestrun--aB3xY9", 0},
      {".kestrun-0-aB3xY9", 0},
      {".kestrun-12-aB3xY", 0},  // five characters after the id
      {".kestrun-12-aB3xY_", 0},
      {".kestrun-12-aB3xY9.tmp", 0},
      {".kestrun-99999999999-aB3xY9", 0},  // more than a process id can be
      {".x.kestrun-12-aB3xY9", 12},
      {"..kestrun-12-aB3xY9", 0},  // a saved file's name cannot be empty
      {".kestrun-7-abcdef.kestrun-8-abcdef", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TemporaryOwner(c.name), c.owner);
  }
  EXPECT_EQ(TemporaryOwner(TemporaryMark(77) + "a1b2c3"), 77u);
  EXPECT_EQ(TemporaryOwner(".settings.ini" + TemporaryMark(4000000000u) + "a1b2c3"), 4000000000u);
}

TEST(TempNames, AKeptAsideFileIsThisProcesssNameInItsOwnFolder) {
  // Its owner is read back, so the sweep of left-overs knows it; each serial gives its own name.
  std::set<std::string> seen;
  for (uint32_t serial : {0u, 1u, 35u, 36u, 36u * 36u * 36u * 36u * 36u * 36u - 1}) {
    SCOPED_TRACE(serial);
    const std::string kept = KeptAsideName("folder/sub/app.dll", serial);
    EXPECT_EQ(FolderPart(kept), FolderPart("folder/sub/app.dll"));
    EXPECT_EQ(TemporaryOwner(FileNamePart(kept)), CurrentProcessId());
    EXPECT_TRUE(seen.insert(kept).second);
  }
}

}  // namespace
}  // namespace platform
