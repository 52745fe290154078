// The journaling side of the machine (Rollback=1): each change of the run is written to the
// journal in the program folder before the machine it wraps makes it, with what it takes to
// undo it. A replaced or deleted file is renamed aside on its own volume, an ini or text file is
// copied aside before its first change, a registry value keeps its old type and data or its
// absence.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/journal_format.h"
#include "platform/textfile.h"

namespace kestrun {

class JournalMachine : public Machine {
 public:
  /// Journals the changes made through `inner` (the real machine) into `journalPath`.
  JournalMachine(Machine& inner, std::string journalPath);
  ~JournalMachine() override;
  JournalMachine(const JournalMachine&) = delete;
  JournalMachine& operator=(const JournalMachine&) = delete;

  /// Makes the journal (a new file, its first line naming the program version). 0 or the error
  /// code.
  uint32_t Start();

  // Reads go to the wrapped machine; FindFiles hides the journal and the kept versions.
  uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) override;
  std::optional<platform::FoundFile> FindFile(const std::string& path) override;
  uint32_t FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& found) override;
  bool ReadFileVersion(const std::string& path, uint16_t parts[4]) override;
  uint32_t RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                    std::string& data, size_t bufferSize, size_t* storedSize) override;
  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::optional<std::string>& key) override;

  // Changes: journaled first, then made by the wrapped machine.
  uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) override;
  uint32_t CopyFileOver(const std::string& source, const std::string& target,
                        const platform::Sha256Digest* expected = nullptr) override;
  uint32_t Receive(const IncomingFile& file, const std::string& target,
                   const platform::Sha256Digest* expected = nullptr) override;
  uint32_t RemoveFile(const std::string& path) override;
  uint32_t MakeFolder(const std::string& path) override;
  uint32_t RemoveFolder(const std::string& path) override;
  /// The journal's own moves aside: made by the wrapped machine, not journaled.
  uint32_t MoveReplacing(const std::string& from, const std::string& to) override;
  uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) override;
  uint32_t CancelRestart(const std::string& target) override;
  /// wininit.ini is copied aside before its first change, as an ini file is.
  uint32_t QueueInWininit(const std::string& wininit,
                          const std::vector<platform::RestartMove>& moves) override;
  uint32_t CancelInWininit(const std::string& wininit, const std::string& target) override;
  uint32_t RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                   platform::RegKey& key) override;
  uint32_t RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                     platform::RegKey& key) override;
  uint32_t RegRemoveKey(platform::RegRoot root, const std::string& subkey) override;
  uint32_t RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                  const std::string& data) override;
  uint32_t RegRemoveValue(platform::RegKey key, const std::string& name) override;
  uint32_t RegFlush(platform::RegKey key) override;
  void RegClose(platform::RegKey key) override;
  uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                             const std::optional<std::string>& key,
                             const std::optional<std::string>& value) override;
  void BeginProfileWrites(const std::string& file) override;
  uint32_t EndProfileWrites(const std::string& file) override;
  std::unique_ptr<TextTarget> OpenText(const std::string& path, uint32_t& code) override;
  /// The alias changes are not journaled: a run that rolls back leaves the configuration unsaved.
  uint32_t Change(const std::string& what, const std::string& object, std::optional<bool> present,
                  const std::function<uint32_t()>& perform) override;
  /// The program's own bookkeeping: made by the wrapped machine, not journaled.
  uint32_t KeepFile(const std::string& path, const std::string& content) override;
  uint32_t DropFile(const std::string& path) override;

  /// The changes journaled so far.
  size_t Count() const { return count_; }

  /// The run succeeded: the journal goes first, then the kept old versions. 0 or the error code
  /// of the journal's removal (the kept versions then stay for the next run's roll-back).
  uint32_t Commit();

  /// Closes the journal, so that it can be rolled back.
  void Close();

  /// The changes made through the journal and through the machine it wraps.
  size_t TakeChangeCount() override {
    return Machine::TakeChangeCount() + inner_.TakeChangeCount();
  }

 private:
  void Write(const JournalRecord& record);
  uint32_t Replace(const std::string& target, const std::function<uint32_t()>& sourceThere,
                   const std::function<uint32_t()>& copy);
  std::string KeepAside(const std::string& path);
  void SaveFileOnce(const std::string& path);
  void JournalValue(platform::RegKey key, const std::string& name);

  Machine& inner_;
  std::string path_;
  platform::TextFile journal_;
  bool open_ = false;
  size_t count_ = 0;
  uint32_t serial_ = 0;
  std::vector<std::string> kept_;  // the names of the kept old versions
  std::set<std::string> saved_;    // ini and text files copied aside already
  std::map<platform::RegKey, std::pair<platform::RegRoot, std::string>> keys_;
};

}  // namespace kestrun
