// The out-of-date decision: version texts, measurements of real files, and the decision table
// of sizes, versions and times under the flag words.
#include "actions/file_compare.h"

#include <gtest/gtest.h>

#include <cmath>

#include "actions/file_test_support.h"
#include "util/errors.h"

namespace kestrun {
namespace {

using testing::FileTreeTest;
namespace fs = std::filesystem;

// A minimal 32-bit PE file whose only section holds a version resource with the given file
// version: what the version reader of both builds must understand.
std::string PeWithVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::string file(0x400, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  file[0] = 'M';
  file[1] = 'Z';
  put32(0x3C, 0x40);
  file.replace(0x40, 4, std::string("PE\0\0", 4));
  put16(0x44, 0x14C);  // i386
  put16(0x46, 1);      // one section
  put16(0x54, 0xE0);   // size of the optional header
  put16(0x56, 0x0102);
  const size_t opt = 0x58;
  put16(opt + 0, 0x10B);
  put32(opt + 8, 0x200);
  put32(opt + 20, 0x1000);
  put32(opt + 24, 0x1000);
  put32(opt + 28, 0x400000);
  put32(opt + 32, 0x1000);  // section alignment
  put32(opt + 36, 0x200);   // file alignment
  put16(opt + 40, 4);
  put16(opt + 48, 4);
  put32(opt + 56, 0x2000);  // size of image
  put32(opt + 60, 0x200);   // size of headers
  put16(opt + 68, 2);
  put32(opt + 72, 0x100000);
  put32(opt + 76, 0x1000);
  put32(opt + 80, 0x100000);
  put32(opt + 84, 0x1000);
  put32(opt + 92, 16);
  const uint32_t rsrcSize = 0x58 + 92;
  put32(opt + 96 + 2 * 8, 0x1000);  // resource directory
  put32(opt + 96 + 2 * 8 + 4, rsrcSize);
  const size_t section = opt + 0xE0;
  file.replace(section, 5, ".rsrc");
  put32(section + 8, rsrcSize);
  put32(section + 12, 0x1000);
  put32(section + 16, 0x200);
  put32(section + 20, 0x200);
  put32(section + 36, 0x40000040);
  // Resource tree: type 16, name 1, language 0x409, then the data entry and the data.
  const size_t r = 0x200;
  put16(r + 14, 1);
  put32(r + 16, 16);
  put32(r + 20, 0x80000018);
  put16(r + 0x18 + 14, 1);
  put32(r + 0x18 + 16, 1);
  put32(r + 0x18 + 20, 0x80000030);
  put16(r + 0x30 + 14, 1);
  put32(r + 0x30 + 16, 0x409);
  put32(r + 0x30 + 20, 0x48);
  put32(r + 0x48, 0x1000 + 0x58);
  put32(r + 0x48 + 4, 92);
  const size_t v = r + 0x58;
  put16(v, 92);
  put16(v + 2, 52);
  const std::string key = "VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) put16(v + 6 + 2 * i, static_cast<uint8_t>(key[i]));
  const size_t fixed = v + 40;
  put32(fixed, 0xFEEF04BD);
  put32(fixed + 4, 0x00010000);
  put32(fixed + 8, (uint32_t{a} << 16) | b);
  put32(fixed + 12, (uint32_t{c} << 16) | d);
  put32(fixed + 16, (uint32_t{a} << 16) | b);
  put32(fixed + 20, (uint32_t{c} << 16) | d);
  put32(fixed + 24, 0x3F);
  put32(fixed + 32, 4);
  put32(fixed + 36, 1);
  return file;
}

TEST(FileCompare, ParsesVersionTexts) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t high, low;
  };
  const Row rows[] = {
      {"", true, 0, 0},
      {"1", true, 65536, 0},
      {"2.0.1.15", true, 2 * 65536, 65536 + 15},
      {"40000.0.0.0", true, 40000u * 65536u, 0},
      {"1.2.3.4.", true, 65538, 196612},  // a trailing dot adds no word
      {"1.2.3.4.5", false, 0, 0},         // five words
      {"1..2", false, 0, 0},              // an empty field is not a number
      {".1", false, 0, 0},
      {"1.a", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    uint32_t high = 99, low = 99;
    EXPECT_EQ(ParseVersion(row.text, high, low), row.ok);
    EXPECT_EQ(high, row.high);
    EXPECT_EQ(low, row.low);
  }
}

TEST(FileCompare, ComparesVersionsHighPartFirstAsUnsigned) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  const Row rows[] = {
      {"40000.0.0.0", "1.0.0.0", 1}, {"1.0.0.0", "2.0.0.0", -1}, {"1.0", "1.0.0.0", 0},
      {"1.0.0.1", "1.0.0.0", 1},     {"1.9.9.9", "2.0.0.0", -1}, {"", "", 0},
      {"bad", "0.0.0.0", 0},         {"bad", "0.0.0.1", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    const int result = CompareVersions(row.a, row.b);
    EXPECT_EQ((result > 0) - (result < 0), row.sign);
  }
}

TEST(FileCompare, FlagWordsAreCaseSensitiveSubstrings) {
  EXPECT_TRUE(HasFlag("a,check_version;b", kFlagCheckVersion));
  EXPECT_TRUE(HasFlag("xxkeep_newestyy", kFlagKeepNewest));
  EXPECT_FALSE(HasFlag("Check_Version", kFlagCheckVersion));
  EXPECT_FALSE(HasFlag("", kFlagCheckVersion));
}

class FileMeasure : public FileTreeTest {};

TEST_F(FileMeasure, SizeTimeAndVersionOfFilesFoldersAndMissingNames) {
  MakeFile("app/a.bin", std::string(1234, 'x'), 0);
  fs::create_directories(root_ / "app" / "folder");
  std::ofstream(root_ / "app/v.exe", std::ios::binary) << PeWithVersion(2, 0, 1, 15);

  EXPECT_EQ(FileSizeOf(Path("app/a.bin")), 1234);
  EXPECT_EQ(FileSizeOf(Path("app/folder")), -1);
  EXPECT_EQ(FileSizeOf(Path("app/missing.bin")), -1);
  EXPECT_FALSE(FileWriteTime(Path("app/folder")).has_value());
  EXPECT_FALSE(FileWriteTime(Path("app/missing.bin")).has_value());

  // The last-write time is local time in days since 1899-12-30: 2023-06-15 10:00 UTC is day
  // 45092 and 10/24, moved by the local bias (whole quarter hours, at most 14 hours).
  const auto time = FileWriteTime(Path("app/a.bin"));
  ASSERT_TRUE(time.has_value());
  const double biasMinutes = (*time - (45092.0 + 10.0 / 24.0)) * 1440.0;
  EXPECT_NEAR(biasMinutes, 15.0 * std::round(biasMinutes / 15.0), 1e-6);
  EXPECT_LE(std::abs(biasMinutes), 14 * 60.0);
  // The source's DOS date-time of an even second is the same moment.
  EXPECT_NEAR(SourceDateTime(*platform::FindFileEntry(Path("app/a.bin"))), *time, 1e-9);

  EXPECT_EQ(FileVersionText(Path("app/v.exe")), "2.0.1.15");
  EXPECT_EQ(FileVersionText(Path("app/a.bin")), "");
  EXPECT_EQ(FileVersionText(Path("app/missing.bin")), "");
}

TEST_F(FileMeasure, SourceTimeHasTwoSecondResolution) {
  MakeFile("app/odd.bin", "x");
  SetTime("app/odd.bin", std::chrono::milliseconds(1000));
  const auto entry = platform::FindFileEntry(Path("app/odd.bin"));
  ASSERT_TRUE(entry.has_value());
  // 10:00:01 is 10:00:00 as a DOS time, and 10:00:01 as the file's own time.
  EXPECT_NEAR((*FileWriteTime(Path("app/odd.bin")) - SourceDateTime(*entry)) * 86400000.0, 1000.0,
              0.01);
}

class NeedsUpdateTest : public FileTreeTest {
 protected:
  // Writes the source "f.bin" and, unless `targetSeconds` says none, the installed copy.
  void Prepare(const std::string& source, int sourceSeconds, const std::string* target,
               int targetSeconds) {
    MakeFile("source/f.bin", source, sourceSeconds);
    fs::remove(root_ / "app/f.bin");
    if (target != nullptr) MakeFile("app/f.bin", *target, targetSeconds);
    // Each case is a run of its own: a run holds the installed folder as it first listed it.
    ctx.Disk = std::make_unique<RealMachine>();
  }
  bool Decide(const std::string& flags) {
    const auto source = platform::FindFileEntry(Path("source/f.bin"));
    EXPECT_TRUE(source.has_value());
    return NeedsUpdate(ctx, *source, Path("app/f.bin"), flags);
  }
};

TEST_F(NeedsUpdateTest, IdenticalFilesNeverNeedAnUpdate) {
  const std::string content(100, 'a');
  Prepare(content, 0, &content, 0);
  for (const char* flags :
       {"", "check_version", "keep_newest", "check_version,keep_newest", "not_check_size",
        "not_check_datetime", "not_check_size not_check_datetime check_version"}) {
    SCOPED_TRACE(flags);
    EXPECT_FALSE(Decide(flags));
  }
}

TEST_F(NeedsUpdateTest, DecisionTable) {
  struct Row {
    const char* what;
    std::string source;
    std::string target;  // "-" for no installed file
    int targetSeconds;   // the installed file's time relative to the source's
    const char* flags;
    bool update;
  };
  const std::string v1 = PeWithVersion(1, 0, 0, 0), v2 = PeWithVersion(2, 0, 0, 0);
  const std::string a100(100, 'a'), b100(100, 'b'), a200(200, 'a');
  const Row rows[] = {
      {"missing target", a100, "-", 0, "", true},
      {"missing target, size off", a100, "-", 0, "not_check_size", true},
      {"missing target, size and date off", a100, "-", 0, "not_check_size not_check_datetime",
       false},
      {"missing target, only version", a100, "-", 0,
       "not_check_size not_check_datetime check_version", true},
      {"other size, target newer, keep", a200, a100, 3600, "keep_newest", true},
      {"other size, size off", a200, a100, 0, "not_check_size", false},
      {"newer version, same time", v2, v1, 0, "check_version", true},
      {"newer version, not asked", v2, v1, 0, "", false},
      {"older version, no keep", v1, v2, 0, "check_version", true},
      {"older version, keep", v1, v2, 0, "check_version keep_newest", false},
      {"older version but an hour newer, keep", v1, v2, -3600, "check_version,keep_newest", true},
      {"same, other order", v1, v2, -3600, "keep_newest check_version", true},
      {"older version, hour newer, date off", v1, v2, -3600,
       "check_version,keep_newest,not_check_datetime", false},
      {"equal versions, a minute apart", v1, v1, 60, "check_version", true},
      {"no versions, check_version", a100, b100, 0, "check_version", false},
      {"30 s newer", a100, b100, -30, "", false},
      {"exactly a minute newer", a100, b100, -60, "", true},
      {"58 s newer", a100, b100, -58, "keep_newest", false},
      {"an hour older", a100, b100, 3600, "", true},
      {"an hour older, keep", a100, b100, 3600, "keep_newest", false},
      {"an hour newer, keep", a100, b100, -3600, "keep_newest", true},
      {"an hour older, date off", a100, b100, 3600, "not_check_datetime", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool hasTarget = row.target != "-";
    Prepare(row.source, 0, hasTarget ? &row.target : nullptr, row.targetSeconds);
    EXPECT_EQ(Decide(row.flags), row.update);
  }
}

TEST_F(NeedsUpdateTest, SourceTimeOutsideTheDosRangeIsComparedOnItsFullTimeStamp) {
  const std::string content = "same";
  const auto y1975 = std::chrono::hours(-24 * 365 * 48);
  const struct {
    const char* what;
    std::chrono::seconds targetShift;  // from the source's 1975 time
    bool update;
  } rows[] = {
      {"same time", std::chrono::seconds(0), false},
      {"30 s apart", std::chrono::seconds(30), false},
      {"an hour apart", std::chrono::seconds(3600), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Prepare(content, 0, &content, 0);
    // 1975 cannot be a DOS date.
    SetTime("source/f.bin", y1975);
    SetTime("app/f.bin", y1975 + row.targetShift);
    EXPECT_EQ(Decide(""), row.update);
  }
}

}  // namespace
}  // namespace kestrun
