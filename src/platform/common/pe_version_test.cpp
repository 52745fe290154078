// Reading the file version from PE bytes: a small image built here in both formats, the same
// image damaged in the ways a broken or hostile file would be, and the delivered test program.
#include "pe_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/files.h"

namespace platform {
namespace {

void PutWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutDword(std::string& bytes, size_t at, uint32_t value) {
  PutWord(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// Where the parts of the built image lie (file offsets).
constexpr size_t kPeHeader = 0x40;
constexpr size_t kOptional = kPeHeader + 24;
constexpr uint32_t kRsrcRva = 0x3000;
constexpr size_t kRsrc = 0x400;  // the resource section in the file
constexpr size_t kTypeDir = kRsrc;
constexpr size_t kNameDir = kRsrc + 0x28;
constexpr size_t kLanguageDir = kRsrc + 0x40;
constexpr size_t kDataEntry = kRsrc + 0x58;
constexpr size_t kVersionBlock = kRsrc + 0x68;
constexpr size_t kFixedInfo = kVersionBlock + 40;
constexpr size_t kBlockEnd = kVersionBlock + 92;

// A PE image with two sections, a resource table holding an icon, the version resource and a
// manifest, and the version 1.2.3.4 (product version 9.9.9.9, which must not be read).
std::string BuildImage(bool pe32Plus) {
  std::string b(0x600, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  PutDword(b, 0x3C, kPeHeader);
  b.replace(kPeHeader, 4, std::string("PE\0\0", 4));
  PutWord(b, kPeHeader + 4, pe32Plus ? 0x8664 : 0x14C);
  PutWord(b, kPeHeader + 6, 2);
  const uint16_t optionalSize = pe32Plus ? 240 : 224;
  PutWord(b, kPeHeader + 20, optionalSize);
  PutWord(b, kOptional, pe32Plus ? 0x20B : 0x10B);
  const size_t directories = kOptional + (pe32Plus ? 112 : 96);
  PutDword(b, directories - 4, 16);
  PutDword(b, directories + 2 * 8, kRsrcRva);
  PutDword(b, directories + 2 * 8 + 4, 0x100);

  const size_t sections = kOptional + optionalSize;
  b.replace(sections, 5, ".text");
  PutDword(b, sections + 8, 0x100);
  PutDword(b, sections + 12, 0x1000);
  PutDword(b, sections + 16, 0x200);
  PutDword(b, sections + 20, 0x200);
  b.replace(sections + 40, 5, ".rsrc");
  PutDword(b, sections + 40 + 8, 0x100);
  PutDword(b, sections + 40 + 12, kRsrcRva);
  PutDword(b, sections + 40 + 16, 0x200);
  PutDword(b, sections + 40 + 20, kRsrc);

  // Types 3, 16 and 24, in ascending order; only 16 leads on.
  PutWord(b, kTypeDir + 14, 3);
  const uint32_t types[] = {3, 16, 24};
  for (size_t i = 0; i < 3; ++i) {
    PutDword(b, kTypeDir + 16 + i * 8, types[i]);
    PutDword(b, kTypeDir + 20 + i * 8, 0x80000000 | (kNameDir - kRsrc));
  }
  PutWord(b, kNameDir + 14, 1);
  PutDword(b, kNameDir + 16, 1);
  PutDword(b, kNameDir + 20, 0x80000000 | (kLanguageDir - kRsrc));
  PutWord(b, kLanguageDir + 14, 1);
  PutDword(b, kLanguageDir + 16, 0x409);
  PutDword(b, kLanguageDir + 20, kDataEntry - kRsrc);
  PutDword(b, kDataEntry, static_cast<uint32_t>(kRsrcRva + (kVersionBlock - kRsrc)));
  PutDword(b, kDataEntry + 4, 92);

  PutWord(b, kVersionBlock, 92);
  PutWord(b, kVersionBlock + 2, 52);
  const std::string key = "VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i)
    PutWord(b, kVersionBlock + 6 + 2 * i, static_cast<uint8_t>(key[i]));
  PutDword(b, kFixedInfo, 0xFEEF04BD);
  PutDword(b, kFixedInfo + 4, 0x00010000);
  PutDword(b, kFixedInfo + 8, 0x00010002);
  PutDword(b, kFixedInfo + 12, 0x00030004);
  PutDword(b, kFixedInfo + 16, 0x00090009);
  PutDword(b, kFixedInfo + 20, 0x00090009);
  return b;
}

std::string Version(const std::string& bytes) {
  uint16_t parts[4] = {};
  if (!ReadPeFileVersion(bytes, parts)) return "none";
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PeVersion, ReadsFileVersionOfBothFormats) {
  EXPECT_EQ(Version(BuildImage(false)), "1.2.3.4");
  EXPECT_EQ(Version(BuildImage(true)), "1.2.3.4");
}

TEST(PeVersion, ReadsOnlyTheBytesThatExist) {
  // Cut anywhere before the end of the version block: no version, and no read outside the bytes.
  const std::string image = BuildImage(true);
  for (size_t size = 0; size < kBlockEnd; ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Version(image.substr(0, size)), "none");
  }
  // What follows the version resource is not needed.
  EXPECT_EQ(Version(image.substr(0, kBlockEnd)), "1.2.3.4");
}

TEST(PeVersion, RejectsDamagedImages) {
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
    bool dword;
  };
  const size_t directories = kOptional + 112;
  const size_t sections = kOptional + 240;
  const Damage damages[] = {
      {"not MZ", 0, 'X', false},
      {"e_lfanew past the end", 0x3C, 0xFFFFFFF0, true},
      {"e_lfanew into the DOS header", 0x3C, 0x04, true},
      {"unknown optional header magic", kOptional, 0x10C, false},
      {"optional header too short", kPeHeader + 20, 100, false},
      {"two data directories only", directories - 4, 2, true},
      {"no resource table", directories + 16, 0, true},
      {"resource table outside every section", directories + 16, 0x90000, true},
      {"sections past the end", kPeHeader + 6, 0xFFFF, false},
      {"resource section raw data past the end", sections + 40 + 20, 0xFFFFFF00, true},
      {"no version type", kTypeDir + 16 + 8, 17, true},
      {"type entry is not a directory", kTypeDir + 20 + 8, kNameDir - kRsrc, true},
      {"type entry points back to the root", kTypeDir + 20 + 8, 0x80000000, true},
      {"name entry points to itself", kNameDir + 20, 0x80000000 | (kNameDir - kRsrc), true},
      {"name entry far outside", kNameDir + 20, 0xFFFFFFFF, true},
      {"language entry is a directory", kLanguageDir + 20, 0x80000000 | (kLanguageDir - kRsrc),
       true},
      {"no version name 1", kNameDir + 16, 2, true},
      {"counts past the section", kTypeDir + 12, 0xFFFF, false},
      {"data RVA outside", kDataEntry, 0x7FFFFFF0, true},
      {"data RVA is a file offset", kDataEntry, static_cast<uint32_t>(kVersionBlock), true},
      {"data RVA past the raw data", kDataEntry, kRsrcRva + 0x1F0, true},
      {"block shorter than its fixed part", kVersionBlock, 60, false},
      {"no fixed part", kVersionBlock + 2, 0, false},
      {"wrong signature", kFixedInfo, 0xFEEF04BC, true},
      {"data size too small", kDataEntry + 4, 4, true},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string image = BuildImage(true);
    if (d.dword) {
      PutDword(image, d.at, d.value);
    } else {
      PutWord(image, d.at, static_cast<uint16_t>(d.value));
    }
    EXPECT_EQ(Version(image), "none");
  }
  // A key without its end runs into the fixed part and past the block.
  std::string image = BuildImage(false);
  for (size_t at = kVersionBlock + 6; at < kBlockEnd; at += 2) PutWord(image, at, 'A');
  EXPECT_EQ(Version(image), "none");
}

TEST(PeVersion, IgnoresFilesOfOtherKinds) {
  EXPECT_EQ(Version(""), "none");
  EXPECT_EQ(Version("MZ"), "none");
  EXPECT_EQ(Version(std::string(4096, '\xFF')), "none");
  // The test program of a Linux build is no PE file.
  const std::string own = ReadAll(KESTRUN_TEST_EXE);
  if (own.compare(0, 2, "MZ") != 0) {
    EXPECT_EQ(Version(own), "none");
  }
}

#ifdef KESTRUN_WINDOWS_TEST_EXE
TEST(PeVersion, ReadsTheDeliveredTestProgram) {
  // The Windows build's test program carries the project's version. The build names it: its own
  // on the Windows build, the one a Linux build was configured with otherwise.
  const std::string path = KESTRUN_WINDOWS_TEST_EXE;
  ASSERT_EQ(ReadAll(path).compare(0, 2, "MZ"), 0) << path;
  const std::string version = KESTRUN_VERSION ".0";
  EXPECT_EQ(Version(ReadAll(path)), version);
  uint16_t parts[4] = {};
  ASSERT_TRUE(ReadFileVersion(path, parts));
  EXPECT_EQ(std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                std::to_string(parts[2]) + "." + std::to_string(parts[3]),
            version);
}
#endif

}  // namespace
}  // namespace platform
