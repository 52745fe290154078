// Raising platform errors and cleaning the system's error texts; the same on both builds.
#include "platform/errors.h"

#include "platform/http.h"
#include "platform/system.h"

namespace platform {
namespace {

std::string OsErrorMessage(uint32_t code) {
  if (code == 0) return "A call to an OS function failed";
  return "System Error.  Code: " + std::to_string(code) + ".\n" + CleanErrorText(code);
}

}  // namespace

OsError::OsError(uint32_t code) : util::RunError(OsErrorMessage(code)), code_(code) {}

void RaiseOsError(uint32_t code) { throw OsError(code); }

std::string CleanErrorText(uint32_t code) {
  std::string text = code == util::kErrorHttpFailed ? LastHttpError() : SystemErrorText(code);
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}

}  // namespace platform
