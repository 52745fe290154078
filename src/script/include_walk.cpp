// The depth-first walk over included scripts and the recognition of include cycles.
#include "script/include_walk.h"

#include <vector>

#include "platform/paths.h"
#include "util/text_utils.h"
#include "script/constants.h"

namespace kestrun {
namespace {

// The chain of scripts being walked, outermost first, closed by the name that repeats one.
std::string CycleText(const std::vector<std::string>& chain, const std::string& name) {
  std::string text;
  for (const std::string& link : chain) text += link + " -> ";
  return text + name;
}

void WalkFrom(RunContext& ctx, const std::string& scriptPath, IncludeWalk& walk,
              std::vector<std::string>& chain) {
  for (int n = 1; !walk.Stopped(); ++n) {
    const std::string value = walk.IncludeValue(scriptPath, n);
    if (value.empty()) return;
    const std::string name = platform::FileNamePart(ExpandConstants(ctx, value, false));
    walk.Reached(scriptPath, n, name);
    bool cycle = false;
    for (const std::string& link : chain) cycle = cycle || EqualsNoCase(link, name);
    if (cycle) {
      walk.Cycle(scriptPath, n, name, CycleText(chain, name));
      continue;
    }
    const std::string path = walk.Open(scriptPath, n, name);
    if (path.empty() || walk.Stopped()) continue;
    LoadConstants(ctx, path);
    chain.push_back(name);
    WalkFrom(ctx, path, walk, chain);
    chain.pop_back();
    if (!walk.Stopped()) walk.Walked(path);
  }
}

}  // namespace

void WalkIncludes(RunContext& ctx, const std::string& scriptPath, IncludeWalk& walk) {
  std::vector<std::string> chain{platform::FileNamePart(scriptPath)};
  WalkFrom(ctx, scriptPath, walk, chain);
}

}  // namespace kestrun
