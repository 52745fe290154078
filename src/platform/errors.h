// The error raised when a platform call fails, whose message carries the system's own text for
// the code; the codes themselves are in base/errors.h.
#pragma once

#include <cstdint>
#include <string>

#include "util/errors.h"

namespace platform {

/// A platform call whose failure the program raises as an error ("System Error.  Code: %d."
/// and the system's text on the next line).
class OsError : public util::RunError {
 public:
  explicit OsError(uint32_t code);
  uint32_t Code() const { return code_; }

 private:
  uint32_t code_;
};

/// Throws OsError for `code`.
[[noreturn]] void RaiseOsError(uint32_t code);

/// The system's text for `code` with trailing control characters, blanks and dots removed;
/// empty when the system has no text for the code.
std::string CleanErrorText(uint32_t code);

}  // namespace platform
