// Text items: lines that a text file must hold. In the Insert section a line beginning with
// each entry's prefix is looked for, and the entry's full line appended when there is none.
#pragma once

#include <string>

#include "engine/item.h"
#include <memory>

#include "machine/machine.h"

namespace kestrun {

/// The state of one Text item: its open file, read once from the start for all entries.
struct TextItemState {
  std::unique_ptr<TextTarget> File;  // read until the first append, then added to at its end
  std::string LastLine;              // the last line read, or the full line last appended
};

/// True when a line of the file satisfies a prefix: the line without leading and trailing
/// characters of codes 0 to 32 begins with the prefix, letter case ignored; an empty line or
/// an empty prefix never matches.
bool TextLineMatches(const std::string& line, const std::string& prefix);

/// One entry of a Text item (Insert only): reads on until a line matches the prefix, else
/// appends the full line, CR LF before it when the last line is not empty. Outside Insert it
/// fails with "Capability not supported.". A read or write error throws RunError.
void ApplyTextLine(RunContext& ctx, TextItemState& state, const std::string& prefix,
                   const std::string& fullLine, ActionMode mode);

/// The Text item procedure.
void TextItem(RunContext& ctx, const ItemRef& item);

}  // namespace kestrun
