// The walk over the action sections of one script.
#include "engine/dispatcher.h"

#include "actions/bde_action.h"
#include "actions/dir_action.h"
#include "actions/file_action.h"
#include "actions/ini_action.h"
#include "actions/registry_action.h"
#include "actions/text_action.h"
#include "engine/records.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "run/context.h"
#include "script/text_utils.h"

namespace kestrun {
namespace {

const ItemProcedures kActionProcedures = {BdeAliasItem, DirItem, FileItem, IniItem, RegItem, TextItem};
ItemProcedures gProcedures = kActionProcedures;

// Runs the items of one kind in one pass; false when an item failed.
bool RunKind(const std::string& scriptPath, const std::string& section, char mode, size_t kind) {
  RunContext& ctx = Ctx();
  for (int n = 1;; ++n) {
    ItemRef item{scriptPath, section, kItemKinds[kind].Stem + std::to_string(n), std::string(), mode};
    item.Value = platform::ReadProfileString(scriptPath, section, item.ItemKey);
    if (item.Value.empty()) break;
    platform::SleepMs(ctx.Pause);
    if (n == 1) ctx.PendingKindHeader = kItemKinds[kind].Header;
    gProcedures[kind](item);
    if (!ctx.Success) return false;
  }
  return true;
}

// Runs one pass (a section or its computer section); false when an item failed.
bool RunPass(const std::string& scriptPath, const std::string& section, const SectionSpec& kind) {
  std::string order = UpperAscii(platform::ReadProfileString(scriptPath, section, kItemOrderKey));
  if (order.empty()) order = kind.DefaultItemOrder;
  for (char letter : order) {
    for (size_t k = 0; k < std::size(kItemKinds); ++k) {
      if (kItemKinds[k].Letter == letter && !RunKind(scriptPath, section, kind.Letter, k)) return false;
    }
  }
  return true;
}

}  // namespace

void RunActionSections(const std::string& scriptPath) {
  RunContext& ctx = Ctx();
  std::string order = UpperAscii(platform::ReadProfileString(scriptPath, "Options", kSectionOrderKey));
  if (order.empty()) order = kDefaultSectionOrder;
  for (char letter : order) {
    for (const SectionSpec& section : kActionSections) {
      if (section.Letter != letter) continue;
      ctx.PendingSectionHeader = section.Header;
      if (!RunPass(scriptPath, section.Name, section)) return;
      ctx.PendingSectionHeader += " [ " + ctx.ComputerName + " ]";
      if (!RunPass(scriptPath, std::string(section.Name) + "." + ctx.ComputerName, section)) return;
    }
  }
}

void SetItemProcedures(const ItemProcedures& procedures) { gProcedures = procedures; }

void ResetItemProcedures() { gProcedures = kActionProcedures; }

}  // namespace kestrun
