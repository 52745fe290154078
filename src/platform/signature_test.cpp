// ECDSA P-256 through the system on both builds: keys and signatures made by one implementation
// are read and verified by the other, and every kind of damage is refused.
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "platform/base64.h"
#include "platform/release_io.h"
#include "temp_folder.h"

namespace platform {
namespace {

// A key pair made by OpenSSL, the public key of the pair, and signatures of kMessage made with it
// by libcrypto and by BCrypt.
constexpr char kForeignPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgwnETlbyRn+E8AsP8\n"
    "/ShgDhCSKXzo9ufJvg/+ICPftLuhRANCAARV2x02eIkCm9iHi7Ql5HNVjsM574oT\n"
    "7v+oFFAsr6uc9xYFCuKlGy4FvuWbiJ88fDyPbXMTcXJuoyz/GuCbbMMB\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kForeignPublic[] = "BFXbHTZ4iQKb2IeLtCXkc1WOwznvihPu/6gUUCyvq5z3FgUK4qUbLgW+5ZuInzx8PI9tcxNxcm6jLP8a4JtswwE=";
constexpr char kMessage[] = "kestrun manifest 1\nrelease 7\n";
constexpr char kLibcryptoSignature[] =
    "tNEMn9E0I08dYuswSSvfjUaLHW4++LEbBF6+F6UEXezhgMIxuQQd+bGKSVc4ccEqUkVc7KYCqKO/4OA+ssLwYw==";
constexpr char kBcryptSignature[] = "BCRYPT";

std::string Decoded(const std::string& text) {
  std::string bytes;
  EXPECT_TRUE(Base64Decode(text, bytes)) << text;
  return bytes;
}

TEST(Base64, RoundTripsEveryPaddingAndRefusesTextOutOfForm) {
  const std::string bytes[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)};
  const char* texts[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "AP8Q"};
  for (size_t i = 0; i < std::size(bytes); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(Base64Encode(bytes[i]), texts[i]);
    std::string back;
    ASSERT_TRUE(Base64Decode(texts[i], back));
    EXPECT_EQ(back, bytes[i]);
  }
  // Missing padding, a blank, a line end, padding in the middle, a stray character, and bits left
  // over after the last byte (a second text for the same bytes) are all refused.
  const char* bad[] = {"Zg", "Zm9 v", "Zm9v\n", "Zg==Zm9v", "Zm9*", "Zh==", "Zm9=", "===="};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string ignored;
    EXPECT_FALSE(Base64Decode(text, ignored));
  }
}

TEST(Signature, ANewKeySignsWhatOnlyItsPublicKeyVerifies) {
  const SigningKeyPair pair = GenerateSigningKey();
  ASSERT_EQ(pair.PublicKey.size(), kPublicKeySize);
  EXPECT_EQ(pair.PrivatePem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_TRUE(IsPublicKey(pair.PublicKey));
  std::string signature, publicKey;
  ASSERT_TRUE(SignBytes(pair.PrivatePem, kMessage, signature, publicKey));
  EXPECT_EQ(publicKey, pair.PublicKey);
  ASSERT_EQ(signature.size(), kSignatureSize);
  EXPECT_TRUE(VerifyBytes(pair.PublicKey, kMessage, signature));

  // Other bytes, a changed signature, another key, and a signature cut short are refused.
  std::string changed = signature;
  changed[10] ^= 1;
  const SigningKeyPair other = GenerateSigningKey();
  EXPECT_NE(other.PublicKey, pair.PublicKey);
  EXPECT_FALSE(VerifyBytes(pair.PublicKey, std::string(kMessage) + " ", signature));
  EXPECT_FALSE(VerifyBytes(pair.PublicKey, kMessage, changed));
  EXPECT_FALSE(VerifyBytes(other.PublicKey, kMessage, signature));
  EXPECT_FALSE(VerifyBytes(pair.PublicKey, kMessage, signature.substr(0, 63)));
}

TEST(Signature, KeysAndSignaturesOfTheOtherImplementationAreRead) {
  // The OpenSSL key signs here, and its public half is the one OpenSSL gives.
  std::string signature, publicKey;
  ASSERT_TRUE(SignBytes(kForeignPem, kMessage, signature, publicKey));
  EXPECT_EQ(Base64Encode(publicKey), kForeignPublic);
  EXPECT_TRUE(VerifyBytes(Decoded(kForeignPublic), kMessage, signature));
  // A key file with Windows line ends is the same key.
  std::string crlf;
  for (const char c : std::string(kForeignPem)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(SignBytes(crlf, kMessage, signature, publicKey));
  EXPECT_EQ(Base64Encode(publicKey), kForeignPublic);
  // Signatures made by libcrypto and by BCrypt verify on this build, and only over their bytes.
  for (const char* made : {kLibcryptoSignature, kBcryptSignature}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(VerifyBytes(Decoded(kForeignPublic), kMessage, Decoded(made)));
    EXPECT_FALSE(VerifyBytes(Decoded(kForeignPublic), "kestrun manifest 1\nrelease 8\n", Decoded(made)));
  }
}

TEST(Signature, RefusesKeysOutOfForm) {
  const std::string good = Decoded(kForeignPublic);
  std::string offCurve = good;
  offCurve[64] ^= 1;
  std::string compressed = good.substr(0, 33);
  compressed[0] = 0x02;
  std::string wrongPrefix = good;
  wrongPrefix[0] = 0x05;
  const std::pair<const char*, std::string> keys[] = {
      {"empty", ""}, {"cut short", good.substr(0, 64)}, {"point off the curve", offCurve},
      {"compressed point", compressed}, {"not an uncompressed point", wrongPrefix},
      {"all zero", std::string(kPublicKeySize, '\0')},
  };
  for (const auto& [name, key] : keys) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsPublicKey(key));
    EXPECT_FALSE(VerifyBytes(key, kMessage, Decoded(kLibcryptoSignature)));
  }
  // A private key file that is not a P-256 PKCS#8 key signs nothing.
  std::string cut = kForeignPem;
  cut.erase(cut.find("7v+oFFAs"), 8);
  const std::string pems[] = {"", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n", cut, kForeignPublic};
  for (const std::string& pem : pems) {
    SCOPED_TRACE(pem);
    std::string signature, publicKey;
    EXPECT_FALSE(SignBytes(pem, kMessage, signature, publicKey));
  }
}

TEST(Signature, AnOwnerOnlyFileIsNewAndNeverReplaced) {
  kestrun::testing::TempFolder temp;
  const std::string path = temp.Path("admin.key");
  ASSERT_EQ(WriteOwnerOnlyFile(path, "first"), 0u);
  std::string content;
  ASSERT_EQ(ReadWholeFile(path, content), 0u);
  EXPECT_EQ(content, "first");
  // A second key under the same name is refused and the first stays as it was.
  EXPECT_EQ(WriteOwnerOnlyFile(path, "second"), kErrorFileExists);
  ASSERT_EQ(ReadWholeFile(path, content), 0u);
  EXPECT_EQ(content, "first");
}

}  // namespace
}  // namespace platform
