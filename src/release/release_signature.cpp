// The signature file of a published release. It names its key by fingerprint so that a run
// trusting several keys (during a rotation) verifies with the one that signed, and its lines are
// read as strictly as the manifest's.
#include "release/release_signature.h"

#include "platform/base64.h"
#include "platform/hash.h"
#include "platform/http.h"
#include "platform/release_io.h"
#include "platform/signature.h"

namespace kestrun {
namespace {

constexpr char kFormatLine[] = "kestrun signature 1";
constexpr size_t kFingerprintDigits = 16;

// The text after `word ` on the line that starts at `at`; false when the line is another.
bool TakeLine(const std::string& text, size_t& at, const std::string& word, std::string& value) {
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  const std::string line = text.substr(at, end - at);
  at = end + 1;
  if (word.empty()) return line == kFormatLine;
  if (line.compare(0, word.size() + 1, word + " ") != 0) return false;
  value = line.substr(word.size() + 1);
  return true;
}

}  // namespace

std::string KeyFingerprint(const std::string& publicKey) {
  return platform::DigestText(platform::HashBytes(publicKey.data(), publicKey.size()))
      .substr(0, kFingerprintDigits);
}

bool ParsePublicKey(const std::string& text, std::string& publicKey) {
  return platform::Base64Decode(text, publicKey) && platform::IsPublicKey(publicKey);
}

std::string SignatureText(const std::string& publicKey, const std::string& signature) {
  return std::string(kFormatLine) + "\nkey " + KeyFingerprint(publicKey) + "\nsignature " +
         platform::Base64Encode(signature) + "\n";
}

bool ReadSignatureFile(const std::string& folder, std::string& signatureText) {
  const std::string path = folder + kSignatureName;
  if (!platform::IsUrl(path)) return platform::ReadWholeFile(path, signatureText, platform::kLargestReleaseFile) == 0;
  platform::HttpValidators validators;
  bool notModified = false;
  std::string why;
  return platform::FetchFile(path, std::nullopt, signatureText, validators, notModified, why) ==
             0 &&
         !notModified;
}

bool SignedByOneOf(const std::vector<std::string>& publicKeys, const std::string& manifest,
                   const std::string& signatureText) {
  size_t at = 0;
  std::string fingerprint, encoded, ignored, signature;
  if (!TakeLine(signatureText, at, "", ignored) ||
      !TakeLine(signatureText, at, "key", fingerprint) ||
      !TakeLine(signatureText, at, "signature", encoded) || at != signatureText.size() ||
      !platform::Base64Decode(encoded, signature)) {
    return false;
  }
  for (const std::string& key : publicKeys) {
    if (KeyFingerprint(key) == fingerprint && platform::VerifyBytes(key, manifest, signature))
      return true;
  }
  return false;
}

}  // namespace kestrun
