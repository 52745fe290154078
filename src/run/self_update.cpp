// The check of the program's own files before a run.
#include "run/self_update.h"

#include "actions/file_action.h"
#include "run/context.h"

namespace kestrun {

bool SelfCheck() {
  const RunContext& ctx = Ctx();
  for (const std::string* name :
       {&ctx.ProgramFileName, &ctx.LanguageFileName, &ctx.SettingsFileName, &ctx.ScriptName}) {
    if (!FileAction(*name, std::string(), 'U')) return false;
  }
  return true;
}

void InstallOwnFileRules() {}

}  // namespace kestrun
