// The walk over the action sections of one script.
#include "engine/dispatcher.h"

#include "platform/profile.h"
#include "platform/system.h"
#include "base/run_context.h"
#include "base/text_utils.h"

namespace kestrun {
namespace {

struct Kind {
  char letter;
  const char* stem;
  const char* header;
};

constexpr Kind kKinds[] = {
    {'B', "BDEAlias", "   BDE aliases:"}, {'D', "Dir", "   directories:"},
    {'F', "File", "   files:"},           {'I', "Ini", "   ini-files:"},
    {'R', "Reg", "   registry keys:"},    {'T', "Text", "   text files:"},
};

struct Section {
  char letter;
  const char* name;
  const char* header;
  const char* itemOrder;
};

constexpr Section kSections[] = {
    {'I', "Insert", "=> Inserting", "DFRIBT"},
    {'U', "Update", "=> Updating", "FRIB"},
    {'D', "Delete", "=> Deleting", "FDRIB"},
};

// Runs the items of one kind in one pass; false when an item failed.
bool RunKind(RunContext& ctx, const ItemProcedures& procedures, const std::string& scriptPath,
             const std::string& section, char mode, size_t kind) {
  for (int n = 1;; ++n) {
    ItemRef item{scriptPath, section, kKinds[kind].stem + std::to_string(n), std::string(), mode};
    item.Value = platform::ReadProfileString(scriptPath, section, item.ItemKey);
    if (item.Value.empty()) break;
    platform::SleepMs(ctx.Pause);
    if (n == 1) ctx.PendingKindHeader = kKinds[kind].header;
    procedures[kind](ctx, item);
    if (!ctx.Success) return false;
  }
  return true;
}

// Runs one pass (a section or its computer section); false when an item failed.
bool RunPass(RunContext& ctx, const ItemProcedures& procedures, const std::string& scriptPath,
             const std::string& section, const Section& kind) {
  std::string order = UpperAscii(platform::ReadProfileString(scriptPath, section, "ItemOrder"));
  if (order.empty()) order = kind.itemOrder;
  for (char letter : order) {
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      if (kKinds[k].letter == letter && !RunKind(ctx, procedures, scriptPath, section, kind.letter, k)) return false;
    }
  }
  return true;
}

}  // namespace

void RunActionSections(RunContext& ctx, const std::string& scriptPath,
                       const ItemProcedures& procedures) {
  std::string order = UpperAscii(platform::ReadProfileString(scriptPath, "Options", "SectionOrder"));
  if (order.empty()) order = "IUD";
  for (char letter : order) {
    for (const Section& section : kSections) {
      if (section.letter != letter) continue;
      ctx.PendingSectionHeader = section.header;
      if (!RunPass(ctx, procedures, scriptPath, section.name, section)) return;
      ctx.PendingSectionHeader += " [ " + ctx.ComputerName + " ]";
      if (!RunPass(ctx, procedures, scriptPath, std::string(section.name) + "." + ctx.ComputerName, section)) return;
    }
  }
}

}  // namespace kestrun
