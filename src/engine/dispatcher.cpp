// The walk over the action sections of one script.
#include "engine/dispatcher.h"

#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/screen.h"
#include "engine/records.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

// Runs the items of one kind in one pass; false when an item failed.
bool RunKind(RunContext& ctx, const ItemProcedures& procedures, const std::string& scriptPath,
             const std::string& section, ActionMode mode, size_t kind) {
  for (int n = 1;; ++n) {
    ItemRef item{scriptPath, section, kItemKinds[kind].Stem + std::to_string(n), std::string(),
                 mode};
    item.Value = platform::ReadProfileString(scriptPath, section, item.ItemKey);
    if (item.Value.empty()) break;
    platform::SleepMs(ctx.Pause);
    if (n == 1) ctx.PendingKindHeader = kItemKinds[kind].Header;
    {
      // The report of one item goes out in one write where the output is not a console: an
      // item of thousands of values would otherwise cost three writes a value.
      struct Gathering {
        Gathering() { GatherOutput(true); }
        ~Gathering() { GatherOutput(false); }
      } gathering;
      procedures[kind](ctx, item);
      FlushGathered();
    }
    if (!ctx.Success) return false;
  }
  return true;
}

// Runs one pass (a section or its computer section); false when an item failed.
bool RunPass(RunContext& ctx, const ItemProcedures& procedures, const std::string& scriptPath,
             const std::string& section, const SectionSpec& kind) {
  std::string order = UpperAscii(platform::ReadProfileString(scriptPath, section, kItemOrderKey));
  if (order.empty()) order = kind.DefaultItemOrder;
  for (char letter : order) {
    for (size_t k = 0; k < std::size(kItemKinds); ++k) {
      if (kItemKinds[k].Letter == letter &&
          !RunKind(ctx, procedures, scriptPath, section, kind.Mode, k)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void RunActionSections(RunContext& ctx, const std::string& scriptPath,
                       const ItemProcedures& procedures) {
  std::string order =
      UpperAscii(platform::ReadProfileString(scriptPath, "Options", kSectionOrderKey));
  if (order.empty()) order = kDefaultSectionOrder;
  for (char letter : order) {
    for (const SectionSpec& section : kActionSections) {
      if (section.Letter != letter) continue;
      ctx.PendingSectionHeader = section.Header;
      if (!RunPass(ctx, procedures, scriptPath, section.Name, section)) return;
      ctx.PendingSectionHeader += " [ " + ctx.ComputerName + " ]";
      if (!RunPass(ctx, procedures, scriptPath, std::string(section.Name) + "." + ctx.ComputerName,
                   section))
        return;
    }
  }
}

}  // namespace kestrun
