// The walk over the scripts a script includes, depth first: the one order in which the run
// processes them and the check reads them.
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrun {

/// What the walk does at each included script; the walk itself keeps the chain and the order.
class IncludeWalk {
 public:
  virtual ~IncludeWalk() = default;
  /// The value of Include{n} of the script at `scriptPath`; empty ends that script's list.
  virtual std::string IncludeValue(const std::string& scriptPath, int n) = 0;
  /// The walk reached Include{n}, naming the script `name`.
  virtual void Reached(const std::string& scriptPath, int n, const std::string& name) = 0;
  /// Include{n} names a script `name` already being walked; `cycle` reads "a.ini -> b.ini ->
  /// a.ini".
  virtual void Cycle(const std::string& scriptPath, int n, const std::string& name,
                     const std::string& cycle) = 0;
  /// Makes the included script ready to read: its path, or empty to pass it by.
  virtual std::string Open(const std::string& scriptPath, int n, const std::string& name) = 0;
  /// The included script at `path` and all it includes have been walked.
  virtual void Walked(const std::string& path) = 0;
  /// True when the walk is to end now.
  virtual bool Stopped() const = 0;
};

/// Walks the includes of the script at `scriptPath` depth first: Include1, Include2, … in
/// number order up to the first empty one, each named by the file name of its value after
/// substitution; a script already in the chain is a cycle and is not entered; an opened script
/// has its constants loaded and its own includes walked before Walked.
void WalkIncludes(RunContext& ctx, const std::string& scriptPath, IncludeWalk& walk);

}  // namespace kestrun
