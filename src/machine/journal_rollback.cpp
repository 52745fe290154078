// The roll-back of a journal. It works on the installation itself: a journal is undone before
// the run hands its machine to any item.
#include "machine/journal_rollback.h"

#include <optional>
#include <set>
#include <string>

#include "util/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/restart_queue.h"
#include "platform/system.h"

namespace kestrun {
namespace {

bool Exists(const std::string& path) {
  uint32_t attributes = 0;
  return platform::QueryAttributes(path, attributes) == 0;
}

uint32_t RestoreValue(const RecordValue& value, platform::RegKey key) {
  if (value.present) return platform::RegSet(key, value.name, value.type, value.data);
  const uint32_t code = platform::RegRemoveValue(key, value.name);
  return code == util::kErrorFileNotFound ? 0 : code;
}

// Undoes one record; 0 or the error code of the undo.
uint32_t Undo(const JournalRecord& record) {
  const std::string& path = record.path;
  platform::RegKey key = platform::kNoKey;
  switch (record.kind) {
    case RecordKind::Attributes:
      return Exists(path) ? platform::ChangeAttributes(path, record.attributes) : 0;
    case RecordKind::Copy:
    case RecordKind::Delete:
    case RecordKind::SavedFile: {
      const std::string& aside = record.other;
      if (!aside.empty()) {
        // The old version was kept aside, unless the kill came before it was.
        if (!Exists(aside)) return 0;
        if (Exists(path)) platform::ChangeAttributes(path, platform::kAttrArchive);
        return platform::MoveReplacing(aside, path);
      }
      if (!Exists(path)) return 0;
      const uint32_t code = platform::ChangeAttributes(path, platform::kAttrArchive);
      return code != 0 ? code : platform::RemoveFile(path);
    }
    case RecordKind::MadeFolder: return Exists(path) ? platform::RemoveFolder(path) : 0;
    case RecordKind::RemovedFolder: return Exists(path) ? 0 : platform::MakeFolder(path);
    case RecordKind::Restart:
      return platform::IsNtFamily() ? platform::UnqueueRestartMove(path, record.other) : 0;
    case RecordKind::Unqueued:
      if (!platform::IsNtFamily()) return 0;
      return platform::MoveAtRestart(
          path, record.other.empty() ? std::nullopt : std::optional<std::string>(record.other));
    case RecordKind::AddedKey: {
      const uint32_t code = platform::RegRemoveKey(record.root, path);
      return code == util::kErrorFileNotFound ? 0 : code;
    }
    case RecordKind::RemovedKey: {
      uint32_t code = platform::RegCreate(record.root, path, platform::kKeyWriteAccess, key);
      for (size_t at = 0; code == 0 && at < record.values.size(); ++at)
        code = RestoreValue(record.values[at], key);
      if (key != platform::kNoKey) platform::RegFlush(key);
      platform::RegClose(key);
      return code;
    }
    case RecordKind::Value: {
      const RecordValue& value = record.values.front();
      uint32_t code = platform::RegOpen(record.root, path, platform::kKeyWriteAccess, key);
      if (code == util::kErrorFileNotFound && !value.present) return 0;  // gone with its key
      if (code == 0) code = RestoreValue(value, key);
      if (code == 0) code = platform::RegFlush(key);
      platform::RegClose(key);
      return code;
    }
  }
  return 0;
}

}  // namespace

std::string RecordText(const JournalRecord& record) {
  return std::string(RecordWord(record.kind)) + " " + record.path;
}

namespace {

// The journal read and checked; its records when they may be undone.
RollbackOutcome Check(const std::string& journalPath, const RecordPermitted& permitted,
                      JournalText& journal) {
  RollbackOutcome outcome;
  journal = ReadJournal(journalPath);
  outcome.state = journal.state;
  if (journal.state == JournalText::State::Refused) {
    outcome.readable = false;
    outcome.refused = journal.problem;
    return outcome;
  }
  // Every record is checked before the first is undone.
  if (permitted) {
    for (const JournalRecord& record : journal.records) {
      if (permitted(record)) continue;
      outcome.state = JournalText::State::Refused;
      outcome.readable = false;
      outcome.refused = RecordText(record);
      return outcome;
    }
  }
  outcome.changes = journal.records.size();
  return outcome;
}

}  // namespace

RollbackOutcome CheckJournal(const std::string& journalPath, const RecordPermitted& permitted) {
  JournalText journal;
  return Check(journalPath, permitted, journal);
}

RollbackOutcome RollBackJournal(const std::string& journalPath, const RecordPermitted& permitted,
                                const std::function<void(const std::string&, uint32_t)>& failed) {
  JournalText journal;
  RollbackOutcome outcome = Check(journalPath, permitted, journal);
  if (outcome.state == JournalText::State::NeverBegan) platform::RemoveFile(journalPath);
  if (outcome.state != JournalText::State::Readable) return outcome;
  const auto& records = journal.records;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const uint32_t code = Undo(*it);
    if (code == 0) continue;
    ++outcome.failed;
    failed(RecordText(*it), code);
  }
  // A journal whose undo failed stays with its kept versions, so that the next run tries again.
  if (outcome.failed != 0) return outcome;
  platform::RemoveFile(journalPath);
  // A killed run may have left the temporary file of a copy it was writing, or an old version it
  // was keeping aside before the journal said so.
  std::set<std::string> folders;
  for (const JournalRecord& record : records) {
    if (record.kind == RecordKind::Copy || record.kind == RecordKind::Delete ||
        record.kind == RecordKind::SavedFile) {
      folders.insert(platform::FolderPart(record.path));
    }
  }
  for (const std::string& folder : folders) platform::RemoveStaleTemporaries(folder);
  return outcome;
}

}  // namespace kestrun
