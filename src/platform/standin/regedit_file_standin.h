// Private to the Linux backend: the registry held in memory and its file form, REGEDIT4 text as
// the Windows registry editor exports it.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/registry.h"

namespace platform {

/// One value; the default value has the empty name.
struct PosixRegValue {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

/// One key with its values and subkeys in creation order. Names keep the case they were
/// created with and are compared without regard to case; look-ups by name take constant time.
/// The lists are read directly and changed only through the member functions.
struct PosixRegNode {
  using Subkeys = std::list<std::unique_ptr<PosixRegNode>>;

  std::string name;
  std::list<PosixRegValue> values;
  Subkeys subkeys;

  PosixRegNode* FindSubkey(const std::string& key);
  PosixRegValue* FindValue(const std::string& value);
  /// A new last subkey; the caller makes sure no subkey has the name yet.
  PosixRegNode& AddSubkey(const std::string& key);
  /// Gives the value its type and data, adding it as the last value when there is none.
  void SetValue(PosixRegValue value);
  /// False when there is no such value.
  bool RemoveValue(const std::string& value);
  /// Takes a subkey out; `next` receives where it stood, for PutBackSubkey.
  std::unique_ptr<PosixRegNode> TakeSubkey(const std::string& key, Subkeys::iterator& next);
  void PutBackSubkey(Subkeys::iterator next, std::unique_ptr<PosixRegNode> key);

 private:
  std::unordered_map<std::string, std::list<PosixRegValue>::iterator> valueIndex_;
  std::unordered_map<std::string, Subkeys::iterator> subkeyIndex_;
};

/// The seven roots, in the order of RegRoot.
using PosixRegHive = std::array<PosixRegNode, 7>;

/// The full name of a root ("HKEY_LOCAL_MACHINE").
const char* PosixRootName(RegRoot root);

/// Builds the hive from REGEDIT4 text. A text that is not REGEDIT4 or has a line that cannot be
/// read throws util::RunError naming `fileName` and the line.
void PosixParseRegedit(const std::string& text, const std::string& fileName, PosixRegHive& hive);

/// The REGEDIT4 text of the hive.
std::string PosixFormatRegedit(const PosixRegHive& hive);

}  // namespace platform
