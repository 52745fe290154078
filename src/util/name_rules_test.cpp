// Which names Windows reads as something other than a file of that name.
#include "util/name_rules.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

// Each row pairs a name with the reason given for it, and the order of the checks shows: ".." ends
// in a dot, so it reads as dropped before any device check, and in "a.dat:ads" the colon decides
// before anything after it.
TEST(ForeignNameReason, DevicesStreamsTrailingDotsAndForbiddenCharacters) {
  struct Row {
    const char* name;
    const char* reason;  // "" for a name Windows takes as it is
  };
  const char* device = "it names a device";
  const char* stream = "it names a stream of another file";
  const char* dropped = "Windows drops its trailing dot or blank";
  const char* character = "it holds a character Windows does not allow in a file name";
  // Device rows turn on the part before the first dot, with its trailing blanks dropped. "x.con"
  // and "CONSOLE.txt" pass and "PRN .log" does not. "COM10" and "LPT" pass because exactly one
  // digit must follow COM or LPT, or one superscript in either encoding.
  const Row rows[] = {
      {"app.exe", ""},          {"read me.txt", ""},     {".hidden", ""},
      {"CONSOLE.txt", ""},      {"COM10", ""},           {"LPT", ""},
      {"nulx", ""},             {"x.con", ""},           {"a..b", ""},
      {"CON", device},          {"nul", device},         {"Aux.dat", device},
      {"COM1", device},         {"lpt1.txt", device},    {"COM0", device},
      {"PRN .log", device},     {"conout$", device},     {"COM\xB9", device},
      {"LPT\xC2\xB2.x", device}, {"x.", dropped},        {"x ", dropped},
      {".", dropped},           {"..", dropped},         {"a.dat:ads", stream},
      {"x.dll::$DATA", stream}, {"a*b", character},      {"a?", character},
      {"a|b", character},       {"a\"b", character},     {"tab\tname", character},
      {"a\\b", character},      {"a/b", character},      {"", "it is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ForeignNameReason(row.name), row.reason);
  }
}

// Only whole names match, so "kestrun.journal.txt" is not a state file.
TEST(IsOwnStateName, TheProgramsStateFilesInAnyCase) {
  for (const char* name : {"kestrun.journal", "KESTRUN.INSTALLED", "kestrun.fetched",
                           "Kestrun.Manifest", "kestrun.manifest.sig", "kestrun.keys"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsOwnStateName(name));
  }
  for (const char* name : {"kestrun.exe", "kestrun.lng", "kestrun.journal.txt", "update.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsOwnStateName(name));
  }
}

}  // namespace
}  // namespace kestrun
