// The signature file of a release: only a signature by a trusted key over the manifest's exact
// bytes, in a file of exactly the written form, counts.
#include "release/release_signature.h"

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/signature.h"

namespace kestrun {
namespace {

struct Signer {
  platform::SigningKeyPair Pair = platform::GenerateSigningKey();
  std::string Sign(const std::string& manifest) const {
    std::string signature, publicKey;
    EXPECT_TRUE(platform::SignBytes(Pair.PrivatePem, manifest, signature, publicKey));
    return SignatureText(publicKey, signature);
  }
};

TEST(ReleaseSignature, OnlyATrustedKeyOverTheExactBytesCounts) {
  const Signer old, current, stranger;
  const std::string manifest = "kestrun manifest 1\nrelease 4\n";
  const std::string signedByOld = old.Sign(manifest);
  EXPECT_EQ(signedByOld, "kestrun signature 1\nkey " + KeyFingerprint(old.Pair.PublicKey) +
                             "\nsignature " + signedByOld.substr(signedByOld.rfind(' ') + 1));
  EXPECT_EQ(KeyFingerprint(old.Pair.PublicKey).size(), 16u);

  // During a rotation either trusted key verifies; a third key, other bytes and no key do not.
  const std::vector<std::string> both = {current.Pair.PublicKey, old.Pair.PublicKey};
  EXPECT_TRUE(SignedByOneOf(both, manifest, signedByOld));
  EXPECT_TRUE(SignedByOneOf(both, manifest, current.Sign(manifest)));
  EXPECT_FALSE(SignedByOneOf(both, manifest, stranger.Sign(manifest)));
  EXPECT_FALSE(SignedByOneOf(both, manifest + "file x\n", signedByOld));
  EXPECT_FALSE(SignedByOneOf({}, manifest, signedByOld));

  // A valid signature under another key's fingerprint, and files out of form, are refused.
  std::string otherFingerprint = signedByOld;
  otherFingerprint.replace(otherFingerprint.find("key ") + 4, 16,
                           KeyFingerprint(current.Pair.PublicKey));
  // Built step by step: one-expression forms trip a false restrict warning of mingw g++ 12.
  std::string otherFormat = signedByOld;
  otherFormat[otherFormat.find('\n') - 1] = '2';
  const std::pair<const char*, std::string> damaged[] = {
      {"another key's fingerprint", otherFingerprint},
      {"carriage returns",
       [&] {
         std::string crlf;
         for (const char c : signedByOld)
           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }()},
      {"a line added", signedByOld + "extra\n"},
      {"the last line end missing", signedByOld.substr(0, signedByOld.size() - 1)},
      {"another format", otherFormat},
      {"empty", ""},
  };
  for (const auto& [name, text] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SignedByOneOf(both, manifest, text));
  }
}

TEST(ReleaseSignature, PublicKeyTextIsOneBase64PointOfTheCurve) {
  const platform::SigningKeyPair pair = platform::GenerateSigningKey();
  std::string key;
  ASSERT_TRUE(ParsePublicKey(platform::Base64Encode(pair.PublicKey), key));
  EXPECT_EQ(key, pair.PublicKey);
  std::string blank = platform::Base64Encode(pair.PublicKey);
  blank.insert(blank.begin(), ' ');
  const std::string bad[] = {"", "not a key", platform::Base64Encode(pair.PublicKey.substr(1)),
                             blank};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParsePublicKey(text, key));
  }
}

}  // namespace
}  // namespace kestrun
