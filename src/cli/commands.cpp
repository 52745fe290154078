// Chooses between the one-shot commands and the update run.
#include "cli/commands.h"

#include "cli/check_run.h"
#include "cli/fleet_report.h"
#include "cli/keygen.h"
#include "cli/publish.h"
#include "cli/store.h"
#include "cli/verify.h"
#include "console/screen.h"
#include "run/command_line.h"
#include "run/driver.h"

namespace kestrun {

int RunMain(const std::vector<std::string>& args) {
  const CommandLine line = ParseCommandLine(args);
  // A wrong command line is an update run that failed at once: the run reports and logs it.
  if (!line.Error.empty()) return RunUpdate(line);
  if (line.Has(Switch::Help)) {
    Write(UsageText());
    Flush();
    return kExitDone;
  }
  if (line.Has(Switch::Version)) {
    Write("Kestrun " KESTRUN_VERSION "\n");
    Flush();
    return kExitDone;
  }
  if (line.Has(Switch::Keygen)) return RunKeygen(line);
  if (line.Has(Switch::Store)) return RunStore(line);
  if (line.Has(Switch::Check)) return RunCheck(line.Script);
  if (line.Has(Switch::Verify)) return RunVerify(line);
  if (line.Has(Switch::Publish)) return RunPublish(line);
  if (line.Has(Switch::Report)) return RunFleetReport(line);
  return RunUpdate(line);
}

}  // namespace kestrun
