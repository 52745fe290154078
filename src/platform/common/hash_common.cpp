// The parts of SHA-256 handling that need no system call: digests as text.
#include "platform/hash.h"

namespace platform {
namespace {

// Returns -1 for any character that is not a hex digit, which ParseDigest treats as a rejection;
// both upper- and lower-case letters are accepted.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256Digest HashBytes(const void* data, size_t size) {
  Sha256 hash;
  hash.Update(data, size);
  return hash.Final();
}

std::string DigestText(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const uint8_t byte : digest) {
    // The high nibble comes first, so the byte 0xA7 becomes "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

bool ParseDigest(const std::string& text, Sha256Digest& digest) {
  // The text must be exactly two characters per digest byte; any other length fails before
  // anything is parsed.
  if (text.size() != digest.size() * 2) return false;
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // For example, the pair "a7" gives 10 * 16 + 7 = 167.
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace platform
