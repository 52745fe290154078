// The journal of a run with Rollback=1: each change is written to the journal before the wrapped
// machine makes it.
#include "machine/journal_recorder.h"

#include <algorithm>

#include "util/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/restart_queue.h"
#include "platform/system.h"
#include "platform/temp_names.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

// The whole value: type and data, or its absence.
RecordValue ReadValue(platform::RegKey key, const std::string& name) {
  RecordValue value;
  value.name = name;
  // Any nonzero code from the query counts as absent, and type and data are then cleared, so a
  // roll-back of the record removes the value instead of setting it.
  value.present = platform::RegQueryWhole(key, name, value.type, value.data) == 0;
  if (!value.present) {
    value.type = 0;
    value.data.clear();
  }
  return value;
}

// An empty `other` is how the journal marks a file with no kept-aside version, which a roll-back
// deletes instead of moving something back.
JournalRecord FileRecord(RecordKind kind, const std::string& path,
                         const std::string& other = std::string()) {
  JournalRecord record;
  record.kind = kind;
  record.path = path;
  record.other = other;
  return record;
}

// A key record keeps its subkey in `path`, the same field that file records use for their path.
JournalRecord KeyRecord(RecordKind kind, platform::RegRoot root, const std::string& subkey) {
  JournalRecord record;
  record.kind = kind;
  record.root = root;
  record.path = subkey;
  return record;
}

}  // namespace

// Nothing is written here: the journal file is made only by Start.
JournalMachine::JournalMachine(Machine& inner, std::string journalPath)
    : inner_(inner), path_(std::move(journalPath)) {}

JournalMachine::~JournalMachine() { Close(); }

uint32_t JournalMachine::Start() {
  if (const uint32_t code = journal_.Open(path_); code != 0) return code;
  try {
    journal_.ReopenForAppend();
    // Set before the header is appended, so that the Close in the handler really closes the file
    // when the append throws.
    open_ = true;
    journal_.Append(JournalHeaderLine());
  } catch (const util::RunError&) {
    Close();
    return util::kErrorAccessDenied;
  }
  return 0;
}

void JournalMachine::Close() {
  // Guarded by `open_`, so Close may be called any number of times: Commit, the destructor and the
  // owner all call it.
  if (!open_) return;
  open_ = false;
  journal_.Close();
}

void JournalMachine::Write(const JournalRecord& record) {
  // The record goes to disk before the caller makes the change; `count_` counts records, not
  // changes that succeeded.
  journal_.Append(RecordLine(record));
  ++count_;
}

std::string JournalMachine::KeepAside(const std::string& path) {
  // The serial rises with each keeping, so two keepings of the same path get different names. The
  // name is listed in `kept_` before anything is moved there, and Commit checks that it exists
  // before removing it.
  std::string aside = platform::KeptAsideName(path, ++serial_);
  kept_.push_back(aside);
  return aside;
}

uint32_t JournalMachine::QueryAttributes(const std::string& path, uint32_t& attributes) {
  return inner_.QueryAttributes(path, attributes);
}

std::optional<platform::FoundFile> JournalMachine::FindFile(const std::string& path) {
  return inner_.FindFile(path);
}

uint32_t JournalMachine::FindFiles(const std::string& pattern,
                                   std::vector<platform::FoundFile>& found) {
  const uint32_t code = inner_.FindFiles(pattern, found);
  // The journal and the kept old versions are the run's own, never the script's.
  const std::string journalName = platform::FileNamePart(path_);
  const uint32_t self = platform::CurrentProcessId();
  // Drops entries named like the journal (in any case) and temporaries that belong to this
  // process, so a script never sees them.
  std::erase_if(found, [&](const platform::FoundFile& entry) {
    return EqualsNoCase(entry.name, journalName) || platform::TemporaryOwner(entry.name) == self;
  });
  // A listing that held only hidden entries reports file-not-found, as if nothing matched: a
  // pattern matching only kestrun.journal gives kErrorFileNotFound, not 0 with an empty list.
  return found.empty() && code == 0 ? util::kErrorFileNotFound : code;
}

