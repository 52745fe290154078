// Base64 (RFC 4648, with padding) for keys and signatures kept as text.
#pragma once

#include <string>

namespace platform {

/// The bytes as base64 text on one line.
std::string Base64Encode(const std::string& bytes);

/// Reads base64 text (padded, no blanks or line ends inside); false for anything else.
bool Base64Decode(const std::string& text, std::string& bytes);

}  // namespace platform
