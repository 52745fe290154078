// The update run: options, self-check, includes, action sections, the database engine's
// close-down, and the start of the next program.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// Runs the update script named in the run record; the outcome is Success. With PlanMode it
/// plans the run instead (RunPlan).
void RunUpdate(RunContext& ctx);

/// Rolls back the journal a killed run left in the program folder, if any. False after the
/// report when the journal is another version's or damaged (it is kept).
bool RollBackInterruptedRun(RunContext& ctx);

class PlanMachine;

/// Plans the run on `plan`: the whole logic of a run, every change recorded in the plan, none
/// made, nothing started.
void RunPlan(RunContext& ctx, PlanMachine& plan);

/// The command line that starts the underscore copy of the program with the script.
std::string RelaunchCommandLine(RunContext& ctx);

/// The Run value split into the program's name (relative to the program folder) and the
/// arguments that follow it (with their leading blank).
struct RunProgram {
  std::string Name;
  std::string Arguments;
};
RunProgram SplitRunCommand(const RunContext& ctx);

/// The command line that starts the Run program from the program folder.
std::string RunCommandLine(const RunContext& ctx, const RunProgram& program);
std::string RunCommandLine(const RunContext& ctx);

}  // namespace kestrun
