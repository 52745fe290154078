// What a run reads of the installation it keeps up to date, and every change it makes to it.
// The run hands the actions one Machine. The real one reads the disk and the registry and
// performs each change; the plan one (/plan) records each change instead and keeps an overlay
// of the planned state, which later reads of the same run see. A plan is then the very decision
// logic of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/restart_queue.h"

namespace kestrun {

/// A text file of a Text item: read line by line from its start, then appended to.
class TextTarget {
 public:
  virtual ~TextTarget() = default;
  /// The next line without its line end; false at the end. Throws RunError on a read error.
  virtual bool ReadLine(std::string& line) = 0;
  /// Adds bytes at the end of the file; the first call ends the reading. Throws RunError when
  /// the file cannot be written.
  virtual void Append(std::string_view bytes) = 0;
  /// Hands what was appended to the disk and closes the file.
  virtual void Close() = 0;
};

/// A file that comes into the installation from a source the platform cannot copy from (a web
/// server): its entry there, the transfer that writes it, and where its bytes can be read.
struct IncomingFile {
  std::string Origin;         // where it comes from (a URL), as a plan names it
  platform::FoundFile Entry;  // as the source lists it
  /// Writes the file over `target` (beside it, then renamed), refused before the rename when its
  /// bytes differ from `expected`. 0 or the error code.
  std::function<uint32_t(const std::string& target, const platform::Sha256Digest* expected)>
      Transfer;
  /// A local file holding its bytes, for a plan that reads it later; empty when none can be had.
  std::function<std::string()> ReadableCopy;
};

class Machine {
 public:
  virtual ~Machine() = default;

  // Files and folders, as the platform calls of the same names.
  virtual uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) = 0;
  /// True when a folder stands at `path`, as QueryAttributes sees it.
  bool FolderExists(const std::string& path) {
    uint32_t attributes = 0;
    return QueryAttributes(path, attributes) == 0 && (attributes & platform::kAttrDirectory) != 0;
  }
  /// The directory entry of the file at `path` (no wildcards); none for a folder or nothing.
  virtual std::optional<platform::FoundFile> FindFile(const std::string& path) = 0;
  /// Every entry matching a wildcard pattern, in the order of a directory search; 0, or the
  /// search's error code when nothing matched.
  virtual uint32_t FindFiles(const std::string& pattern,
                             std::vector<platform::FoundFile>& found) = 0;
  virtual bool ReadFileVersion(const std::string& path, uint16_t parts[4]) = 0;
  virtual uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) = 0;
  /// With `expected`, the copy is hashed as it is written and refused before the rename when it
  /// differs (util::kErrorReleaseMismatch).
  virtual uint32_t CopyFileOver(const std::string& source, const std::string& target,
                                const platform::Sha256Digest* expected = nullptr) = 0;
  /// Brings `file` into the installation at `target`, as CopyFileOver does a file of a folder.
  virtual uint32_t Receive(const IncomingFile& file, const std::string& target,
                           const platform::Sha256Digest* expected = nullptr) = 0;
  virtual uint32_t RemoveFile(const std::string& path) = 0;
  virtual uint32_t MakeFolder(const std::string& path) = 0;
  virtual uint32_t RemoveFolder(const std::string& path) = 0;
  /// Renames a file on its own volume, replacing a file of the new name: the journal's moves of
  /// a file aside and back, which the run does not count. A plan has nothing to move.
  virtual uint32_t MoveReplacing(const std::string& from, const std::string& to) = 0;
  /// Queues the deletion of `from` (no `to`) or its move onto `to` at the next restart in the
  /// NT family's queue.
  virtual uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) = 0;
  /// Takes every operation queued for the restart that ends at `target` (a move onto it, its
  /// deletion) out of the NT family's queue; 0 when nothing was queued.
  virtual uint32_t CancelRestart(const std::string& target) = 0;
  /// Queues `moves` at the next restart as the 9x family does: in the [Rename] section of the
  /// wininit.ini at `wininit`.
  virtual uint32_t QueueInWininit(const std::string& wininit,
                                  const std::vector<platform::RestartMove>& moves) = 0;
  /// Takes every operation that ends at `target` out of the wininit.ini at `wininit`; 0 when
  /// nothing was queued.
  virtual uint32_t CancelInWininit(const std::string& wininit, const std::string& target) = 0;

  // The registry, as the platform calls of the same names.
  virtual uint32_t RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                           platform::RegKey& key) = 0;
  virtual uint32_t RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                             platform::RegKey& key) = 0;
  virtual uint32_t RegRemoveKey(platform::RegRoot root, const std::string& subkey) = 0;
  virtual uint32_t RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                            std::string& data, size_t bufferSize, size_t* storedSize) = 0;
  virtual uint32_t RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                          const std::string& data) = 0;
  virtual uint32_t RegRemoveValue(platform::RegKey key, const std::string& name) = 0;
  virtual uint32_t RegFlush(platform::RegKey key) = 0;
  virtual void RegClose(platform::RegKey key) = 0;

  // Ini files, as the platform profile calls of the same names.
  virtual std::string ReadProfileString(const std::string& file, const std::string& section,
                                        const std::optional<std::string>& key) = 0;
  virtual uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                                     const std::optional<std::string>& key,
                                     const std::optional<std::string>& value) = 0;
  virtual void BeginProfileWrites(const std::string& file) = 0;
  virtual uint32_t EndProfileWrites(const std::string& file) = 0;

  /// Opens a text file for reading, creating it empty when it is missing. Null with `code` set
  /// (3 for a missing folder, 5 for a folder) when it cannot be had.
  virtual std::unique_ptr<TextTarget> OpenText(const std::string& path, uint32_t& code) = 0;

  /// Any other change (a database alias added or deleted, the alias configuration saved): the
  /// real side calls `perform` and returns what it returns; the plan records `what`, notes
  /// `object` as present or absent when `present` says so, and returns 0.
  virtual uint32_t Change(const std::string& what, const std::string& object,
                          std::optional<bool> present,
                          const std::function<uint32_t()>& perform) = 0;

  /// Writes one of the program's own bookkeeping files (the install record, the web state)
  /// whole, in one step: no change of the installation, so neither counted nor journaled, and a
  /// plan writes nothing. 0 or the error code.
  virtual uint32_t KeepFile(const std::string& path, const std::string& content) = 0;
  /// Deletes one of the program's own bookkeeping files (a journal that never began); a plan
  /// deletes nothing. 0 or the error code.
  virtual uint32_t DropFile(const std::string& path) = 0;

  /// For a plan: true when changes were planned since the last call (each report marker asks);
  /// false for a machine that makes its changes.
  virtual bool TakeUnmarkedChanges() { return false; }

  /// The changes made (or planned) since the last call, and starts the count again: one per
  /// file, folder, registry key, registry value, ini value, text line or database alias.
  virtual size_t TakeChangeCount() {
    const size_t count = changeCount_;
    changeCount_ = 0;
    return count;
  }

 protected:
  /// Counts one change; `code` 0 means it was made.
  uint32_t Counted(uint32_t code) {
    if (code == 0) ++changeCount_;
    return code;
  }

 private:
  size_t changeCount_ = 0;
};

}  // namespace kestrun
