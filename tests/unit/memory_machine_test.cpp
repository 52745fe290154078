// The machine in memory stands in for the real one in the action tests: for the failures those
// tests reach, it must answer with the real machine's codes. Each case runs on both.
#include "memory_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "machine/real_machine.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "temp_folder.h"
#include "util/errors.h"

namespace kestrun {
namespace {

using platform::RegRoot;

struct Case {
  const char* what;
  std::function<uint32_t(Machine&, const std::string& root)> call;
};

TEST(MemoryMachine, FailsFileCallsWithTheRealMachinesCodes) {
  // Both machines get the same layout: folder d holding file f with content "x", and folder e
  // holding an empty file keep, so e is not empty and every name under "none" is missing.
  testing::TempFolder temp;
  const std::string root = temp.Folder();
  const char sep = platform::kPathSeparator;
  temp.Write("d/f", "x");
  temp.Write("e/keep", "");
  RealMachine real;
  testing::MemoryMachine memory;
  // The memory machine is keyed by the full path, so the separator must match the one the real
  // file system uses.
  memory.PutFile(root + "d" + sep + "f", "x");
  memory.PutFile(root + "e" + sep + "keep", "");
  // Builds a path from a base that already ends with a separator, turning each '/' into the
  // platform's separator; with a backslash separator, at(root, "d/f") gives root followed by d\f.
  const auto at = [sep](const std::string& base, const std::string& relative) {
    std::string path = base;
    for (char c : relative) path += c == '/' ? sep : c;
    return path;
  };
  // Each case is built to fail: d/none, none and anything under it never exist, d is already a
  // folder, d/f is a file and e still holds keep.
  const Case cases[] = {
      {"attributes of a missing file",
       [&](Machine& m, const std::string& r) {
         uint32_t attributes = 0;
         return m.QueryAttributes(at(r, "d/none"), attributes);
       }},
      {"attributes in a missing folder",
       [&](Machine& m, const std::string& r) {
         uint32_t attributes = 0;
         return m.QueryAttributes(at(r, "none/f"), attributes);
       }},
      {"make a folder that exists", [&](Machine& m, auto& r) { return m.MakeFolder(at(r, "d")); }},
      {"make a folder over a file",
       [&](Machine& m, auto& r) { return m.MakeFolder(at(r, "d/f")); }},
      {"make a folder in a missing one",
       [&](Machine& m, auto& r) { return m.MakeFolder(at(r, "none/g")); }},
      {"remove a folder that is not empty",
       [&](Machine& m, auto& r) { return m.RemoveFolder(at(r, "e")); }},
      {"remove a missing folder",
       [&](Machine& m, auto& r) { return m.RemoveFolder(at(r, "none")); }},
      {"remove a missing file", [&](Machine& m, auto& r) { return m.RemoveFile(at(r, "d/none")); }},
      {"remove a file in a missing folder",
       [&](Machine& m, auto& r) { return m.RemoveFile(at(r, "none/f")); }},
      {"copy a missing file",
       [&](Machine& m, auto& r) { return m.CopyFileOver(at(r, "d/none"), at(r, "e/g")); }},
      {"copy into a missing folder",
       [&](Machine& m, auto& r) { return m.CopyFileOver(at(r, "d/f"), at(r, "none/g")); }},
      {"search that matches nothing",
       [&](Machine& m, auto& r) {
         std::vector<platform::FoundFile> found;
         return m.FindFiles(at(r, "d/*.none"), found);
       }},
      {"search in a missing folder",
       [&](Machine& m, auto& r) {
         std::vector<platform::FoundFile> found;
         return m.FindFiles(at(r, "none/*"), found);
       }},
  };
  // The real machine's code is the expected answer for that case, whatever its value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t expected = c.call(real, root);
    // A case that succeeds on the real machine would let a memory machine returning zero pass, so
    // the real code must be nonzero.
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(c.call(memory, root), expected);
  }
}

TEST(MemoryMachine, FailsRegistryCallsWithTheRealMachinesCodes) {
  std::random_device seed;
  // A random number below 1000000 under Software\KTMemory, so that separate runs most likely use
  // separate keys.
  const std::string base = "Software\\KTMemory\\" + std::to_string(seed() % 1000000);
  RealMachine real;
  testing::MemoryMachine memory;
  // The same setup runs on both machines: base with the subkey Sub, and a 300-byte binary value
  // Big on base.
  for (Machine* machine : {static_cast<Machine*>(&real), static_cast<Machine*>(&memory)}) {
    platform::RegKey key = platform::kNoKey;
    // Creating base\Sub must also leave base in place, because the RegOpen on base below must
    // succeed.
    ASSERT_EQ(
        machine->RegCreate(RegRoot::CurrentUser, base + "\\Sub", platform::kKeyWriteAccess, key),
        0u);
    machine->RegClose(key);
    ASSERT_EQ(machine->RegOpen(RegRoot::CurrentUser, base, platform::kKeyWriteAccess, key), 0u);
    ASSERT_EQ(machine->RegSet(key, "Big", platform::kRegBinary, std::string(300, 'b')), 0u);
    machine->RegFlush(key);
    machine->RegClose(key);
  }
  // Opens base for reading and returns the open's code if it fails; otherwise reads the named
  // value with a 260-byte limit and closes the key before returning the read's code.
  const auto query = [&](Machine& m, const std::string& name) {
    platform::RegKey key = platform::kNoKey;
    if (const uint32_t code = m.RegOpen(RegRoot::CurrentUser, base, platform::kKeyRead, key))
      return code;
    uint32_t type = 0;
    std::string data;
    size_t stored = 0;
    // The 260-byte limit is below Big's 300 bytes, which is what makes the "longer than the
    // buffer" case fail.
    const uint32_t code = m.RegQuery(key, name, type, data, 260, &stored);
    m.RegClose(key);
    return code;
  };
  // Deleting base must fail while Sub exists under it.
  const Case cases[] = {
      {"open a missing key",
       [&](Machine& m, auto&) {
         platform::RegKey key = platform::kNoKey;
         return m.RegOpen(RegRoot::CurrentUser, base + "\\None", platform::kKeyRead, key);
       }},
      {"delete a key with subkeys",
       [&](Machine& m, auto&) { return m.RegRemoveKey(RegRoot::CurrentUser, base); }},
      {"delete a missing key",
       [&](Machine& m, auto&) { return m.RegRemoveKey(RegRoot::CurrentUser, base + "\\None"); }},
      {"read a missing value", [&](Machine& m, auto&) { return query(m, "None"); }},
      {"read a value longer than the buffer", [&](Machine& m, auto&) { return query(m, "Big"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The registry calls ignore the root argument, so an empty string is passed.
    const uint32_t expected = c.call(real, "");
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(c.call(memory, ""), expected);
  }
  // Cleanup touches only the real registry and deletes children first: Sub, then base, then the
  // shared parent, because a key with subkeys refuses deletion.
  platform::RegRemoveKey(RegRoot::CurrentUser, base + "\\Sub");
  platform::RegRemoveKey(RegRoot::CurrentUser, base);
  platform::RegRemoveKey(RegRoot::CurrentUser, "Software\\KTMemory");
}

}  // namespace
}  // namespace kestrun
