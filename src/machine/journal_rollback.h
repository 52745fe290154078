// The roll-back of a journal: the changes it holds are undone, the last one first, once the whole
// journal has been read and every record checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/journal_format.h"

namespace kestrun {

/// What a roll-back of a journal came to.
struct RollbackOutcome {
  JournalText::State state = JournalText::State::Missing;
  bool readable = true;  // false: another version's, a damaged or a refused journal, kept as it is
  std::string
      refused;  // the first record that was not sound or not permitted, as the report shows it
  size_t changes = 0;  // the changes the journal held
  size_t failed = 0;   // the undos that failed; the journal is then kept for the next run
};

/// Whether a record's object is one the journal may touch.
using RecordPermitted = std::function<bool(const JournalRecord&)>;

/// The record as a report names it: its kind's word and its object.
std::string RecordText(const JournalRecord& record);

/// Reads the journal at `journalPath` and checks every record as RollBackJournal does; changes
/// nothing.
RollbackOutcome CheckJournal(const std::string& journalPath, const RecordPermitted& permitted);

/// Undoes the changes of the journal at `journalPath`, the last one first, and removes it. Nothing
/// is undone when a record is damaged or, with `permitted`, not permitted. Each undo that fails
/// goes to `failed` with what it undid and its error code, and the journal is kept. A journal that
/// holds no complete record is removed.
RollbackOutcome RollBackJournal(const std::string& journalPath, const RecordPermitted& permitted,
                                const std::function<void(const std::string&, uint32_t)>& failed);

}  // namespace kestrun
