// The real machine with a journal (Rollback=1): each change of the run is written to the journal
// in the program folder before it is made, with what it takes to undo it. A replaced or deleted
// file is renamed aside on its own volume, an ini or text file is copied aside before its first
// change, a registry value keeps its old type and data or its absence. A run that fails undoes
// the journal, the last change first; so does the next run after a killed one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/run_context.h"
#include "platform/textfile.h"

namespace kestrun {

/// The journal's name in the program folder.
inline constexpr char kJournalName[] = "kestrun.journal";

class JournalMachine : public RealMachine {
 public:
  explicit JournalMachine(std::string journalPath);
  ~JournalMachine() override;
  JournalMachine(const JournalMachine&) = delete;
  JournalMachine& operator=(const JournalMachine&) = delete;

  /// Makes the journal (a new file, its first line naming the program version). 0 or the error
  /// code.
  uint32_t Start();

  uint32_t FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& found) override;
  uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) override;
  uint32_t CopyFileOver(const std::string& source, const std::string& target,
                        const platform::Sha256Digest* expected = nullptr) override;
  uint32_t RemoveFile(const std::string& path) override;
  uint32_t MakeFolder(const std::string& path) override;
  uint32_t RemoveFolder(const std::string& path) override;
  uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) override;
  uint32_t RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                   platform::RegKey& key) override;
  uint32_t RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                     platform::RegKey& key) override;
  uint32_t RegRemoveKey(platform::RegRoot root, const std::string& subkey) override;
  uint32_t RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                  const std::string& data) override;
  uint32_t RegRemoveValue(platform::RegKey key, const std::string& name) override;
  void RegClose(platform::RegKey key) override;
  uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                             const std::optional<std::string>& key,
                             const std::optional<std::string>& value) override;
  std::unique_ptr<TextTarget> OpenText(const std::string& path, uint32_t& code) override;

  /// The changes journaled so far.
  size_t Count() const { return count_; }

  /// The run succeeded: the journal goes first, then the kept old versions. 0 or the error code
  /// of the journal's removal (the kept versions then stay for the next run's roll-back).
  uint32_t Commit();

  /// Closes the journal, so that it can be rolled back.
  void Close();

 private:
  void Write(const std::vector<std::string>& fields);
  std::string KeepAside(const std::string& path);
  void SaveFileOnce(const std::string& path);
  void JournalValue(platform::RegKey key, const std::string& name);

  std::string path_;
  platform::TextFile journal_;
  bool open_ = false;
  size_t count_ = 0;
  uint32_t serial_ = 0;
  std::vector<std::string> kept_;            // the names of the kept old versions
  std::set<std::string> saved_;              // ini and text files copied aside already
  std::map<platform::RegKey, std::pair<platform::RegRoot, std::string>> keys_;
};

/// What a roll-back of a journal came to.
struct RollbackOutcome {
  bool readable = true;  // false: another version's or a damaged journal, left as it is
  size_t changes = 0;    // the changes the journal held
  size_t failed = 0;     // the undos that failed
};

/// Undoes the changes of the journal at `journalPath`, the last one first, and removes it. Each
/// undo that fails goes to `failed` with what it undid and its error code. A journal that is
/// not this version's or is damaged is left as it is.
RollbackOutcome RollBackJournal(const std::string& journalPath,
                                const std::function<void(const std::string&, uint32_t)>& failed);

}  // namespace kestrun
