// What a journal found in the program folder may touch: the objects that the installed script's
// items name, so that a roll-back can only undo what the script itself could have done.
#pragma once

#include <string>

#include "base/run_context.h"
#include "machine/journal_rollback.h"

namespace kestrun {

/// The check of a journal's records against the items of the script at `scriptPath` and its
/// installed includes, after substitution: the files of File items (a wildcard item's are the
/// names its pattern matches in its folder), their staged copies and restart entries, and
/// wininit.ini; Dir items' folders and the parents they make; Ini and Text files; Reg items' keys
/// and their parents. The run record is left as it was.
RecordPermitted JournalScope(RunContext& ctx, const std::string& scriptPath);

}  // namespace kestrun
