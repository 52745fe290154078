// ECDSA P-256 on Windows through the system's BCrypt provider. BCrypt keeps keys in its own blobs
// and reads no PKCS#8, so the private key file is the one PKCS#8 form of a P-256 key that both
// builds write (the curve named in the algorithm, the public point included), filled in from the
// blob's fields and read back into them.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "util/errors.h"
#include "platform/base64.h"
#include "platform/errors.h"
#include "platform/hash.h"
#include "platform/signature.h"

namespace platform {
namespace {

constexpr ULONG kFieldSize = 32;

// PrivateKeyInfo { version 0, { id-ecPublicKey, prime256v1 }, OCTET STRING { ECPrivateKey {
// version 1, OCTET STRING d, [1] BIT STRING 04 || X || Y } } }: d follows the first part, the
// point the second.
constexpr unsigned char kPkcs8Head[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06,
                                        0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                        0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,
                                        0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char kPkcs8Middle[] = {0xa1, 0x44, 0x03, 0x42, 0x00};
constexpr size_t kPkcs8Size =
    sizeof(kPkcs8Head) + kFieldSize + sizeof(kPkcs8Middle) + kPublicKeySize;

constexpr char kPemBegin[] = "-----BEGIN PRIVATE KEY-----";
constexpr char kPemEnd[] = "-----END PRIVATE KEY-----";

// BCrypt fails here only without memory or without the algorithm; either ends the run.
[[noreturn]] void CryptoFailed() { throw util::RunError("A call to an OS function failed"); }

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider is opened once per process and kept.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    const NTSTATUS status =
        BCryptOpenAlgorithmProvider(&handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    return Succeeded(status) ? handle : nullptr;
  }();
  if (provider == nullptr) CryptoFailed();
  return provider;
}

class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  BCRYPT_KEY_HANDLE* operator&() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// A key blob: the header, then X, Y and (for a private key) d.
std::vector<unsigned char> KeyBlob(ULONG magic, const std::string& point, const std::string& d) {
  // Filled in place: inserting into the vector trips a false array-bounds warning of mingw g++ 12.
  const BCRYPT_ECCKEY_BLOB header{magic, kFieldSize};
  std::vector<unsigned char> blob(sizeof(header) + point.size() - 1 + d.size());
  std::memcpy(blob.data(), &header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), point.data() + 1, point.size() - 1);
  if (!d.empty()) std::memcpy(blob.data() + sizeof(header) + point.size() - 1, d.data(), d.size());
  return blob;
}

bool ImportKey(const wchar_t* type, std::vector<unsigned char>& blob, KeyHandle& key) {
  return Succeeded(BCryptImportKeyPair(Provider(), nullptr, type, &key, blob.data(),
                                       static_cast<ULONG>(blob.size()), 0));
}

std::string PemText(const std::string& der) {
  const std::string encoded = Base64Encode(der);
  std::string text = std::string(kPemBegin) + "\n";
  for (size_t at = 0; at < encoded.size(); at += 64) text += encoded.substr(at, 64) + "\n";
  return text + kPemEnd + "\n";
}

// The private scalar and the public point of a PEM text; false for anything but the form above.
bool ReadPrivateKey(const std::string& pem, std::string& d, std::string& point) {
  const size_t begin = pem.find(kPemBegin);
  const size_t end = pem.find(kPemEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
  std::string encoded;
  for (size_t i = begin + sizeof(kPemBegin) - 1; i < end; ++i) {
    if (pem[i] != '\r' && pem[i] != '\n' && pem[i] != ' ' && pem[i] != '\t') encoded += pem[i];
  }
  std::string der;
  if (!Base64Decode(encoded, der) || der.size() != kPkcs8Size) return false;
  const size_t middle = sizeof(kPkcs8Head) + kFieldSize;
  if (std::memcmp(der.data(), kPkcs8Head, sizeof(kPkcs8Head)) != 0 ||
      std::memcmp(der.data() + middle, kPkcs8Middle, sizeof(kPkcs8Middle)) != 0) {
    return false;
  }
  d = der.substr(sizeof(kPkcs8Head), kFieldSize);
  point = der.substr(middle + sizeof(kPkcs8Middle));
  return point[0] == 0x04;
}

}  // namespace

SigningKeyPair GenerateSigningKey() {
  KeyHandle key;
  if (!Succeeded(BCryptGenerateKeyPair(Provider(), &key, 256, 0)) ||
      !Succeeded(BCryptFinalizeKeyPair(key.get(), 0))) {
    CryptoFailed();
  }
  ULONG size = 0;
  if (!Succeeded(BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0)))
    CryptoFailed();
  std::vector<unsigned char> blob(size);
  if (!Succeeded(BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), size,
                                 &size, 0)) ||
      size != sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kFieldSize) {
    CryptoFailed();
  }
  const char* fields = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
  SigningKeyPair pair;
  pair.PublicKey = std::string(1, '\x04') + std::string(fields, 2 * kFieldSize);
  std::string der(reinterpret_cast<const char*>(kPkcs8Head), sizeof(kPkcs8Head));
  der.append(fields + 2 * kFieldSize, kFieldSize);
  der.append(reinterpret_cast<const char*>(kPkcs8Middle), sizeof(kPkcs8Middle));
  der += pair.PublicKey;
  pair.PrivatePem = PemText(der);
  SecureZeroMemory(blob.data(), blob.size());
  SecureZeroMemory(der.data(), der.size());
  return pair;
}

