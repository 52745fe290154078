// SHA-256 on Windows through the system's BCrypt provider.
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "platform/errors.h"
#include "platform/hash.h"

namespace platform {
namespace {

// BCrypt answers NTSTATUS values, which are not Windows error codes: a failure ends the run
// with the text for a failed call.
[[noreturn]] void HashFailed() { throw util::RunError("A call to an OS function failed"); }

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The provider is opened once per process and kept: opening it is the costly part.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    const NTSTATUS status =
        BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return Succeeded(status) ? handle : nullptr;
  }();
  if (provider == nullptr) HashFailed();
  return provider;
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!Succeeded(BCryptCreateHash(Provider(), &impl_->hash, nullptr, 0, nullptr, 0, 0)))
    HashFailed();
}

Sha256::~Sha256() {
  if (impl_->hash != nullptr) BCryptDestroyHash(impl_->hash);
}

void Sha256::Update(const void* data, size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  // BCryptHashData takes at most a ULONG at a time.
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(size > 0x40000000 ? 0x40000000 : size);
    if (!Succeeded(BCryptHashData(impl_->hash, bytes, piece, 0))) HashFailed();
    bytes += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  if (!Succeeded(
          BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    HashFailed();
  }
  return digest;
}

uint32_t HashFile(const std::string& path, Sha256Digest& digest, uint64_t& size) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  Sha256 hash;
  std::vector<unsigned char> buffer(size_t{1} << 20);
  size = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return error;
    }
    if (n == 0) break;
    hash.Update(buffer.data(), n);
    size += n;
  }
  CloseHandle(file);
  digest = hash.Final();
  return util::kErrorSuccess;
}

}  // namespace platform
