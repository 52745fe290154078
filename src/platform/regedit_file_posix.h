// Private to the Linux backend: the registry held in memory and its file form, REGEDIT4 text as
// the Windows registry editor exports it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform {

/// One value; the default value has the empty name.
struct PosixRegValue {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

/// One key with its values and subkeys in creation order. Names keep the case they were
/// created with and are compared without regard to case.
struct PosixRegNode {
  std::string name;
  std::vector<PosixRegValue> values;
  std::vector<std::unique_ptr<PosixRegNode>> subkeys;

  PosixRegNode* FindSubkey(const std::string& key);
  PosixRegValue* FindValue(const std::string& value);
};

/// The seven roots, in the order of RegRoot.
using PosixRegHive = std::array<PosixRegNode, 7>;

/// The full name of a root ("HKEY_LOCAL_MACHINE").
const char* PosixRootName(RegRoot root);

/// True when two names are equal without regard to the case of ASCII letters.
bool PosixSameName(const std::string& a, const std::string& b);

/// Builds the hive from REGEDIT4 text. A text that is not REGEDIT4 or has a line that cannot be
/// read throws RunError naming `fileName` and the line.
void PosixParseRegedit(const std::string& text, const std::string& fileName, PosixRegHive& hive);

/// The REGEDIT4 text of the hive.
std::string PosixFormatRegedit(const PosixRegHive& hive);

}  // namespace platform
