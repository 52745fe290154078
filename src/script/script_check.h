// The check of an update script before it is rolled out: its sections and keys against the
// vocabulary the run uses, the numbering, flag words, registry paths and types, constants,
// look-up tags and escapes, and the files it needs in the source folder. It reads only.
#pragma once

#include <string>
#include <vector>

#include "base/run_context.h"

namespace kestrun {

struct Finding {
  std::string File;  // the script as named (the update script as typed, an include's name)
  int Line = 0;      // 0 when the finding is about the whole file
  bool Error = true;
  std::string Text;
};

/// Whether the check holds the source folder against its published release (`/check`), leaves
/// the manifest out because a new release is being published over it (`/publish`), or takes the
/// program folder for the source folder whatever SourcePath names, for a release being added to
/// a store (`/add`), whose SourcePath names the store.
enum class ReleaseCheck { Held, Ignored, InProgramFolder };

/// Checks the update script ProgramFolder + `scriptName`, the settings file and the included
/// scripts it names, and the source folder when it can be reached (with its manifest, when
/// `release` is Held). Loads their constants into the run's table as a run does (the built-in
/// constants must be there). Changes nothing.
std::vector<Finding> CheckScript(RunContext& ctx, const std::string& scriptName,
                                 ReleaseCheck release = ReleaseCheck::Held);

/// "update.ini(12): error: text", the form of the Windows build tools.
std::string FindingLine(const Finding& finding);

}  // namespace kestrun
