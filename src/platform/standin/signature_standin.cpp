// ECDSA P-256 on Linux through OpenSSL's libcrypto. The library speaks DER signatures; the
// program's signatures are r || s as BCrypt makes them, so each is converted through ECDSA_SIG.
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "util/errors.h"
#include "platform/errors.h"
#include "platform/signature.h"
#include "machine_standin.h"

namespace platform {
namespace {

// OpenSSL's name for the P-256 curve. It is used both to generate keys and to check the group of a
// loaded key.
constexpr char kCurveName[] = "prime256v1";

// The library fails here only without memory; that ends the run.
[[noreturn]] void CryptoFailed() { throw util::RunError("A call to an OS function failed"); }

// Deleters that let unique_ptr free each libcrypto object on every return path, including the
// throw in CryptoFailed.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct SigFree {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A key of another type or another curve fails, so SignBytes refuses a PEM holding such a key. The
// zeroed buffer leaves group empty when the name cannot be read.
bool IsP256(EVP_PKEY* key) {
  char group[64] = {};
  size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") &&
         EVP_PKEY_get_group_name(key, group, sizeof(group), &length) == 1 &&
         std::strcmp(group, kCurveName) == 0;
}

// The encoded public point, taken only when its length is exactly kPublicKeySize. Any other length
// yields an empty string, which both callers treat as failure.
std::string PublicPoint(EVP_PKEY* key) {
  unsigned char point[kPublicKeySize] = {};
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof(point),
                                      &length) != 1 ||
      length != kPublicKeySize) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(point), length);
}

// The public key from its point; null when it is no point of the curve.
Key PublicKeyFrom(const std::string& point) {
  // Only the uncompressed form, whose first byte is 0x04, is accepted. A wrong size is refused
  // before any library call.
  if (point.size() != kPublicKeySize || point[0] != 0x04) return nullptr;
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  // A missing EC context means the library is out of memory, so the run ends. A bad point only
  // returns null at the decoding below.
  if (context == nullptr || EVP_PKEY_fromdata_init(context.get()) != 1) CryptoFailed();
  // OSSL_PARAM takes non-const buffers, so the curve name and the point are copied into locals.
  // The params point into them, so they must live until EVP_PKEY_fromdata returns.
  char curve[sizeof(kCurveName)];
  std::memcpy(curve, kCurveName, sizeof(curve));
  std::string bytes = point;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, curve, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, bytes.data(), bytes.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY,
                        const_cast<OSSL_PARAM*>(params)) != 1) {
    return nullptr;
  }
  Key owned(key);
  // The decoding already refuses a point off the curve; the check also refuses the point at
  // infinity and one outside the group.
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> check(EVP_PKEY_CTX_new(owned.get(), nullptr));
  if (check == nullptr || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

}  // namespace

SigningKeyPair GenerateSigningKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName));
  if (key == nullptr) CryptoFailed();
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    CryptoFailed();
  }
  char* text = nullptr;
  // The text points into the BIO's own buffer, so it is copied into PrivatePem before the BIO is
  // freed. PEM_write_bio_PrivateKey was given no cipher, so the PEM is unencrypted.
  const long length = BIO_get_mem_data(bio.get(), &text);
  SigningKeyPair pair;
  pair.PrivatePem.assign(text, static_cast<size_t>(length));
  pair.PublicKey = PublicPoint(key.get());
  if (pair.PublicKey.empty()) CryptoFailed();
  return pair;
}

// Returns false for a PEM that cannot be read or is not a P-256 key. Otherwise it signs the
// SHA-256 digest of data and converts the DER result into r followed by s.
bool SignBytes(const std::string& privatePem, const std::string& data, std::string& signature,
               std::string& publicKey) {
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
  if (bio == nullptr) CryptoFailed();
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (key == nullptr || !IsP256(key.get())) return false;
  publicKey = PublicPoint(key.get());
  if (publicKey.empty()) return false;
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  size_t length = 0;
  // The first EVP_DigestSign has no buffer and only reports the largest DER length. The second
  // call writes the signature and sets length to the size actually used, which can be smaller.
  if (context == nullptr ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    CryptoFailed();
  }
  std::string der(length, '\0');
  auto* derBytes = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(context.get(), derBytes, &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    CryptoFailed();
  }
  const unsigned char* read = derBytes;
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(length)));
  if (sig == nullptr) CryptoFailed();
  // r fills the first 32 bytes and s the next 32, each big-endian and padded with leading zeros.
  // An r of 31 bytes in the DER, for example, gets one zero byte in front.
  unsigned char raw[kSignatureSize] = {};
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw + 32, 32) != 32) {
    CryptoFailed();
  }
  signature.assign(reinterpret_cast<const char*>(raw), sizeof(raw));
  // A file whose public point is not the one of its scalar would sign what no one can verify.
  return VerifyBytes(publicKey, data, signature);
}

bool IsPublicKey(const std::string& publicKey) { return PublicKeyFrom(publicKey) != nullptr; }

// Every refusal, whether a wrong length, an unusable key or a signature that does not match,
// returns false. Only allocation failures throw.
bool VerifyBytes(const std::string& publicKey, const std::string& data,
                 const std::string& signature) {
  if (signature.size() != kSignatureSize) return false;
  const Key key = PublicKeyFrom(publicKey);
  if (key == nullptr) return false;
  const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(raw, 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only on success. On this path they are still owned
  // here, so they are freed before throwing.
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    CryptoFailed();
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) CryptoFailed();
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  const bool valid =
      context != nullptr &&
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), der, static_cast<size_t>(length),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  // i2d_ECDSA_SIG allocated the DER buffer, so it is released with OPENSSL_free after the verify,
  // whatever the result.
  OPENSSL_free(der);
  return valid;
}

// O_EXCL makes an existing file fail with kErrorFileExists, so a key already on disk is never
// overwritten.
uint32_t WriteOwnerOnlyFile(const std::string& path, const std::string& content) {
  const std::string p = PosixPath(path);
  // The mode is given at creation, so the key is never readable by others, not even for a moment.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return errno == EEXIST ? util::kErrorFileExists : PosixErrorCode(errno, p);
  size_t done = 0;
  // Loops over partial writes and retries after EINTR. Any other error closes the file and removes
  // it, so no truncated key is left behind.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const uint32_t code = PosixErrorCode(errno, p);
      ::close(fd);
      ::unlink(p.c_str());
      return code;
    }
    done += static_cast<size_t>(n);
  }
  // The fsync makes success mean the content has reached the disk. A failure in fsync or close
  // also removes the file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const uint32_t code = PosixErrorCode(errno, p);
    ::unlink(p.c_str());
    return code;
  }
  return util::kErrorSuccess;
}

}  // namespace platform
