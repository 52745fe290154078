// Included scripts, depth first.
#include "run/includes.h"

#include "base/machine.h"

#include <vector>

#include "actions/file_action.h"
#include "base/paths.h"
#include "base/run_context.h"
#include "base/text_utils.h"
#include "console/report.h"
#include "engine/dispatcher.h"
#include "script/constants.h"
#include "script/options.h"

namespace kestrun {
namespace {

// The chain of scripts being processed, outermost first, to recognise an include cycle.
std::string CycleText(const std::vector<std::string>& chain, const std::string& name) {
  std::string text;
  for (const std::string& link : chain) text += link + " -> ";
  return text + name;
}

void ProcessIncludesOf(RunContext& ctx, const std::string& scriptPath, const ItemProcedures& procedures,
                       std::vector<std::string>& chain) {
  for (int n = 1; ctx.Success; ++n) {
    const std::string value = ReadOption(scriptPath, "Include" + std::to_string(n));
    if (value.empty()) return;
    const std::string name = platform::FileNamePart(ExpandConstants(ctx, value, false));
    PrintLine("=> Processing " + name + "...");
    ctx.PendingSectionHeader = "=> Updating";
    for (const std::string& link : chain) {
      if (!EqualsNoCase(link, name)) continue;
      ReportItem(ctx, Format(kItemLabel, name));
      ReportFailure("Include cycle: " + CycleText(chain, name) + ".");
      ctx.Success = false;
      return;
    }
    if (!FileAction(ctx, name, std::string(), ActionMode::Update)) {
      ctx.Success = false;
      return;
    }
    // In a plan the included script may be one the plan copies: it is read at its source.
    const std::string path = Installation(ctx).ContentPath(ctx.ProgramFolder + name);
    LoadConstants(ctx, path);
    chain.push_back(name);
    ProcessIncludesOf(ctx, path, procedures, chain);
    chain.pop_back();
    if (ctx.Success) RunActionSections(ctx, path, procedures);
  }
}

}  // namespace

void ProcessIncludes(RunContext& ctx, const std::string& scriptPath,
                     const ItemProcedures& procedures) {
  std::vector<std::string> chain{platform::FileNamePart(scriptPath)};
  ProcessIncludesOf(ctx, scriptPath, procedures, chain);
}

}  // namespace kestrun