bool JournalMachine::ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  return inner_.ReadFileVersion(path, parts);
}

uint32_t JournalMachine::RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                                  std::string& data, size_t bufferSize, size_t* storedSize) {
  return inner_.RegQuery(key, name, type, data, bufferSize, storedSize);
}

std::string JournalMachine::ReadProfileString(const std::string& file, const std::string& section,
                                              const std::optional<std::string>& key) {
  return inner_.ReadProfileString(file, section, key);
}

uint32_t JournalMachine::ChangeAttributes(const std::string& path, uint32_t attributes) {
  uint32_t old = 0;
  // Only an existing path whose attributes actually change is journaled; a failed query leaves
  // nothing to undo.
  if (inner_.QueryAttributes(path, old) == 0 && old != attributes) {
    JournalRecord record = FileRecord(RecordKind::Attributes, path);
    record.attributes = old;
    Write(record);
  }
  return inner_.ChangeAttributes(path, attributes);
}

uint32_t JournalMachine::CopyFileOver(const std::string& source, const std::string& target,
                                      const platform::Sha256Digest* expected) {
  return Replace(
      target,
      [&] {
        // The source must exist before the installed target is moved aside; otherwise the copy
        // would fail after the target was already gone.
        uint32_t sourceAttributes = 0;
        return inner_.QueryAttributes(source, sourceAttributes);
      },
      [&] { return inner_.CopyFileOver(source, target, expected); });
}

uint32_t JournalMachine::Receive(const IncomingFile& file, const std::string& target,
                                 const platform::Sha256Digest* expected) {
  // The source listed the file: it is there to be received.
  return Replace(
      target, [] { return uint32_t{0}; }, [&] { return inner_.Receive(file, target, expected); });
}

// A copy over `target` journaled: a new file is noted, an installed one moved aside first (once
// `sourceThere` and what would refuse the copy let it go ahead) and moved back when `copy` fails.
uint32_t JournalMachine::Replace(const std::string& target,
                                 const std::function<uint32_t()>& sourceThere,
                                 const std::function<uint32_t()>& copy) {
  uint32_t attributes = 0;
  // A target that cannot be queried is taken as new: the record with an empty kept-aside name
  // makes the roll-back delete whatever the copy leaves there.
  if (inner_.QueryAttributes(target, attributes) != 0) {
    Write(FileRecord(RecordKind::Copy, target));
    return copy();
  }
  // A folder of that name refuses the copy: nothing changes, nothing to undo.
  if ((attributes & platform::kAttrDirectory) != 0) return copy();
  // What would refuse the copy refuses it before the installed file is moved.
  if (const uint32_t busy = platform::ProbeChange(target, false); busy != 0) return busy;
  // Checked only now, after the probe, so a missing source refuses the copy with the installed
  // file untouched.
  if (const uint32_t code = sourceThere(); code != 0) return code;
  const std::string aside = KeepAside(target);
  // Written before the move: if the run is killed between the two, the roll-back finds no
  // kept-aside file and leaves the target as it is.
  Write(FileRecord(RecordKind::Copy, target, aside));
  if (const uint32_t code = inner_.MoveReplacing(target, aside); code != 0) return code;
  const uint32_t code = copy();
  // A failed copy puts the old version back at once; the result of that move is not checked, and
  // the copy's code is returned.
  if (code != 0) inner_.MoveReplacing(aside, target);
  return code;
}

uint32_t JournalMachine::KeepFile(const std::string& path, const std::string& content) {
  return inner_.KeepFile(path, content);
}

uint32_t JournalMachine::DropFile(const std::string& path) { return inner_.DropFile(path); }

uint32_t JournalMachine::RemoveFile(const std::string& path) {
  uint32_t attributes = 0;
  // A missing path returns the query's code, and nothing is journaled; a folder is refused with
  // access denied.
  if (const uint32_t code = inner_.QueryAttributes(path, attributes); code != 0) return code;
  if ((attributes & platform::kAttrDirectory) != 0) return util::kErrorAccessDenied;
  if (const uint32_t busy = platform::ProbeChange(path, true); busy != 0) return busy;
  const std::string aside = KeepAside(path);
  Write(FileRecord(RecordKind::Delete, path, aside));
  // The deletion is a move aside, so the old version can come back; it is removed for good only by
  // Commit.
  return Counted(inner_.MoveReplacing(path, aside));
}

