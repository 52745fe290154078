// The real side of the change seam: every read and change goes to the platform calls of the
// same names.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace kestrun {

/// The real machine: every read and change goes to the platform calls of the same names; a
/// file's entry comes from the listing of its folder, which the machine's own changes keep current.
class RealMachine : public Machine {
 public:
  // Reads the platform directly, not the folder listings.
  uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) override;
  // Served from installed_, kept current because each file change below first marks its path
  // there.
  std::optional<platform::FoundFile> FindFile(const std::string& path) override;
  // Appends to `found` and returns the status of the search's first step.
  uint32_t FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& found) override;
  bool ReadFileVersion(const std::string& path, uint16_t parts[4]) override;
  // Each method changing a path marks it in installed_ before calling the platform, whether or not
  // the call succeeds.
  uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) override;
  uint32_t CopyFileOver(const std::string& source, const std::string& target,
                        const platform::Sha256Digest* expected = nullptr) override;
  uint32_t Receive(const IncomingFile& file, const std::string& target,
                   const platform::Sha256Digest* expected = nullptr) override;
  uint32_t RemoveFile(const std::string& path) override;
  uint32_t MakeFolder(const std::string& path) override;
  uint32_t RemoveFolder(const std::string& path) override;
  // Marks both paths but is not counted.
  uint32_t MoveReplacing(const std::string& from, const std::string& to) override;
  // Neither restart-queue method marks nor counts anything.
  uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) override;
  uint32_t CancelRestart(const std::string& target) override;
  uint32_t QueueInWininit(const std::string& wininit,
                          const std::vector<platform::RestartMove>& moves) override;
  uint32_t CancelInWininit(const std::string& wininit, const std::string& target) override;
  uint32_t RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                   platform::RegKey& key) override;
  // Counted only when the key could not be opened for reading beforehand.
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
  // Writes between Begin and End are grouped for one file. End marks that file in installed_.
  void BeginProfileWrites(const std::string& file) override;
  uint32_t EndProfileWrites(const std::string& file) override;
  // Returns null and sets `code` when the file cannot be opened. Creating the file and each
  // appended line are counted.
  std::unique_ptr<TextTarget> OpenText(const std::string& path, uint32_t& code) override;
  // Replaces or removes a whole file, marking it but not counting it.
  uint32_t KeepFile(const std::string& path, const std::string& content) override;
  uint32_t DropFile(const std::string& path) override;
  // Runs `perform` and counts its code only when `object` is non-empty.
  uint32_t Change(const std::string& what, const std::string& object, std::optional<bool> present,
                  const std::function<uint32_t()>& perform) override;

 private:
  // Shared by every file method here: FindFile reads it, and each change resets the changed entry
  // and drops the listing of a folder made or removed at that path.
  platform::InstalledFolders installed_;  // each installed folder as first listed, kept current
};

}  // namespace kestrun
