// SHA-256 on Linux through OpenSSL's libcrypto, which uses the processor's SHA instructions
// where it has them.
#include <openssl/evp.h>

#include "platform/errors.h"
#include "platform/hash.h"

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

}  // namespace platform
