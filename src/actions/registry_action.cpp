// Reg items: the key steps, the value writes and the item procedure that drives them.
#include "actions/registry_action.h"
#include "machine/machine.h"

#include "util/errors.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "engine/records.h"
#include "platform/key_path.h"
#include "script/constants.h"

namespace kestrun {
namespace {

constexpr size_t kValueBufferSize = 260;

// The key's default value is written "%default%" in scripts.
std::string RegistryValueName(RunContext& ctx, const std::string& name) {
  const std::string expanded = ExpandConstants(ctx, name, false);
  return EqualsNoCase(expanded, "%default%") ? std::string() : expanded;
}

int32_t StoredNumber(const std::string& stored) {
  uint32_t bits = 0;
  for (size_t i = 0; i < 4 && i < stored.size(); ++i) {
    bits |= static_cast<uint32_t>(static_cast<unsigned char>(stored[i])) << (8 * i);
  }
  return static_cast<int32_t>(bits);
}

// The registry key of an item: the state's key is flushed when it was written and closed when
// the item ends, also when an exception leaves the item.
class RegItemKeyGuard {
 public:
  RegItemKeyGuard(Machine& machine, RegItemState& state) : machine_(machine), state_(state) {}
  ~RegItemKeyGuard() {
    if (state_.OpenedForWriting) machine_.RegFlush(state_.Key);
    machine_.RegClose(state_.Key);
    state_.Key = platform::kNoKey;
  }
  RegItemKeyGuard(const RegItemKeyGuard&) = delete;
  RegItemKeyGuard& operator=(const RegItemKeyGuard&) = delete;

