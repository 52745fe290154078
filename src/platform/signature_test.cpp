// ECDSA P-256 through the system on both builds: keys and signatures made by one implementation
// are read and verified by the other, and every kind of damage is refused.
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/errors.h"
#include "platform/base64.h"
#include "platform/release_io.h"
#include "temp_folder.h"

namespace platform {
namespace {

// A key pair made by OpenSSL, its public key, and a signature of kMessage made with it by
// libcrypto.
constexpr char kForeignPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgwnETlbyRn+E8AsP8\n"
    "/ShgDhCSKXzo9ufJvg/+ICPftLuhRANCAARV2x02eIkCm9iHi7Ql5HNVjsM574oT\n"
    "7v+oFFAsr6uc9xYFCuKlGy4FvuWbiJ88fDyPbXMTcXJuoyz/GuCbbMMB\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kForeignPublic[] =
    "BFXbHTZ4iQKb2IeLtCXkc1WOwznvihPu/6gUUCyvq5z3FgUK4qUbLgW+5ZuInzx8PI9tcxNxcm6jLP8a4JtswwE=";
constexpr char kMessage[] = "kestrun manifest 1\nrelease 7\n";
constexpr char kLibcryptoSignature[] =
    "tNEMn9E0I08dYuswSSvfjUaLHW4++LEbBF6+F6UEXezhgMIxuQQd+bGKSVc4ccEqUkVc7KYCqKO/4OA+ssLwYw==";
// A manifest that the Windows build published and signed with the key above through BCrypt.
constexpr char kBcryptMessage[] =
    "kestrun manifest 1\nrelease 1\npublished 2026-12-17T18:56:10.4998990Z\ncomputer VM\n"
    "file 2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881 1 "
    "2026-12-17T18:55:31.3885993Z - a.dll\n"
    "file 68992474bcb50c359aea2cf3c94bfd18884703f45ab0d15edb3939fb0f75ea9a 3685627 "
    "2026-12-17T18:56:05.3446614Z "
    "1.0.0.0 kestrun.exe\n"
    "file b6dd6592e74b7b3e0412a94437c5f3a16a77ae91b2c3b42e31a56c81f77c6d6f 33 "
    "2026-12-17T18:55:31.3885993Z - "
    "update.ini\n"
    "end 3 d31678f51c8113d646f7b3c174218362edb6ffbfe9a7e844771253b805104cbe\n";
constexpr char kBcryptSignature[] =
    "GHS0i0WCi+lUUrRiN3DWS5Q8xhUeobsylkvJm0jI4caI7vbMIUdq/COfVROGcXKsXpQI+43GMq7KX14mb2owig==";
// A key pair made by BCrypt (the Windows build's /keygen), and its public key.
constexpr char kBcryptPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/f92syF5VXwPWNtb\n"
    "TbdMf51AOMN8P8cKJ8oiWD2tgYahRANCAAS9jFNnPM/QTHWAchRROt721B78Y3vA\n"
    "SDNDkXX7PYBOzOFdJS9x7987Sg3Nf6mM/u27pM4HxefP7bm39DylnFZW\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kBcryptPublic[] =
    "BL2MU2c8z9BMdYByFFE63vbUHvxje8BIM0ORdfs9gE7M4V0lL3Hv3ztKDc1/qYz+7bukzgfF58/tubf0PKWcVlY=";

std::string Decoded(const std::string& text) {
  std::string bytes;
  EXPECT_TRUE(Base64Decode(text, bytes)) << text;
  return bytes;
}

TEST(Base64, RoundTripsEveryPaddingAndRefusesTextOutOfForm) {
  const std::string bytes[] = {"",     "f",     "fo",     "foo",
                               "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)};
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
  // Keys made by OpenSSL and by BCrypt sign here, and their public halves are the ones their
  // makers gave.
  std::string signature, publicKey;
  for (const auto& [pem, expected] :
       {std::pair{kForeignPem, kForeignPublic}, std::pair{kBcryptPem, kBcryptPublic}}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(SignBytes(pem, kMessage, signature, publicKey));
    EXPECT_EQ(Base64Encode(publicKey), expected);
    EXPECT_TRUE(VerifyBytes(Decoded(expected), kMessage, signature));
  }
  // A key file with Windows line ends is the same key.
  std::string crlf;
  for (const char c : std::string(kForeignPem))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(SignBytes(crlf, kMessage, signature, publicKey));
  EXPECT_EQ(Base64Encode(publicKey), kForeignPublic);
  // Signatures made by libcrypto and by BCrypt verify on this build, and only over their bytes.
  for (const auto& [message, made] :
       {std::pair{kMessage, kLibcryptoSignature}, std::pair{kBcryptMessage, kBcryptSignature}}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(VerifyBytes(Decoded(kForeignPublic), message, Decoded(made)));
    EXPECT_FALSE(VerifyBytes(Decoded(kForeignPublic), std::string(message) + "\n", Decoded(made)));
    EXPECT_FALSE(VerifyBytes(Decoded(kBcryptPublic), message, Decoded(made)));
  }
}

TEST(Signature, RefusesKeysOutOfForm) {
  const std::string good = Decoded(kForeignPublic);
  std::string compressed = good.substr(0, 33);
  compressed[0] = 0x02;
  std::string wrongPrefix = good;
  wrongPrefix[0] = 0x05;
  const std::pair<const char*, std::string> keys[] = {
      {"empty", ""},
      {"cut short", good.substr(0, 64)},
      {"compressed point", compressed},
      {"not an uncompressed point", wrongPrefix},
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
  const std::string pems[] = {"", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n", cut,
                              kForeignPublic};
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
  EXPECT_EQ(WriteOwnerOnlyFile(path, "second"), util::kErrorFileExists);
  ASSERT_EQ(ReadWholeFile(path, content), 0u);
  EXPECT_EQ(content, "first");
}

}  // namespace
}  // namespace platform
