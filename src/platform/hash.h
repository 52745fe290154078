// SHA-256 from the system's own implementation (BCrypt on Windows, libcrypto on Linux), fed in
// pieces, and the hash of a whole file read once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

/// A SHA-256 digest.
using Sha256Digest = std::array<uint8_t, 32>;

/// An incremental SHA-256: Update any number of times, then Final once. Raises the platform
/// error when the system cannot provide the algorithm.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  /// Adds `size` bytes to the hashed data.
  void Update(const void* data, size_t size);
  /// The digest of everything added; the object is then spent.
  Sha256Digest Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The digest of `size` bytes at once.
Sha256Digest HashBytes(const void* data, size_t size);

/// The digest as 64 lower-case hexadecimal digits.
std::string DigestText(const Sha256Digest& digest);

/// Reads 64 hexadecimal digits (either case); false for anything else.
bool ParseDigest(const std::string& text, Sha256Digest& digest);

/// Reads the file at `path` once to its end, hashing it; `size` is the number of bytes read.
/// 0 or the Windows error code of opening or reading it.
uint32_t HashFile(const std::string& path, Sha256Digest& digest, uint64_t& size);

}  // namespace platform