uint32_t JournalMachine::MakeFolder(const std::string& path) {
  // Journaled before the call and whatever its result; the roll-back removes the folder only if it
  // exists.
  Write(FileRecord(RecordKind::MadeFolder, path));
  return inner_.MakeFolder(path);
}

uint32_t JournalMachine::RemoveFolder(const std::string& path) {
  Write(FileRecord(RecordKind::RemovedFolder, path));
  return inner_.RemoveFolder(path);
}

uint32_t JournalMachine::MoveReplacing(const std::string& from, const std::string& to) {
  return inner_.MoveReplacing(from, to);
}

uint32_t JournalMachine::MoveAtRestart(const std::string& from,
                                       const std::optional<std::string>& to) {
  // An absent `to` is written as an empty field, which the roll-back reads back as a queued
  // deletion.
  Write(FileRecord(RecordKind::Restart, from, to.value_or(std::string())));
  return inner_.MoveAtRestart(from, to);
}

uint32_t JournalMachine::CancelRestart(const std::string& target) {
  // A roll-back undoes the records last first: written last first, the entries go back into
  // the queue in their order, the deletion of the target before the move onto it.
  const auto moves = platform::QueuedRestartMovesOf(target);
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    Write(FileRecord(RecordKind::Unqueued, it->first, it->second));
  }
  return inner_.CancelRestart(target);
}

uint32_t JournalMachine::QueueInWininit(const std::string& wininit,
                                        const std::vector<platform::RestartMove>& moves) {
  // Only the first change to this wininit path copies it aside; later calls find it in `saved_`.
  SaveFileOnce(wininit);
  return inner_.QueueInWininit(wininit, moves);
}

uint32_t JournalMachine::CancelInWininit(const std::string& wininit, const std::string& target) {
  SaveFileOnce(wininit);
  return inner_.CancelInWininit(wininit, target);
}

uint32_t JournalMachine::RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                 platform::RegKey& key) {
  const uint32_t code = inner_.RegOpen(root, subkey, access, key);
  // Remembering root and subkey for each handle lets RegSet and RegRemoveValue name the key in
  // their records; values changed through handles not opened here are not journaled.
  if (code == 0) keys_[key] = {root, subkey};
  return code;
}

uint32_t JournalMachine::RegCreate(platform::RegRoot root, const std::string& subkey,
                                   uint32_t access, platform::RegKey& key) {
  // Every key the creation adds, outermost first.
  for (size_t end = subkey.find('\\');; end = subkey.find('\\', end + 1)) {
    const std::string part = subkey.substr(0, end);
    platform::RegKey probe = platform::kNoKey;
    // An empty prefix, as from a leading backslash, is skipped.
    if (!part.empty() && platform::RegOpen(root, part, platform::kKeyRead, probe) != 0) {
      Write(KeyRecord(RecordKind::AddedKey, root, part));
    }
    platform::RegClose(probe);
    if (end == std::string::npos) break;
  }
  const uint32_t code = inner_.RegCreate(root, subkey, access, key);
  if (code == 0) keys_[key] = {root, subkey};
  return code;
}

uint32_t JournalMachine::RegRemoveKey(platform::RegRoot root, const std::string& subkey) {
  platform::RegKey key = platform::kNoKey;
  // A key that cannot be opened for reading is not journaled; its removal goes ahead.
  if (platform::RegOpen(root, subkey, platform::kKeyRead, key) == 0) {
    JournalRecord record = KeyRecord(RecordKind::RemovedKey, root, subkey);
    std::vector<std::string> names;
    platform::RegValueNames(key, names);
    for (const std::string& name : names) {
      RecordValue value = ReadValue(key, name);
      // Values that vanish or cannot be read between listing and reading are left out of the
      // record.
      if (value.present) record.values.push_back(std::move(value));
    }
    platform::RegClose(key);
    Write(record);
  }
  return inner_.RegRemoveKey(root, subkey);
}

