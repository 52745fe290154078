// ECDSA P-256 signatures from the system's own implementation (BCrypt on Windows, libcrypto on
// Linux): a new key pair, signing with a private key kept as PKCS#8 PEM text, verifying with a
// public key, and the key file that only its owner may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// A public key is the uncompressed point 0x04 || X || Y: 65 bytes.
inline constexpr size_t kPublicKeySize = 65;

/// A signature is r || s, each 32 bytes big-endian: 64 bytes.
inline constexpr size_t kSignatureSize = 64;

/// A new key pair.
struct SigningKeyPair {
  std::string PrivatePem;  // PKCS#8, "-----BEGIN PRIVATE KEY-----"
  std::string PublicKey;   // kPublicKeySize bytes
};

/// Makes a new P-256 key pair. Raises the platform error when the system cannot.
SigningKeyPair GenerateSigningKey();

/// Signs the SHA-256 of `data` with the P-256 private key in `privatePem` (PKCS#8 PEM); gives the
/// signature and the key's public half. False when the text holds no such key.
bool SignBytes(const std::string& privatePem, const std::string& data, std::string& signature,
               std::string& publicKey);

/// True when `publicKey` is a point of P-256 that the system takes as a public key.
bool IsPublicKey(const std::string& publicKey);

/// True when `signature` is a valid signature of the SHA-256 of `data` by `publicKey`; false for
/// anything else, a key or signature out of form included.
bool VerifyBytes(const std::string& publicKey, const std::string& data,
                 const std::string& signature);

/// Writes `content` to a new file at `path`, which only the current user may read and write
/// (mode 0600 on Linux, a protected DACL naming only the user on Windows). Never replaces a
/// file: 0, ERROR_FILE_EXISTS (80) when there is one, or another Windows error code.
uint32_t WriteOwnerOnlyFile(const std::string& path, const std::string& content);

}  // namespace platform
