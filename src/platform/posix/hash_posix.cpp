// SHA-256 on Linux through OpenSSL's libcrypto, which uses the processor's SHA instructions
// where it has them.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "case_path_standin.h"
#include "platform/errors.h"
#include "platform/hash.h"
#include "machine_standin.h"

namespace platform {
namespace {

// The library fails only without memory or without the algorithm; either ends the run.
[[noreturn]] void HashFailed() { throw util::RunError("A call to an OS function failed"); }

}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->context = EVP_MD_CTX_new();
  if (impl_->context == nullptr || EVP_DigestInit_ex(impl_->context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(impl_->context);
    impl_->context = nullptr;
    HashFailed();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->context); }

void Sha256::Update(const void* data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(impl_->context, data, size) != 1) HashFailed();
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->context, digest.data(), &length) != 1 || length != digest.size()) {
    HashFailed();
  }
  return digest;
}

uint32_t HashFile(const std::string& path, Sha256Digest& digest, uint64_t& size) {
  std::string p = PosixPath(path);
  const int fd = PosixOpenCase(p, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return PosixErrorCode(errno, p);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 hash;
  // One buffer for every file the thread hashes: /publish hashes thousands of files, most of
  // them far smaller than the buffer, which would otherwise be allocated and cleared for each.
  thread_local std::vector<unsigned char> buffer(size_t{1} << 20);
  size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const uint32_t code = PosixErrorCode(errno, p);
      ::close(fd);
      return code;
    }
    if (n == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  digest = hash.Final();
  return util::kErrorSuccess;
}

}  // namespace platform