void JournalMachine::JournalValue(platform::RegKey key, const std::string& name) {
  const auto it = keys_.find(key);
  // A handle not opened or created through this machine has no known key to record, so the change
  // goes unjournaled.
  if (it == keys_.end()) return;
  JournalRecord record = KeyRecord(RecordKind::Value, it->second.first, it->second.second);
  record.values.push_back(ReadValue(key, name));
  Write(record);
}

uint32_t JournalMachine::RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                                const std::string& data) {
  JournalValue(key, name);
  return inner_.RegSet(key, name, type, data);
}

uint32_t JournalMachine::RegRemoveValue(platform::RegKey key, const std::string& name) {
  JournalValue(key, name);
  return inner_.RegRemoveValue(key, name);
}

uint32_t JournalMachine::RegFlush(platform::RegKey key) { return inner_.RegFlush(key); }

void JournalMachine::RegClose(platform::RegKey key) {
  // Forgotten before the handle is closed, so that a later handle with the same value cannot
  // inherit this key's name.
  keys_.erase(key);
  inner_.RegClose(key);
}

void JournalMachine::SaveFileOnce(const std::string& path) {
  // Paths are compared upper-cased, so "c:\a.ini" and "C:\A.INI" are saved once between them.
  if (!saved_.insert(UpperAscii(path)).second) return;
  uint32_t attributes = 0;
  if (inner_.QueryAttributes(path, attributes) != 0 ||
      (attributes & platform::kAttrDirectory) != 0) {
    // A missing file, or a folder, is recorded with no kept-aside copy, so that the roll-back
    // deletes whatever the run leaves at that path.
    Write(FileRecord(RecordKind::SavedFile, path));
    return;
  }
  // A copy, not a rename: the file stays in place for the change.
  const std::string aside = KeepAside(path);
  if (platform::CopyFileOver(path, aside) != 0) {
    // On a failed copy the aside name and the saved mark are both taken back, so a later change to
    // the file tries the copy again; nothing is journaled.
    kept_.pop_back();
    saved_.erase(UpperAscii(path));
    return;  // the change will meet what refused the copy
  }
  Write(FileRecord(RecordKind::SavedFile, path, aside));
}

uint32_t JournalMachine::WriteProfileValue(const std::string& file, const std::string& section,
                                           const std::optional<std::string>& key,
                                           const std::optional<std::string>& value) {
  SaveFileOnce(file);
  return inner_.WriteProfileValue(file, section, key, value);
}

void JournalMachine::BeginProfileWrites(const std::string& file) {
  inner_.BeginProfileWrites(file);
}

uint32_t JournalMachine::EndProfileWrites(const std::string& file) {
  return inner_.EndProfileWrites(file);
}

std::unique_ptr<TextTarget> JournalMachine::OpenText(const std::string& path, uint32_t& code) {
  SaveFileOnce(path);
  return inner_.OpenText(path, code);
}

uint32_t JournalMachine::Change(const std::string& what, const std::string& object,
                                std::optional<bool> present,
                                const std::function<uint32_t()>& perform) {
  return inner_.Change(what, object, present, perform);
}

uint32_t JournalMachine::Commit() {
  // The journal must be closed before it can be removed.
  Close();
  // If the journal cannot be removed, the kept versions stay, since a later roll-back of that
  // journal needs them.
  if (const uint32_t code = platform::RemoveFile(path_); code != 0) return code;
  for (const std::string& aside : kept_) {
    uint32_t attributes = 0;
    if (platform::QueryAttributes(aside, attributes) == 0) {
      // Attributes are reset to archive so that a read-only kept version does not refuse its
      // removal; both results are ignored.
      platform::ChangeAttributes(aside, platform::kAttrArchive);
      platform::RemoveFile(aside);
    }
  }
  return 0;
}

}  // namespace kestrun