 private:
  Machine& machine_;
  RegItemState& state_;
};

}  // namespace

RegistryData EncodeRegistryValue(char typeLetter, const std::string& text) {
  RegistryData data;
  data.Type = platform::kRegBinary;
  for (const RegistryTypeLetter& row : kRegistryTypeLetters) {
    if (row.Letter == typeLetter) data.Type = row.Type;
  }
  switch (data.Type) {
    case platform::kRegSz:
    case platform::kRegMultiSz: data.Bytes = text + '\0'; break;
    case platform::kRegDword: {
      int32_t number = 0;
      if (!ParseInteger(text, number)) number = 0;
      const auto bits = static_cast<uint32_t>(number);
      for (int i = 0; i < 4; ++i) data.Bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
      break;
    }
    default: data.Bytes = text; break;
  }
  return data;
}

bool RegistryValueDiffers(uint32_t storedType, const std::string& stored,
                          const RegistryData& data) {
  if (storedType != data.Type) return true;
  // The data of a text type carries one zero byte more than the text.
  const bool isText = data.Type == platform::kRegSz || data.Type == platform::kRegMultiSz;
  const size_t textLength = isText ? data.Bytes.size() - 1 : data.Bytes.size();
  if (isText && stored.size() != textLength + 1) return true;
  if (data.Type == platform::kRegBinary && stored.size() != textLength) return true;
  if (data.Type == platform::kRegDword) return StoredNumber(stored) != StoredNumber(data.Bytes);
  return stored.compare(0, textLength, data.Bytes, 0, textLength) != 0;
}

bool ApplyRegistryKey(RunContext& ctx, RegItemState& state, const std::string& keyPath,
                      KeyStep step) {
  if (step == KeyStep::ReopenForWriting && state.Key != platform::kNoKey &&
      state.OpenedForWriting) {
    return true;
  }
  uint32_t access = platform::kKeyRead;
  if (step == KeyStep::ReopenForWriting) {
    Installation(ctx).RegClose(state.Key);
    state.Key = platform::kNoKey;
    access = platform::kKeyWriteAccess;
  }

  const std::string path = ExpandConstants(ctx, keyPath, false);
  uint32_t code = util::kErrorInvalidHandle;  // an empty path names no root at all
  if (!path.empty()) {
    const platform::KeyPath parsed = platform::ParseKeyPath(path);
    if (step == KeyStep::Delete) {
      code = Installation(ctx).RegRemoveKey(parsed.Root, parsed.Subkey);
    } else {
      platform::RegKey key = platform::kNoKey;
      code = Installation(ctx).RegOpen(parsed.Root, parsed.Subkey, access, key);
      if (code != 0 && step != KeyStep::Open) {
        code = Installation(ctx).RegCreate(parsed.Root, parsed.Subkey, access, key);
        if (step == KeyStep::OpenOrCreate && code == 0) state.KeyCreated = true;
      }
      state.Key = code == 0 ? key : platform::kNoKey;
    }
    // A key that a Delete item finds gone is like an absent value: nothing to do, nothing shown.
    if (step == KeyStep::Open && code == util::kErrorFileNotFound) {
      ctx.LastErrorCode = static_cast<int32_t>(code);
      return false;
    }
    if (step == KeyStep::OpenOrCreate || step == KeyStep::Open) {
      ReportItem(ctx, Format(kItemLabel, path));
    }
  } else if (step != KeyStep::Delete) {
    state.Key = platform::kNoKey;
  }
  ctx.LastErrorCode = static_cast<int32_t>(code);

  if (code == 0 && access == platform::kKeyWriteAccess) state.OpenedForWriting = true;
  if (code != 0) {
    ReportFailure(ctx, code);
    return false;
  }
  return true;
}

void ApplyRegistryValue(RunContext& ctx, RegItemState& state, const std::string& name,
                        const std::string& value, ActionMode mode, char typeLetter) {
  RegistryData data;
  if (mode != ActionMode::Delete) {
    data = EncodeRegistryValue(typeLetter, ExpandConstants(ctx, DecodeEscapes(value), false));
  }

  const std::string valueName = RegistryValueName(ctx, name);
  uint32_t storedType = 0;
  std::string stored;
  // A value that exists is present whatever its size: a long one is read whole, into a buffer
  // of its own size (asked again while it keeps growing).
  size_t storedSize = 0;
  uint32_t query = Installation(ctx).RegQuery(state.Key, valueName, storedType, stored,
                                              kValueBufferSize, &storedSize);
  for (int tries = 0; query == util::kErrorMoreData && tries < 8; ++tries) {
    query = Installation(ctx).RegQuery(state.Key, valueName, storedType, stored, storedSize,
                                       &storedSize);
  }
  const bool present = query == 0 || query == util::kErrorMoreData;

  bool change = false;
  switch (mode) {
    case ActionMode::Insert: change = !present; break;
    case ActionMode::Update:
      change = !present || RegistryValueDiffers(storedType, stored, data);
      break;
    case ActionMode::Delete: change = present; break;
    default: break;
  }
  if (!change) return;

  PrintValueLabel(Format(kValueLine, valueName));
  uint32_t code = 0;
  if (ApplyRegistryKey(ctx, state, state.KeyPath, KeyStep::ReopenForWriting)) {
    code = mode == ActionMode::Delete
               ? Installation(ctx).RegRemoveValue(state.Key, valueName)
               : Installation(ctx).RegSet(state.Key, valueName, data.Type, data.Bytes);
    ctx.LastErrorCode = static_cast<int32_t>(code);
  } else {
    // A reopen that failed has reported itself; its code is reported once more for the value.
    code = static_cast<uint32_t>(ctx.LastErrorCode);
  }
  ctx.Success = ctx.Success && code == 0;
  if (code == 0) {
    ReportOk(ctx);
  } else {
    ReportFailure(ctx, code);
  }
}

void RegItem(RunContext& ctx, const ItemRef& item) {
  RegItemState state;
  state.KeyPath = item.Value;
  RegItemKeyGuard guard(Installation(ctx), state);

  if (item.Mode == ActionMode::Delete) {
    ApplyRegistryKey(ctx, state, state.KeyPath, KeyStep::Open);
  } else if (ctx.Success) {
    ctx.Success = ApplyRegistryKey(ctx, state, state.KeyPath, KeyStep::OpenOrCreate);
  }
  if (state.Key == platform::kNoKey) return;

  state.OpenedForWriting = false;
  const bool handedOver = ForEachEntry(ctx, item, ItemKind::Reg, [&](const ItemEntry& entry) {
    const auto& [name, type, value] = entry.Fields;
    const char typeLetter = type.empty() ? 'S' : UpperAscii(type.substr(0, 1))[0];
    ApplyRegistryValue(ctx, state, name, value, item.Mode, typeLetter);
  });

  // A key made or deleted without values is a change of its own and shows its marker; a key
  // that was there already only ends its label line.
  if (!handedOver) {
    bool changed = state.KeyCreated;
    if (item.Mode == ActionMode::Delete && ctx.Success) {
      ctx.Success = ApplyRegistryKey(ctx, state, state.KeyPath, KeyStep::Delete);
      changed = ctx.Success;
    }
    if (ctx.Success) {
      if (changed) {
        ReportOk(ctx);
      } else {
        EndLine();
      }
    }
  }

  // Changes that cannot be written to disk fail the item, as a failed write call does.
  if (state.OpenedForWriting && state.Key != platform::kNoKey) {
    state.OpenedForWriting = false;
    const uint32_t code = Installation(ctx).RegFlush(state.Key);
    if (code != 0) {
      ctx.LastErrorCode = static_cast<int32_t>(code);
      ctx.Success = false;
      ReportFailure(ctx, code);
    }
  }
}

}  // namespace kestrun
