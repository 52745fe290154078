// Text items: the entry step and the item procedure that opens the file for all its entries.
#include "actions/text_action.h"
#include "machine/machine.h"

#include "platform/paths.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "engine/records.h"
#include "script/constants.h"

namespace kestrun {
namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

bool TextLineMatches(const std::string& line, const std::string& prefix) {
  size_t begin = 0, end = line.size();
  while (begin < end && IsTrimmed(line[begin])) ++begin;
  while (end > begin && IsTrimmed(line[end - 1])) --end;
  if (line.empty() || prefix.empty() || end - begin < prefix.size()) return false;
  return EqualsNoCase(std::string_view(line).substr(begin, prefix.size()), prefix);
}

void ApplyTextLine(RunContext& ctx, TextItemState& state, const std::string& prefix,
                   const std::string& fullLine, ActionMode mode) {
  const std::string wanted = ExpandConstants(ctx, DecodeEscapes(prefix), false);
  if (mode != ActionMode::Insert) {
    ReportItem(ctx, Format(kValueLine, wanted));
    ReportFailure(ctx, "Capability not supported.");
    ctx.Success = false;
    return;
  }
  const std::string line = ExpandConstants(ctx, DecodeEscapes(fullLine), false);

  // Once the item has appended, its file reads as ended.
  for (std::string read; state.File->ReadLine(read);) {
    state.LastLine.swap(read);
    if (TextLineMatches(state.LastLine, wanted)) return;
  }

  ReportItem(ctx, Format(kValueLine, wanted));
  // An empty full line would add at most a line end: the file is left as it is.
  if (!line.empty()) {
    state.File->Append(state.LastLine.empty() ? line : "\r\n" + line);
    state.LastLine = line;
  }
  ReportOk(ctx);
}

void TextItem(RunContext& ctx, const ItemRef& item) {
  const std::string path = ExpandConstants(ctx, item.Value, true);
  ReportItem(ctx, Format(kItemLabel, platform::FileNamePart(path)));

  TextItemState state;  // its file is closed when the item ends, also by an exception
  uint32_t code = 0;
  state.File = Installation(ctx).OpenText(path, code);
  if (state.File == nullptr) {
    ReportFailure(ctx,
                  "Can't open or create file " + path + ". Error " + std::to_string(code) + ".");
    ctx.Success = false;
    return;
  }

  const bool handedOver = ForEachEntry(ctx, item, ItemKind::Text, [&](const ItemEntry& entry) {
    ApplyTextLine(ctx, state, entry.Fields[0], entry.Fields[1], item.Mode);
  });
  // The added lines reach the disk once, when the item is done with the file.
  state.File->Close();
  if (!handedOver) EndLine();
}

}  // namespace kestrun
