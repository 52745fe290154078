// A machine kept in memory for the tests of the actions and the plan: files, folders, registry
// keys and the restart queues as plain maps, with the outcomes Windows gives (a missing file is
// code 2, a missing folder 3, a folder that is not empty 145). Ini files are files whose text the
// profile calls read and write. Any state is set up in a line and read back without the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_context.h"
#include "fake_console.h"
#include "machine/machine.h"
#include "platform/paths.h"

namespace kestrun::testing {

class MemoryMachine : public Machine {
 public:
  /// A stored registry value.
  struct RegValue {
    uint32_t Type = 0;
    std::string Data;
    bool operator==(const RegValue&) const = default;
  };

  // Setting up and reading back. Paths use either separator; names compare without regard to
  // case, as on Windows.

  /// Puts a file (and every folder above it) in place with the given bytes, attributes and
  /// last-write time (in 100-nanosecond steps).
  void PutFile(const std::string& path, const std::string& content, uint32_t attributes = 0,
               int64_t lastWriteTime = 0);
  /// Puts a folder (and every folder above it) in place.
  void PutFolder(const std::string& path);
  /// The bytes of the file at `path`; none for a folder or nothing.
  std::optional<std::string> Content(const std::string& path) const;
  /// True when a file or folder stands at `path`.
  bool Exists(const std::string& path) const;
  /// Stores a value, creating its key and every key above it. `key` is the full path below the
  /// root, e.g. "Software\\KT".
  void PutValue(platform::RegRoot root, const std::string& key, const std::string& name,
                uint32_t type, const std::string& data);
  /// The stored value; none when it or its key is missing.
  std::optional<RegValue> Value(platform::RegRoot root, const std::string& key,
                                const std::string& name) const;
  /// True when the key exists.
  bool KeyExists(platform::RegRoot root, const std::string& key) const;
  /// The operations queued for the next restart in the NT family's queue, in order.
  const std::vector<platform::RestartMove>& RestartQueue() const { return restart_; }
  /// What Change() was asked to do, in order.
  const std::vector<std::string>& Changes() const { return changes_; }
  /// Makes every later change of a file or folder fail with `code` (0: none fails).
  void FailChanges(uint32_t code) { failChanges_ = code; }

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
  uint32_t MoveReplacing(const std::string& from, const std::string& to) override;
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
  uint32_t KeepFile(const std::string& path, const std::string& content) override;
  uint32_t DropFile(const std::string& path) override;
  std::unique_ptr<TextTarget> OpenText(const std::string& path, uint32_t& code) override;
  uint32_t Change(const std::string& what, const std::string& object, std::optional<bool> present,
                  const std::function<uint32_t()>& perform) override;

 private:
  struct Node {
    std::string Name;  // the last component as first written
    bool Folder = false;
    std::string Content;
    uint32_t Attributes = 0;
    int64_t LastWriteTime = 0;
  };
  struct Key {
    std::map<std::string, std::pair<std::string, RegValue>> Values;  // folded name -> name, value
  };
  struct Handle {
    std::string Path;  // folded, with its root
    bool Write = false;
  };

  /// The parent folder's error for a path whose parent is missing: 3; 0 when it is there.
  uint32_t ParentMissing(const std::string& path) const;
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  std::string KeyPath(platform::RegRoot root, const std::string& subkey) const;
  const Handle* Opened(platform::RegKey key) const;

  std::map<std::string, Node> nodes_;  // folded path -> node
  std::map<std::string, Key> keys_;    // folded root\path -> key
  std::map<platform::RegKey, Handle> handles_;
  platform::RegKey nextHandle_ = 0x100;
  std::vector<platform::RestartMove> restart_;
  std::map<std::string, std::vector<platform::RestartMove>> wininit_;
  std::vector<std::string> changes_;
  uint32_t failChanges_ = 0;
};

/// A fresh run record over a machine in memory that holds the folders <root>/app/ (the program
/// folder) and <root>/source/ (the source folder), and a redirected console whose transcript
/// Lines() gives.
class MemoryTreeTest : public ::testing::Test {
 protected:
  MemoryTreeTest();

  /// The path of a file below the root, as the program spells it ("app/x" is <root>/app/x).
  std::string Path(const std::string& relative) const;
  /// A folder below the root with its trailing separator.
  std::string Folder(const std::string& relative) const {
    return Path(relative) + platform::kPathSeparator;
  }
  void MakeFile(const std::string& relative, const std::string& content, uint32_t attributes = 0) {
    machine.PutFile(Path(relative), content, attributes);
  }
  bool Exists(const std::string& relative) const { return machine.Exists(Path(relative)); }
  bool IsFolder(const std::string& relative) const {
    return machine.Exists(Path(relative)) && !machine.Content(Path(relative));
  }
  std::string Content(const std::string& relative) const {
    return machine.Content(Path(relative)).value_or("(missing)");
  }
  std::vector<std::string> Lines();

  ConsoleFixture console_;
  RunContext& ctx = console_.ctx;
  MemoryMachine& machine;
};

/// Gives the run record a fresh machine in memory and returns it.
inline MemoryMachine& UseMemoryMachine(RunContext& ctx) {
  auto machine = std::make_unique<MemoryMachine>();
  MemoryMachine& kept = *machine;
  ctx.Disk = std::move(machine);
  return kept;
}

}  // namespace kestrun::testing