bool SignBytes(const std::string& privatePem, const std::string& data, std::string& signature,
               std::string& publicKey) {
  std::string d, point;
  if (!ReadPrivateKey(privatePem, d, point)) return false;
  std::vector<unsigned char> blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, point, d);
  KeyHandle key;
  const bool imported = ImportKey(BCRYPT_ECCPRIVATE_BLOB, blob, key);
  SecureZeroMemory(blob.data(), blob.size());
  SecureZeroMemory(d.data(), d.size());
  if (!imported) return false;
  Sha256Digest hash = HashBytes(data.data(), data.size());
  unsigned char raw[kSignatureSize] = {};
  ULONG length = 0;
  if (!Succeeded(BCryptSignHash(key.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                                raw, sizeof(raw), &length, 0)) ||
      length != sizeof(raw)) {
    CryptoFailed();
  }
  signature.assign(reinterpret_cast<const char*>(raw), sizeof(raw));
  publicKey = point;
  // A file whose public point is not the one of its scalar would sign what no one can verify.
  return VerifyBytes(publicKey, data, signature);
}

bool IsPublicKey(const std::string& publicKey) {
  if (publicKey.size() != kPublicKeySize || publicKey[0] != 0x04) return false;
  std::vector<unsigned char> blob =
      KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, publicKey, std::string());
  KeyHandle key;
  return ImportKey(BCRYPT_ECCPUBLIC_BLOB, blob, key);
}

bool VerifyBytes(const std::string& publicKey, const std::string& data,
                 const std::string& signature) {
  if (publicKey.size() != kPublicKeySize || publicKey[0] != 0x04 ||
      signature.size() != kSignatureSize)
    return false;
  std::vector<unsigned char> blob =
      KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, publicKey, std::string());
  KeyHandle key;
  if (!ImportKey(BCRYPT_ECCPUBLIC_BLOB, blob, key)) return false;
  Sha256Digest hash = HashBytes(data.data(), data.size());
  std::string raw = signature;
  return Succeeded(BCryptVerifySignature(
      key.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
      reinterpret_cast<PUCHAR>(raw.data()), static_cast<ULONG>(raw.size()), 0));
}

uint32_t WriteOwnerOnlyFile(const std::string& path, const std::string& content) {
  // The file is created with a protected DACL that names only the current user: it inherits
  // nothing from its folder and is never readable by anyone else, not even for a moment.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size == 0 ? 1 : size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    const DWORD error = GetLastError();
    CloseHandle(token);
    return error;
  }
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const DWORD aclSize =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  std::vector<unsigned char> aclBytes(aclSize);
  auto* acl = reinterpret_cast<PACL>(aclBytes.data());
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return GetLastError();
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  const bool ok =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size() && FlushFileBuffers(file);
  const DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (!ok) DeleteFileA(path.c_str());
  return error;
}

}  // namespace platform
