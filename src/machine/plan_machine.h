// The plan side of the machine (/plan): reads go to the installation as it is, seen through an
// overlay of what the run has planned so far; changes are checked for what would refuse them
// (a missing folder, a read-only or busy file, a missing key or value) and recorded instead of
// made.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/plan_view.h"

namespace kestrun {

class PlanMachine : public Machine, public PlanView {
 public:
  /// Plans over `disk`, the installation as it is, which answers the reads.
  explicit PlanMachine(Machine& disk) : disk_(disk) {}

  uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) override;
  std::optional<platform::FoundFile> FindFile(const std::string& path) override;
  uint32_t FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& found) override;
  bool ReadFileVersion(const std::string& path, uint16_t parts[4]) override;
  uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) override;
  uint32_t CopyFileOver(const std::string& source, const std::string& target,
                        const platform::Sha256Digest* expected = nullptr) override;
  uint32_t Receive(const IncomingFile& file, const std::string& target,
                   const platform::Sha256Digest* expected = nullptr) override;
  uint32_t RemoveFile(const std::string& path) override;
  uint32_t MakeFolder(const std::string& path) override;
  uint32_t RemoveFolder(const std::string& path) override;
  uint32_t MoveReplacing(const std::string&, const std::string&) override { return 0; }
  uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) override;
  uint32_t CancelRestart(const std::string& target) override;
  uint32_t QueueInWininit(const std::string& wininit,
                          const std::vector<platform::RestartMove>& moves) override;
  uint32_t CancelInWininit(const std::string& wininit, const std::string& target) override;

  uint32_t RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                   platform::RegKey& key) override;
  uint32_t RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                     platform::RegKey& key) override;
  uint32_t RegRemoveKey(platform::RegRoot root, const std::string& subkey) override;
  uint32_t RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                    std::string& data, size_t bufferSize, size_t* storedSize) override;
  uint32_t RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                  const std::string& data) override;
  uint32_t RegRemoveValue(platform::RegKey key, const std::string& name) override;
  uint32_t RegFlush(platform::RegKey key) override;
  void RegClose(platform::RegKey key) override;

  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::optional<std::string>& key) override;
  uint32_t WriteProfileValue(const std::string& file, const std::string& section,
                             const std::optional<std::string>& key,
                             const std::optional<std::string>& value) override;
  void BeginProfileWrites(const std::string&) override {}
  uint32_t EndProfileWrites(const std::string&) override { return 0; }

  std::unique_ptr<TextTarget> OpenText(const std::string& path, uint32_t& code) override;

  uint32_t Change(const std::string& what, const std::string& object, std::optional<bool> present,
                  const std::function<uint32_t()>& perform) override;
  /// A plan keeps no bookkeeping of its own.
  uint32_t KeepFile(const std::string&, const std::string&) override { return 0; }
  uint32_t DropFile(const std::string&) override { return 0; }

  std::string ContentPath(const std::string& path) const override;
  std::optional<bool> PlannedPresence(const std::string& object) const override;

  /// Every change planned so far, in order: a word for its kind and what it changes.
  const std::vector<std::string>& Changes() const { return changes_; }

  bool TakeUnmarkedChanges() override;

 private:
  struct PlannedFile {
    enum class Kind { Absent, File, Folder } kind = Kind::Absent;
    platform::FoundFile entry;  // a file's entry as the plan leaves it
    std::string content;        // where a file's content is read: itself, its source, or none
                                // for a file the plan makes (an ini or text file)
    std::function<std::string()> fetch;  // for a file received from a web server: makes `content`
  };
  struct PlannedValue {
    bool present = false;
    uint32_t type = 0;
    std::string data;
  };
  struct PlannedKey {
    bool present = true;
    bool emptied = false;  // the key's stored values are gone (deleted, then made anew)
    std::map<std::string, PlannedValue> values;  // by folded name
  };
  struct OpenKey {
    platform::RegRoot root;
    std::string subkey;
    platform::RegKey real = platform::kNoKey;
  };
  struct PlannedIniSection {
    bool removed = false;
    std::map<std::string, std::optional<std::string>> keys;  // by folded name; none: deleted
  };
  friend class PlanText;

  /// Notes a planned change; `counted` false for one the run does not count (see RealMachine).
  void Record(const std::string& what, bool counted = true);
  /// Notes a file that a write makes where there was none: new, and held by nobody.
  void PlanNewFile(const std::string& path);
  uint32_t Refusal(const std::string& path, uint32_t refusedAttributes, bool deleting);
  const PlannedFile* Planned(const std::string& path) const;
  bool UnderAbsentFolder(const std::string& path) const;
  std::string KeyName(platform::RegRoot root, const std::string& subkey) const;
  bool KeyGone(const std::string& name) const;
  PlannedKey* FindKey(const std::string& name);
  bool HasSubkeys(const std::string& name, platform::RegKey key);
  OpenKey* Handle(platform::RegKey key);
  platform::RegKey NewHandle(platform::RegRoot root, const std::string& subkey,
                             platform::RegKey real);

  Machine& disk_;                                     // the installation as it is, for the reads
  mutable std::map<std::string, PlannedFile> files_;  // by folded path; a fetch fills content
  std::map<std::string, PlannedKey> keys_;            // by root and folded subkey
  std::map<platform::RegKey, OpenKey> handles_;
  platform::RegKey nextHandle_ = 0x7F000000;
  std::map<std::string, std::map<std::string, PlannedIniSection>> ini_;  // file, section
  std::map<std::string, std::string> appended_;  // text added to text files, by folded path
  std::map<std::string, bool> objects_;
  std::vector<std::string> changes_;
  size_t unmarked_ = 0;
};

}  // namespace kestrun
