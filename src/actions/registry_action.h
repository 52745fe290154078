// Reg items: registry keys and their values. A Reg item opens or creates its key, writes,
// rewrites or deletes listed values, or deletes the key itself.
#pragma once

#include <cstdint>
#include <string>

#include "engine/item.h"
#include "platform/registry.h"

namespace kestrun {

/// The state of one Reg item, made by RegItem and handed to both operations.
struct RegItemState {
  platform::RegKey Key = platform::kNoKey;  // replaced by every successful open, create, reopen
  std::string KeyPath;                      // Reg{N} as read, before substitution
  bool OpenedForWriting = false;            // Key is held with write access for the rest
};

/// Key step letters of ApplyRegistryKey besides the ActionMode letters I and U (open, or create).
inline constexpr char kOpenKeyOnly = 'O';
inline constexpr char kDeleteKey = 'D';
inline constexpr char kReopenForWriting = 'W';

/// One step on the item's key: I/U open or create it (label printed), O opens it (label
/// printed), D deletes it, W reopens it with write access (at most once per item). Stores the
/// registry result in LastErrorCode; false after reporting the failure itself.
bool ApplyRegistryKey(RegItemState& state, const std::string& keyPath, char step);

/// Writes (Insert, Update) or deletes (Delete) one value of the open key when the value's
/// state asks for it; prints the value line and the outcome, and folds it into Success.
void ApplyRegistryValue(RegItemState& state, const std::string& name, const std::string& value,
                        char mode, char typeLetter);

/// A value as it is written: registry type and data bytes.
struct RegistryData {
  uint32_t Type = platform::kRegSz;
  std::string Bytes;
};

struct RegistryTypeLetter {
  char Letter;
  uint32_t Type;
  const char* Name;
};

/// The type letters of Reg{N}Val{M}Type (its first character in upper case); any other letter
/// writes binary data, as B does.
inline constexpr RegistryTypeLetter kRegistryTypeLetters[] = {
    {'S', platform::kRegSz, "REG_SZ"},
    {'M', platform::kRegMultiSz, "REG_MULTI_SZ"},
    {'I', platform::kRegDword, "REG_DWORD"},
    {'B', platform::kRegBinary, "REG_BINARY"},
};

/// The data of a processed value text for a type letter: S and M the text and a zero byte,
/// I the text read as a 32-bit integer (0 when it is none), any other letter the bytes as they
/// are.
RegistryData EncodeRegistryValue(char typeLetter, const std::string& text);

/// True when a stored value differs from the new data and Update must rewrite it.
bool RegistryValueDiffers(uint32_t storedType, const std::string& stored,
                          const RegistryData& data);

/// The Reg item procedure.
void RegItem(const ItemRef& item);

}  // namespace kestrun
