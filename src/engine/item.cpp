// Reading the keys of an item record.
#include "engine/item.h"

#include "console/report.h"
#include "engine/records.h"
#include "platform/profile.h"
#include "machine/machine.h"

namespace kestrun {

std::string ReadScriptKey(const std::string& scriptPath, const std::string& section,
                          const std::string& key) {
  return platform::ReadProfileString(scriptPath, section, key);
}

// The entry is reused from one number to the next, which is how a carried field keeps the previous
// entry's value. For an Ini item in the Delete section reads is 2, so Name and Section are read
// and Value is left empty.
bool ForEachEntry(RunContext& ctx, const ItemRef& item, ItemKind kind,
                  const std::function<void(const ItemEntry&)>& apply) {
  const KindSpec& shape = KindOf(kind);
  const size_t reads =
      item.Mode == ActionMode::Delete ? shape.DeleteReads : std::size(shape.EntryFields);
  ItemEntry entry;
  bool handedOver = false;
  for (entry.Number = 1;; ++entry.Number) {
    // For item Ini3 and entry 2 the keys read are Ini3Val2Name, Ini3Val2Section and Ini3Val2Value.
    const std::string prefix = shape.EntryInfix + std::to_string(entry.Number);
    for (size_t f = 0; f < std::size(shape.EntryFields); ++f) {
      if (shape.EntryFields[f] == nullptr || f >= reads) {
        entry.Fields[f].clear();
        continue;
      }
      std::string read = ReadItemField(item, prefix + shape.EntryFields[f]);
      // A carried field left out keeps the value of the entry before.
      if (static_cast<int>(f) != shape.CarriedField || !read.empty() || entry.Number == 1) {
        entry.Fields[f] = std::move(read);
      }
    }
    if (entry.Fields[0].empty()) break;
    if (shape.CarriedField >= 0 && entry.Fields[static_cast<size_t>(shape.CarriedField)].empty())
      break;
    if (entry.Number == 1) EndLine();
    // Set before apply runs, so the result is true even when that first entry fails.
    handedOver = true;
    apply(entry);
    if (!ctx.Success) break;
  }
  return handedOver;
}

std::string ReadItemField(const ItemRef& item, const std::string& field) {
  // The field is appended to the item key directly: File2 with Flags reads the key File2Flags.
  return ReadScriptKey(item.ScriptPath, item.Section, item.ItemKey + field);
}

}  // namespace kestrun
