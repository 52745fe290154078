// Ini items: the value step and the item procedure that walks an item's entries.
#include "actions/ini_action.h"
#include "machine/machine.h"

#include <optional>

#include "platform/paths.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "engine/records.h"
#include "platform/profile.h"
#include "script/constants.h"

namespace kestrun {
namespace {

std::string EntryField(int m, const char* field) {
  return KindOf(ItemKind::Ini).EntryInfix + std::to_string(m) + field;
}

// The series of writes of one item; an item ended by an error still writes what it changed.
class WriteSeries {
 public:
  WriteSeries(Machine& machine, const std::string& file) : machine_(machine), file_(file) {
    machine_.BeginProfileWrites(file_);
  }
  ~WriteSeries() {
    if (open_) machine_.EndProfileWrites(file_);
  }
  WriteSeries(const WriteSeries&) = delete;
  WriteSeries& operator=(const WriteSeries&) = delete;
  uint32_t End() {
    open_ = false;
    return machine_.EndProfileWrites(file_);
  }

 private:
  Machine& machine_;
  std::string file_;
  bool open_ = true;
};

}  // namespace

void ApplyIniValue(RunContext& ctx, const std::string& filePath, const std::string& section,
                   const std::string& name, const std::string& value, ActionMode mode) {
  const std::string sectionName = ExpandConstants(ctx, section, false);
  const std::string keyName = ExpandConstants(ctx, name, false);
  // The profile functions take C strings: the text up to its first zero byte is what is
  // written, and what the key is compared with.
  const std::string text = UpToZero(ExpandConstants(ctx, DecodeEscapes(value), false));

  // An empty key name addresses the whole section: the read lists its key names, and a write
  // or delete replaces or removes the section.
  const std::optional<std::string> key =
      keyName.empty() ? std::nullopt : std::optional<std::string>(keyName);
  const std::string stored =
      UpToZero(Installation(ctx).ReadProfileString(filePath, sectionName, key));
  const bool present = !stored.empty();

  bool write = false, remove = false;
  switch (mode) {
    case ActionMode::Insert: write = !present && !text.empty(); break;
    case ActionMode::Update: write = present ? stored != text : !text.empty(); break;
    case ActionMode::Delete: remove = present; break;
    default: break;
  }
  if (!write && !remove) return;

  PrintValueLabel(Format(kValueLine, keyName));
  const uint32_t code = Installation(ctx).WriteProfileValue(
      filePath, sectionName, key, remove ? std::nullopt : std::optional<std::string>(text));
  if (code != 0) {
    ctx.LastErrorCode = static_cast<int32_t>(code);
    ctx.Success = false;
    ReportFailure(ctx, code);
  } else {
    ReportOk(ctx);
  }
}

void IniItem(RunContext& ctx, const ItemRef& item) {
  const std::string filePath = ExpandConstants(ctx, item.Value, true);
  ReportItem(ctx, Format(kItemLabel, platform::FileNamePart(filePath)));

  // The item's values reach the file together, when the item is done with it.
  WriteSeries series(Installation(ctx), filePath);
  const bool handedOver = ForEachEntry(ctx, item, ItemKind::Ini, [&](const ItemEntry& entry) {
    const auto& [name, section, value] = entry.Fields;
    // A name that substitution empties would address the whole section (a write would remove
    // it): the entry is refused and the file left as it is.
    if (ExpandConstants(ctx, name, false).empty()) {
      Print(Format(kValueLine, std::string()));
      ctx.Success = false;
      ReportFailure(ctx, item.ItemKey + EntryField(entry.Number, "Name") +
                             " names no key in section [" + ExpandConstants(ctx, section, false) +
                             "]: the name is empty after substitution.");
      return;
    }
    ApplyIniValue(ctx, filePath, section, name, value, item.Mode);
  });
  if (const uint32_t code = series.End(); code != 0) {
    if (!handedOver) EndLine();
    Print(Format(kValueLine, platform::FileNamePart(filePath)));
    ctx.LastErrorCode = static_cast<int32_t>(code);
    ctx.Success = false;
    ReportFailure(ctx, code);
    return;
  }
  if (!handedOver && ctx.Success) EndLine();
}

}  // namespace kestrun
