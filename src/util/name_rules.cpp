// Names Windows reads as something other than a file of that name, and the program's state files.
#include "util/name_rules.h"

#include <array>

#include "util/text_utils.h"

namespace kestrun {
namespace {

constexpr std::array<std::string_view, 8> kOwnStateNames = {
    "kestrun.journal",  "kestrun.installed",    "kestrun.installed.copy", "kestrun.fetched",
    "kestrun.manifest", "kestrun.manifest.sig", "kestrun.keys",           "kestrun.store",
};

// The digits Windows counts in COM and LPT device names: 0 to 9 and the superscripts 1, 2 and 3,
// in the ANSI code page or in UTF-8.
bool IsDeviceDigit(std::string_view rest) {
  if (rest.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// Windows opens a device for its name before the first dot, blanks after it dropped, whatever the
// extension: "CON", "nul.txt", "COM1 .log".
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = UpperAscii(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$" || upper == "CLOCK$") {
    return true;
  }
  return upper.size() > 3 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         IsDeviceDigit(std::string_view(upper).substr(3));
}

}  // namespace

std::string ForeignNameReason(std::string_view name) {
  if (name.empty()) return "it is empty";
  for (const char c : name) {
    if (c == ':') return "it names a stream of another file";
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("<>\"/\\|?*").find(c) != std::string_view::npos)
      return "it holds a character Windows does not allow in a file name";
  }
  if (name.back() == '.' || name.back() == ' ') return "Windows drops its trailing dot or blank";
  if (IsDeviceName(name)) return "it names a device";
  return std::string();
}

bool IsOwnStateName(std::string_view name) {
  for (const std::string_view own : kOwnStateNames) {
    if (EqualsNoCase(name, own)) return true;
  }
  return false;
}

}  // namespace kestrun
