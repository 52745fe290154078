// The run's source: what it reads of a source folder before installing it is the published
// bytes or nothing, and what it keeps for the next run reads back as it was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/hash.h"
#include "source/source_kinds.h"
#include "temp_folder.h"
#include "util/errors.h"

namespace kestrun {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

platform::Sha256Digest HashOf(const std::string& text) {
  return platform::HashBytes(text.data(), text.size());
}

TEST(ShareSource, ReadsASourceFileOnlyFromACheckedPrivateCopy) {
  testing::TempFolder folder;
  const std::string path = folder.Write("source/update.ini", "[Options]\r\nSourcePath=a\r\n");
  const platform::Sha256Digest published = HashOf("[Options]\r\nSourcePath=a\r\n");
  const platform::Sha256Digest other = HashOf("[Options]\r\nSourcePath=b\r\n");
  std::string copy;
  {
    ShareSource source;
    uint32_t code = 99;
    // Without a published hash there is nothing to check: the file is read where it stands.
    EXPECT_EQ(source.ReadableCopy(path, nullptr, code), path);
    EXPECT_EQ(code, 0u);
    // Other bytes than published are never handed out.
    EXPECT_EQ(source.ReadableCopy(path, &other, code), "");
    EXPECT_EQ(code, util::kErrorReleaseMismatch);
    // The published bytes come from a copy of their own, which a later swap on the share does
    // not reach.
    copy = source.ReadableCopy(path, &published, code);
    EXPECT_EQ(code, 0u);
    ASSERT_NE(copy, "");
    EXPECT_NE(copy, path);
    folder.Write("source/update.ini", "[Options]\r\nSourcePath=b\r\n");
    EXPECT_EQ(ReadAll(copy), "[Options]\r\nSourcePath=a\r\n");
  }
  // The copies go with the source.
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(WebSource, KeptStateReadsBackAsWritten) {
  const struct {
    const char* name;
    WebSource::Fetched fetched;
  } rows[] = {
      {"without a signature",
       {"http://h/rel/kestrun.manifest", {"\"e1\"", "Tue, 1 Dec"}, "", "m\n"}},
      {"with a signature of any bytes",
       {"http://h/rel/kestrun.manifest", {"", ""}, std::string("\0\n sig", 6), "a\n\nb\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto back = ParseFetched(FetchedText(row.fetched));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Url, row.fetched.Url);
    EXPECT_EQ(back->Validators.ETag, row.fetched.Validators.ETag);
    EXPECT_EQ(back->Validators.LastModified, row.fetched.Validators.LastModified);
    EXPECT_EQ(back->Signature, row.fetched.Signature);
    EXPECT_EQ(back->Text, row.fetched.Text);
  }
  // A file of another form is no state at all.
  EXPECT_FALSE(ParseFetched("url x\netag\n").has_value());
}

}  // namespace
}  // namespace kestrun
