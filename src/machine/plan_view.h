// What a plan (/plan) answers beyond the installation's own state: where a file it copies is to
// be read, and what it has made of an object it changes through Machine::Change. Only a plan has
// these answers; a run that makes its changes has nothing planned, and reads every file where it
// stands.
#pragma once

#include <optional>
#include <string>

namespace kestrun {

class PlanView {
 public:
  virtual ~PlanView() = default;

  /// Where the content of the file at `path` is to be read: the path itself, or for a file the
  /// plan copies, the file it is copied from.
  virtual std::string ContentPath(const std::string& path) const = 0;

  /// What the plan has made of `object` so far (present or absent); none when it left it untouched.
  virtual std::optional<bool> PlannedPresence(const std::string& object) const = 0;
};

}  // namespace kestrun
