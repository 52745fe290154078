// The manifest's text: what is written reads back, and anything cut short or edited is refused.
#include "release/manifest.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

// Covers the awkward cases: a name with a blank, an empty version, a fraction digit at each end,
// and the last day of a February outside a leap year.
Manifest Sample() {
  Manifest manifest;
  manifest.Release = 12;
  manifest.Computer = "ADMIN-PC";
  ParseUtcTime("2026-12-17T15:03:49.1234567Z", manifest.Published);
  // Size 3 matches the three hashed bytes; the time set below replaces the 0.
  ManifestEntry app{"app.exe", platform::HashBytes("app", 3), 3, 0, "2.0.1.15"};
  ParseUtcTime("2026-12-17T14:00:00.0000001Z", app.LastWriteTime);
  ManifestEntry notes{"read me.txt", platform::HashBytes("", 0), 0, 0, ""};
  ParseUtcTime("1999-02-28T23:59:59.9999999Z", notes.LastWriteTime);
  manifest.Files = {app, notes};
  manifest.Index();
  return manifest;
}

TEST(Manifest, WritesAndReadsBackEveryField) {
  const Manifest sample = Sample();
  const std::string text = ManifestText(sample);
  Manifest read;
  std::string why;
  // The reason is printed on failure, so a refusal names its line.
  ASSERT_TRUE(ParseManifest(text, read, why)) << why;
  EXPECT_EQ(read.Release, 12u);
  EXPECT_EQ(read.Published, sample.Published);
  EXPECT_EQ(read.Computer, "ADMIN-PC");
  ASSERT_EQ(read.Files.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(sample.Files[i].Name);
    EXPECT_EQ(read.Files[i].Name, sample.Files[i].Name);
    EXPECT_EQ(read.Files[i].Hash, sample.Files[i].Hash);
    EXPECT_EQ(read.Files[i].Size, sample.Files[i].Size);
    EXPECT_EQ(read.Files[i].LastWriteTime, sample.Files[i].LastWriteTime);
    EXPECT_EQ(read.Files[i].Version, sample.Files[i].Version);
  }
  // Names are found without regard to letter case, and only names of the release.
  ASSERT_NE(read.Find("APP.EXE"), nullptr);
  // Find returns the stored entry, so its name keeps the case it was written in.
  EXPECT_EQ(read.Find("APP.EXE")->Name, "app.exe");
  EXPECT_EQ(read.Find("other.dll"), nullptr);
  // The file line: hash, size, time, version ("-" for none), then the name to the line end.
  EXPECT_NE(text.find("\nfile " + platform::DigestText(sample.Files[1].Hash) +
                      " 0 1999-02-28T23:59:59.9999999Z - read me.txt\n"),
            std::string::npos);
}

TEST(Manifest, InstallRecordKeepsTheInstalledManifestsHashAndReadsOldRecords) {
  Manifest record = Sample();
  const std::string manifestText = ManifestText(Sample());
  Manifest release;
  std::string why;
  ASSERT_TRUE(ParseManifest(manifestText, release, why)) << why;
  // The digest is of the exact bytes read.
  EXPECT_EQ(release.Digest, platform::HashBytes(manifestText.data(), manifestText.size()));
  record.InstalledManifest = release.Digest;
  Manifest read;
  ASSERT_TRUE(ParseManifest(ManifestText(record, ManifestKind::InstallRecord), read, why,
                            ManifestKind::InstallRecord))
      << why;
  ASSERT_TRUE(read.InstalledManifest.has_value());
  EXPECT_EQ(*read.InstalledManifest, release.Digest);
  // A record written without the line still reads; a release manifest never holds it.
  record.InstalledManifest.reset();
  ASSERT_TRUE(ParseManifest(ManifestText(record, ManifestKind::InstallRecord), read, why,
                            ManifestKind::InstallRecord));
  EXPECT_FALSE(read.InstalledManifest.has_value());
  record.InstalledManifest = release.Digest;
  std::string asRelease = ManifestText(record, ManifestKind::InstallRecord);
  asRelease.replace(0, asRelease.find('\n'), "kestrun manifest 1");
  EXPECT_FALSE(ParseManifest(asRelease, read, why));
}

