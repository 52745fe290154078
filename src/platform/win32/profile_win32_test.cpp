// Ini items on Windows: the build's own reader and writer and the system's profile functions
// leave the same bytes in the file for the same writes.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace platform {
namespace {

using kestrun::testing::TempFolder;

// One call to WriteProfileValue: a missing value deletes the key, and a missing key with a missing
// value deletes the whole section, as the "a key deleted" and "a section deleted" rows use them.
struct Change {
  const char* section;
  std::optional<std::string> key, value;
};

// The file is read in binary mode, so the CR LF pairs of both files are compared byte for byte.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system's profile functions are given back to the Windows build when a test ends.
struct SystemOnly {
  SystemOnly() { UseSystemProfileFunctions(true); }
  ~SystemOnly() { UseSystemProfileFunctions(false); }
};

TEST(ProfileWin32, OwnWritesGiveTheBytesOfTheSystemsWrites) {
  struct Row {
    const char* name;
    std::optional<std::string> start;  // no file when missing
    std::vector<Change> changes;
  };
  // The second row writes section "s" into a file holding "[S]", so both writers must find a
  // section whatever its letter case.
  const Row rows[] = {
      {"a changed value", "[S]\r\na=1\r\nb=2\r\n", {{"S", "a", "9"}}},
      {"a key added to its section", "[S]\r\na=1\r\n[T]\r\nx=1\r\n", {{"s", "c", "3"}}},
      {"a section added after a last line without line end", "[S]\r\na=1", {{"T", "x", "1"}}},
      {"a key deleted", "[S]\r\na=1\r\nb=2\r\n", {{"S", "a", std::nullopt}}},
      {"a section deleted",
       "[S]\r\na=1\r\n[T]\r\nx=1\r\n[U]\r\ny=2\r\n",
       {{"T", std::nullopt, std::nullopt}}},
      {"a missing file made", std::nullopt, {{"S", "k", "v"}}},
      {"a series of changes",
       "[S]\r\na=1\r\nb=2\r\n[T]\r\nx=1\r\n",
       {{"S", "a", "2"},
        {"T", "y", "3"},
        {"S", "b", std::nullopt},
        {"N", "k", "v"},
        {"S", "a", "1"}}},
      {"a write that changes nothing", "[S]\r\na=1\r\n", {{"S", "a", "1"}}},
  };
  TempFolder temp;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // n is raised on this line, so the own and system files of a row share one number, and later
    // uses write n - 1.
    const std::string own = temp.Path("own" + std::to_string(n) + ".ini");
    const std::string system = temp.Path("system" + std::to_string(n++) + ".ini");
    if (row.start) {
      temp.Write("own" + std::to_string(n - 1) + ".ini", *row.start);
      temp.Write("system" + std::to_string(n - 1) + ".ini", *row.start);
    }
    // The own file is written between BeginProfileWrites and EndProfileWrites. Its bytes are
    // compared only after EndProfileWrites returned 0.
    BeginProfileWrites(own);
    for (const Change& change : row.changes) {
      ASSERT_EQ(WriteProfileValue(own, change.section, change.key, change.value), 0u);
    }
    ASSERT_EQ(EndProfileWrites(own), 0u);
    {
      // While this object lives, every write goes to the system's functions. Its destructor
      // restores the flag even when an ASSERT_EQ leaves the test early.
      const SystemOnly only;
      for (const Change& change : row.changes) {
        ASSERT_EQ(WriteProfileValue(system, change.section, change.key, change.value), 0u);
      }
    }
    EXPECT_EQ(Contents(own), Contents(system));
  }
}

}  // namespace
}  // namespace platform
