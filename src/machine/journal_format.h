// The journal of a run with Rollback=1 as text: one line a change, written before the change is
// made, with what it takes to undo it. Its record kinds, and the reading of a whole journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace kestrun {

/// The journal's name in the program folder.
inline constexpr char kJournalName[] = "kestrun.journal";

/// What one record undoes.
enum class RecordKind {
  Attributes,     // path, old attributes
  Copy,           // target, kept-aside old version or "" for a new file
  Delete,         // path, kept-aside old version
  SavedFile,      // ini or text file, kept-aside copy or "" for a file the run made
  MadeFolder,     // path
  RemovedFolder,  // path
  Restart,        // from, to or "" for a deletion: an entry the run queued for the restart
  Unqueued,       // from, to or "" for a deletion: an entry the run took out of the restart queue
  AddedKey,       // root, subkey
  RemovedKey,     // root, subkey, then per value: name, "1", type, data in hex
  Value,          // root, subkey, name, present "1"/"0", type, data in hex
};

/// One kind's word in the journal and its number of fields after the word; 0 for a RemovedKey's
/// two fields and any number of value quadruples.
struct RecordKindInfo {
  RecordKind kind;
  const char* word;
  size_t fields;
};

/// The record kinds, one row each.
inline constexpr RecordKindInfo kRecordKinds[] = {
    {RecordKind::Attributes, "attr", 2},  {RecordKind::Copy, "copy", 2},
    {RecordKind::Delete, "delete", 2},    {RecordKind::SavedFile, "file", 2},
    {RecordKind::MadeFolder, "mkdir", 1}, {RecordKind::RemovedFolder, "rmdir", 1},
    {RecordKind::Restart, "restart", 2},  {RecordKind::Unqueued, "unqueued", 2},
    {RecordKind::AddedKey, "key+", 2},    {RecordKind::RemovedKey, "key-", 0},
    {RecordKind::Value, "value", 6},
};

/// A registry value as a record keeps it.
struct RecordValue {
  std::string name;
  bool present = false;
  uint32_t type = 0;
  std::string data;
};

/// One change as the journal holds it, its fields read and checked.
struct JournalRecord {
  RecordKind kind = RecordKind::Attributes;
  std::string path;   // the file or folder, the restart entry's from name, or the subkey
  std::string other;  // the kept-aside name, the restart entry's to name
  uint32_t attributes = 0;
  platform::RegRoot root = platform::RegRoot::LocalMachine;
  std::vector<RecordValue> values;  // a Value's one value; a RemovedKey's values
};

/// The kind's word in the journal.
const char* RecordWord(RecordKind kind);

/// The first line of a journal of this program version, with its line end.
std::string JournalHeaderLine();

/// The line of one record, with its line end.
std::string RecordLine(const JournalRecord& record);

/// What a journal on disk holds.
struct JournalText {
  enum class State {
    Missing,     // no journal
    NeverBegan,  // no complete record: a run killed as it made the journal
    Readable,    // this version's, every record whole and sound
    Refused,     // another version's, or damaged after a complete record
  } state = State::Missing;
  std::vector<JournalRecord> records;
  std::string problem;  // Refused: the first line that is not sound, as written
};

/// Reads and checks the whole journal at `path` before anything is undone. A last line cut
/// short is a change never begun and is left out.
JournalText ReadJournal(const std::string& path);

}  // namespace kestrun
