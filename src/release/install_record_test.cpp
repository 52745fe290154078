// The install record and its copy: the release installed last survives one damaged file.
#include "release/install_record.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

// Each release number gives its own text with a manifest line, so record two and copy one differ,
// and a copy behind the record compares unequal to it.
std::string RecordText(uint64_t release) {
  Manifest record;
  record.Release = release;
  record.Computer = "PC";
  record.InstalledManifest = platform::Sha256Digest{static_cast<uint8_t>(release)};
  return ManifestText(record, ManifestKind::InstallRecord);
}

TEST(InstallRecord, EitherCopyKeepsTheReleaseInstalledLast) {
  const std::string two = RecordText(2), one = RecordText(1);
  const std::optional<std::string> none;
  struct Row {
    const char* name;
    std::optional<std::string> record, copy;
    uint64_t release;
    bool restore;
  };
  const Row rows[] = {
      {"both whole", two, two, 2, false},
      {"the record cut short", two.substr(0, 100), two, 2, true},
      {"the record missing", none, two, 2, true},
      {"the copy cut short", two, two.substr(0, 100), 2, true},
      {"the copy missing (a record of an earlier version)", two, none, 2, true},
      {"the copy behind the record (the run stopped between the two)", two, one, 2, true},
      {"both damaged", two.substr(0, 100), std::string(), 0, false},
      {"neither (nothing installed from a release yet)", none, none, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // restore starts opposite to the row's expectation, so the check below passes only when
    // ChooseInstallRecord sets it on the path taken.
    bool restore = !row.restore;
    const Manifest record = ChooseInstallRecord(row.record, row.copy, restore);
    EXPECT_EQ(record.Release, row.release);
    // Release 0 marks the empty record returned when neither text parses; it carries no manifest
    // digest, while every record built by RecordText does.
    EXPECT_EQ(record.InstalledManifest.has_value(), row.release != 0);
    EXPECT_EQ(restore, row.restore);
  }
}

}  // namespace
}  // namespace kestrun