TEST(Manifest, RefusesAnythingCutShortOrChanged) {
  const std::string text = ManifestText(Sample());
  // Offsets of the first file line and the end line, each just past the preceding line end.
  const size_t firstFile = text.find("\nfile ") + 1;
  const size_t endLine = text.find("\nend ") + 1;
  // Edits the first occurrence only and leaves the end line as written, so each edit must be
  // caught by the seal or a field check.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string edited = text;
    edited.replace(edited.find(from), from.size(), to);
    return edited;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut in the middle of a file line", text.substr(0, firstFile + 30)},
      {"cut after a whole file line", text.substr(0, text.find('\n', firstFile) + 1)},
      {"end line without its line end", text.substr(0, text.size() - 1)},
      {"end line missing", text.substr(0, endLine)},
      {"a size changed by hand", replaced(" 3 2026-12-17T14", " 4 2026-12-17T14")},
      {"the release changed by hand", replaced("release 12", "release 13")},
      {"a file line removed",
       text.substr(0, firstFile) + text.substr(text.find('\n', firstFile) + 1)},
      {"another format version", replaced("kestrun manifest 1", "kestrun manifest 2")},
      {"not a manifest", "[Options]\nSourcePath=x\n"},
      {"text after the end line", text + "file x\n"},
      {"carriage returns added", replaced("\n", "\r\n")},
      {"a time out of range", replaced("T14:00:00", "T24:00:00")},
      {"a version out of form", replaced("2.0.1.15", "2.0.1")},
      {"a size with a sign", replaced(" 3 2026", " +3 2026")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest read;
    std::string why;
    EXPECT_FALSE(ParseManifest(c.text, read, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(Manifest, RefusesANameGivenTwice) {
  Manifest twice = Sample();
  // Differs from app.exe only in letter case, which Index counts as the same name; the text is
  // still sealed correctly, so only the duplicate check refuses it.
  twice.Files[1].Name = "APP.exe";
  Manifest read;
  std::string why;
  EXPECT_FALSE(ParseManifest(ManifestText(twice), read, why));
  EXPECT_EQ(why, "a file is named twice");
}

TEST(Manifest, TimesReadBackAndRefuseImpossibleDates) {
  struct Case {
    const char* text;
    int64_t fileTime;  // -1: refused
  };
  // 1601-01-01 is tick 0; 2000-02-29 exists as 2000 is divisible by 400, while 1900-02-29 does not
  // as 1900 is divisible by 100 only.
  const Case cases[] = {
      {"1601-01-01T00:00:00.0000000Z", 0},
      {"1970-01-01T00:00:00.0000000Z", 116444736000000000},
      {"2000-02-29T12:00:00.5000000Z", 125962992005000000},
      {"2026-12-31T23:59:59.9999999Z", 134432351999999999},
      {"2023-02-29T00:00:00.0000000Z", -1},
      {"1900-02-29T00:00:00.0000000Z", -1},
      {"2026-13-01T00:00:00.0000000Z", -1},
      {"2026-12-17T15:03:49.123456Z", -1},
      {"2026-12-17 15:03:49.1234567Z", -1},
      {"2026-12-17T15:03:60.0000000Z", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t fileTime = 0;
    const bool read = ParseUtcTime(c.text, fileTime);
    // A refused text must fail; an accepted one must give the listed ticks and write back to the
    // same text.
    EXPECT_EQ(read, c.fileTime >= 0);
    if (read && c.fileTime >= 0) {
      EXPECT_EQ(fileTime, c.fileTime);
      EXPECT_EQ(UtcTimeText(fileTime), c.text);
    }
  }
}

}  // namespace
}  // namespace kestrun
