// SHA-256 from the system, checked against published test vectors on both builds.
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace platform {
namespace {

struct Vector {
  const char* name;
  std::string data;
  const char* digest;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesPublishedVectorsWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(DigestText(HashBytes(v.data.data(), v.data.size())), v.digest);
    // Pieces that split blocks at odd places give the same digest.
    Sha256 hash;
    for (size_t at = 0, piece = 1; at < v.data.size(); at += piece, piece = piece * 3 + 1) {
      hash.Update(v.data.data() + at, std::min(piece, v.data.size() - at));
    }
    EXPECT_EQ(DigestText(hash.Final()), v.digest);
  }
}

TEST(Sha256, DigestTextRoundTripsAndRefusesAnythingElse) {
  Sha256Digest digest{};
  ASSERT_TRUE(ParseDigest(kVectors[1].digest, digest));
  EXPECT_EQ(DigestText(digest), kVectors[1].digest);
  ASSERT_TRUE(
      ParseDigest("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", digest));
  EXPECT_EQ(DigestText(digest), kVectors[1].digest);
  // Built step by step: the one-expression form trips a false restrict warning of mingw g++ 12.
  std::string tooLong = kVectors[1].digest;
  tooLong += '0';
  std::string notHex = kVectors[1].digest;
  notHex[0] = 'g';
  std::string blank = kVectors[1].digest;
  blank[0] = ' ';
  const std::string bad[] = {"", "ba78", tooLong, notHex, blank};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseDigest(text, digest));
  }
}

TEST(Sha256, HashesAFileReadOnceAndReportsAMissingOne) {
  const std::string path = TempFolder() + "kestrun-hash-test.bin";
  const std::string data = std::string(3 << 20, 'a') + "tail";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
  Sha256Digest digest{};
  uint64_t size = 0;
  ASSERT_EQ(HashFile(path, digest, size), 0u);
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(digest, HashBytes(data.data(), data.size()));
  std::remove(path.c_str());
  // A file that is not there gives the error of the open.
  EXPECT_EQ(HashFile(path, digest, size), util::kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
