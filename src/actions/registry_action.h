// Reg items: registry keys and their values. A Reg item opens or creates its key, writes,
// rewrites or deletes listed values, or deletes the key itself.
#pragma once

#include <cstdint>
#include <string>

#include "engine/item.h"
#include "engine/records.h"
#include "platform/registry.h"

namespace kestrun {

/// The state of one Reg item, made by RegItem and handed to both operations.
struct RegItemState {
  platform::RegKey Key = platform::kNoKey;  // replaced by every successful open, create, reopen
  std::string KeyPath;                      // Reg{N} as read, before substitution
  bool OpenedForWriting = false;            // Key is held with write access for the rest
  bool KeyCreated = false;                  // the first key step made the key: a change of its own
};

/// What ApplyRegistryKey does with the item's key.
enum class KeyStep {
  OpenOrCreate,      // opens it, or creates it when it is missing (label printed)
  Open,              // opens it (label printed)
  Delete,            // deletes it
  ReopenForWriting,  // reopens it with write access, at most once per item
};

/// One step on the item's key. Stores the registry result in LastErrorCode; false after
/// reporting the failure itself.
bool ApplyRegistryKey(RunContext& ctx, RegItemState& state, const std::string& keyPath,
                      KeyStep step);

/// Writes (Insert, Update) or deletes (Delete) one value of the open key when the value's
/// state asks for it; prints the value line and the outcome, and folds it into Success.
void ApplyRegistryValue(RunContext& ctx, RegItemState& state, const std::string& name,
                        const std::string& value, ActionMode mode, char typeLetter);

/// A value as it is written: registry type and data bytes.
struct RegistryData {
  uint32_t Type = platform::kRegSz;
  std::string Bytes;
};

/// The data of a processed value text for a type letter: S and M the text and a zero byte,
/// I the text read as a 32-bit integer (0 when it is none), any other letter the bytes as they
/// are.
RegistryData EncodeRegistryValue(char typeLetter, const std::string& text);

/// True when a stored value differs from the new data and Update must rewrite it.
bool RegistryValueDiffers(uint32_t storedType, const std::string& stored, const RegistryData& data);

/// The Reg item procedure.
void RegItem(RunContext& ctx, const ItemRef& item);

}  // namespace kestrun
