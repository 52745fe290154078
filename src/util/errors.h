// Windows error codes used by both builds, and the unexpected error that ends a run through the
// driver's catch-all handler. Every layer, the platform layer included, uses them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace util {

// Windows error codes. The POSIX backend maps errno onto these so that the logic above the seam
// sees the same outcomes on both builds.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorBadPathname = 161;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorDirectory = 267;
inline constexpr uint32_t kErrorMessageNotFound = 317;
inline constexpr uint32_t kErrorFileCorrupt = 1392;
// The network's answers for a share or server that cannot be reached.
inline constexpr uint32_t kErrorRemoteNotListening = 51;
inline constexpr uint32_t kErrorBadNetPath = 53;
inline constexpr uint32_t kErrorUnexpectedNetError = 59;
inline constexpr uint32_t kErrorNetNameDeleted = 64;
inline constexpr uint32_t kErrorBadNetName = 67;
inline constexpr uint32_t kErrorNoNetwork = 1222;
inline constexpr uint32_t kErrorNetworkUnreachable = 1231;
inline constexpr uint32_t kErrorLogonFailure = 1326;
/// This program's own code (bit 29 marks codes of applications): a verified copy read bytes
/// other than the published ones.
inline constexpr uint32_t kErrorReleaseMismatch = 0x20000001;
/// This program's own code: a transfer from a web server failed; the HTTP layer keeps the
/// reason (platform::LastHttpError).
inline constexpr uint32_t kErrorHttpFailed = 0x20000002;

/// An unexpected error: its message is what the catch-all handler reports.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace util
