// The signature of a published release: kestrun.manifest.sig beside the manifest holds the
// signing key's fingerprint and its ECDSA P-256 signature over the manifest's exact bytes; the
// publisher's public keys are one base64 line each.
#pragma once

#include <string>
#include <vector>

namespace kestrun {

/// The signature's file name in the source folder.
inline constexpr char kSignatureName[] = "kestrun.manifest.sig";

/// The fingerprint of a public key: the first 16 hexadecimal digits of its SHA-256.
std::string KeyFingerprint(const std::string& publicKey);

/// The public key of a key's text (one base64 line of the uncompressed point); false when the
/// text is no P-256 public key.
bool ParsePublicKey(const std::string& text, std::string& publicKey);

/// The signature file's text for `signature` (r || s) by the key whose public half is `publicKey`.
std::string SignatureText(const std::string& publicKey, const std::string& signature);

/// Reads the signature file of the source folder `folder` (a path or URL ending with a
/// separator), from a share or a web server; false when there is none or it cannot be had.
bool ReadSignatureFile(const std::string& folder, std::string& signatureText);

/// True when `signatureText` is a signature of `manifest` by one of `publicKeys`, the one its
/// fingerprint names; false for a signature file out of form, another key or other bytes.
bool SignedByOneOf(const std::vector<std::string>& publicKeys, const std::string& manifest,
                   const std::string& signatureText);

}  // namespace kestrun
