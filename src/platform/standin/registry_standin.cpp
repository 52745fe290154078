// The registry on Linux: a REGEDIT4 file in the machine root, loaded once per process and
// written back in one step when a key that changed it is flushed or closed. Changes that another
// process saved meanwhile are kept: the save replays this process's changes on the newer file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "util/text_utils.h"
#include "file_stamp_standin.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "machine_standin.h"
#include "regedit_file_standin.h"
#include "registry_standin.h"

namespace platform {
namespace {

constexpr uint32_t kErrorRegistryCorrupt = 1009;
constexpr uint32_t kErrorKeyDeleted = 1018;
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxKeyDepth = 512;

// An open key remembers its path, not its node: the hive is rebuilt when another process
// changed the file, and a key deleted meanwhile must answer as Windows does for such a handle.
struct OpenKey {
  RegRoot root = RegRoot::CurrentUser;
  std::vector<std::string> path;
  uint32_t access = 0;
  bool changedThrough = false;
};

// One change made by this process and not yet saved.
struct Change {
  enum Kind { kCreateKey, kSetValue, kRemoveValue, kRemoveKey };
  Kind kind = kCreateKey;
  RegRoot root = RegRoot::CurrentUser;
  std::vector<std::string> path;
  PosixRegValue value;
};

struct Store {
  std::string fileOverride;
  bool loaded = false;
  PosixFileStamp stamp;  // the file the hive was loaded from or last saved to
  PosixRegHive hive;
  std::vector<Change> pending;
  std::map<RegKey, OpenKey> keys;
  RegKey nextKey = 0x100;
};

Store& TheStore() {
  static Store store;
  return store;
}

void SetText(PosixRegNode& node, const std::string& name, const std::string& text) {
  node.SetValue(PosixRegValue{name, kRegSz, text + '\0'});
}

PosixRegNode& AddSubkey(PosixRegNode& parent, const std::string& name) {
  return parent.AddSubkey(name);
}

// The machine values every Windows installation has. The machine root stands for the system
// drive, so a script that installs below them stays inside the machine a test set up.
void Seed(PosixRegHive& hive) {
  for (auto& root : hive) root = PosixRegNode{};
  const std::string root = PosixMachineRoot();
  const std::string programFiles = root + "Program Files";
  PosixMakeFolders(programFiles + "/Common Files");
  PosixMakeFolders(root + "windows/Media");
  PosixRegNode& software = AddSubkey(hive[static_cast<size_t>(RegRoot::LocalMachine)], "SOFTWARE");
  PosixRegNode& current =
      AddSubkey(AddSubkey(AddSubkey(software, "Microsoft"), "Windows"), "CurrentVersion");
  SetText(current, "ProgramFilesDir", programFiles);
  SetText(current, "CommonFilesDir", programFiles + "/Common Files");
  SetText(current, "MediaPath", root + "windows/Media");
  SetText(AddSubkey(current, "Setup"), "BootDir", root);
}

// Serialises the saves of all processes: the file is re-read, changed and replaced as one step.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

PosixRegNode* FindNode(PosixRegHive& hive, RegRoot root, const std::vector<std::string>& names) {
  PosixRegNode* node = &hive[static_cast<size_t>(root)];
  for (const auto& name : names) {
    node = node->FindSubkey(name);
    if (node == nullptr) return nullptr;
  }
  return node;
}

PosixRegNode& MakeNode(PosixRegHive& hive, RegRoot root, const std::vector<std::string>& names,
                       bool* created = nullptr) {
  PosixRegNode* node = &hive[static_cast<size_t>(root)];
  for (const auto& name : names) {
    PosixRegNode* sub = node->FindSubkey(name);
    if (sub == nullptr) {
      sub = &AddSubkey(*node, name);
      if (created != nullptr) *created = true;
    }
    node = sub;
  }
  return *node;
}

void SetValue(PosixRegNode& node, const PosixRegValue& value) { node.SetValue(value); }

bool RemoveValue(PosixRegNode& node, const std::string& name) { return node.RemoveValue(name); }

// Applies one of this process's changes to a hive that another process saved.
void Replay(PosixRegHive& hive, const Change& change) {
  switch (change.kind) {
    case Change::kCreateKey: MakeNode(hive, change.root, change.path); break;
    case Change::kSetValue: SetValue(MakeNode(hive, change.root, change.path), change.value); break;
    case Change::kRemoveValue:
      if (PosixRegNode* node = FindNode(hive, change.root, change.path))
        RemoveValue(*node, change.value.name);
      break;
    case Change::kRemoveKey: {
      std::vector<std::string> parentPath(change.path.begin(), change.path.end() - 1);
      PosixRegNode* parent = FindNode(hive, change.root, parentPath);
      if (parent == nullptr) break;
      PosixRegNode* gone = parent->FindSubkey(change.path.back());
      if (gone != nullptr && gone->subkeys.empty()) {
        PosixRegNode::Subkeys::iterator next;
        parent->TakeSubkey(change.path.back(), next);
      }
      break;
    }
  }
}

// Reads the file into `hive`: 0, the read's error code, or kErrorRegistryCorrupt when the file
// cannot be parsed (`damage` then says where). A missing file gives the seeded machine.
uint32_t ReadHive(const std::string& path, PosixRegHive& hive, PosixFileStamp& stamp,
                  std::string& damage) {
  std::string text;
  const uint32_t code = PosixReadWholeFile(path, text, stamp);
  if (code == util::kErrorFileNotFound || code == util::kErrorPathNotFound) {
    Seed(hive);
    stamp = PosixFileStamp{};
    return 0;
  }
  if (code != 0) return code;
  try {
    PosixParseRegedit(text, path, hive);
  } catch (const util::RunError& error) {
    damage = error.what();
    return kErrorRegistryCorrupt;
  }
  return 0;
}

// Writes the hive with this process's pending changes. When another process replaced the file
// since this one read it, its version is read again and the pending changes are replayed on it.
uint32_t Save(Store& store) {
  const std::string path = PosixRegistryPath();
  const FileLock lock(path);
  const PosixFileStamp onDisk = PosixStampOf(path);
  // A registry file without write permission is protected by its owner; it is not replaced.
  if (onDisk.exists && (onDisk.mode & S_IWUSR) == 0) return util::kErrorAccessDenied;
  PosixRegHive newer;
  PosixRegHive* hive = &store.hive;
  if (onDisk != store.stamp) {
    PosixFileStamp readStamp;
    std::string damage;
    // A damaged file is never written over.
    if (const uint32_t code = ReadHive(path, newer, readStamp, damage); code != 0) return code;
    for (const Change& change : store.pending) Replay(newer, change);
    hive = &newer;
  }
  const unsigned mode = onDisk.exists ? onDisk.mode : PosixNewFileMode();
  PosixFileStamp written;
  const uint32_t code = PosixReplaceFile(path, PosixFormatRegedit(*hive), mode, true, &written);
  if (code != 0) return code;
  if (hive == &newer) store.hive = std::move(newer);
  store.pending.clear();
  store.stamp = written;
  return 0;
}

void Load(Store& store) {
  const std::string path = PosixRegistryPath();
  store.loaded = false;
  store.pending.clear();
  PosixRegHive hive;
  PosixFileStamp stamp;
  std::string damage;
  const uint32_t code = ReadHive(path, hive, stamp, damage);
  if (code == kErrorRegistryCorrupt) throw util::RunError(damage);
  if (code != 0) {
    throw util::RunError("The registry file " + path + " cannot be read (" + CleanErrorText(code) +
                         ").");
  }
  store.hive = std::move(hive);
  store.stamp = stamp;
  store.loaded = true;
  if (!stamp.exists) {
    // The seeded machine is written for the next process at once. A machine root that cannot
    // be written keeps the seeded values for this process; the first change then reports the
    // failed write.
    store.pending.push_back(Change{Change::kCreateKey, RegRoot::LocalMachine, {}, {}});
    if (Save(store) != 0) store.pending.clear();
  }
}

// Brings the hive up to date with the file: loaded on first use, loaded again when another
// process replaced the file and this one has nothing unsaved.
Store& CurrentStore() {
  Store& store = TheStore();
  if (!store.loaded || (store.pending.empty() && PosixStampOf(PosixRegistryPath()) != store.stamp))
    Load(store);
  return store;
}

// Splits a subkey path into key names. A trailing "\" is accepted; a leading one or an empty
// name inside is ERROR_BAD_PATHNAME as on Windows NT.
uint32_t SplitSubkey(const std::string& subkey, std::vector<std::string>& names) {
  const std::string text = kestrun::UpToZero(subkey);
  if (!text.empty() && text[0] == '\\') return util::kErrorBadPathname;
  size_t start = 0;
  while (start < text.size()) {
    size_t slash = text.find('\\', start);
    if (slash == std::string::npos) slash = text.size();
    std::string name = text.substr(start, slash - start);
    if (name.empty()) return util::kErrorBadPathname;
    // The file keeps one key per line; a line break cannot be part of a key name here.
    if (name.find_first_of("\r\n") != std::string::npos) return util::kErrorInvalidParameter;
    // The Windows registry refuses a key name of more than 255 characters and a tree deeper
    // than 512 levels.
    if (name.size() > kMaxKeyName || names.size() == kMaxKeyDepth)
      return util::kErrorInvalidParameter;
    names.push_back(std::move(name));
    start = slash + 1;
  }
  return 0;
}

bool ValidRoot(RegRoot root) { return static_cast<size_t>(root) < std::tuple_size_v<PosixRegHive>; }

RegKey AddOpenKey(Store& store, RegRoot root, std::vector<std::string> names, uint32_t access,
                  bool changed) {
  const RegKey key = store.nextKey++;
  store.keys[key] = OpenKey{root, std::move(names), access, changed};
  return key;
}

// The open key and its node, or the error code for the handle.
uint32_t Resolve(RegKey key, OpenKey*& open, PosixRegNode*& node) {
  Store& store = TheStore();
  const auto it = store.keys.find(key);
  if (it == store.keys.end()) return util::kErrorInvalidHandle;
  open = &it->second;
  // The file was looked at when the key was opened, and a save looks again: a value of an open
  // key costs no look at the file, so an item of many values looks once.
  node = FindNode((store.loaded ? store : CurrentStore()).hive, open->root, open->path);
  return node == nullptr ? kErrorKeyDeleted : 0;
}

}  // namespace

std::string PosixRegistryPath() {
  const Store& store = TheStore();
  return store.fileOverride.empty() ? PosixMachineRoot() + "registry.reg" : store.fileOverride;
}

void PosixUseRegistryFile(const std::string& path) {
  Store& store = TheStore();
  store.fileOverride = path;
  store.loaded = false;
  store.pending.clear();
  store.stamp = PosixFileStamp{};
  for (auto& root : store.hive) root = PosixRegNode{};
  store.keys.clear();
}

uint32_t RegOpen(RegRoot root, const std::string& subkey, uint32_t access, RegKey& key) {
  key = kNoKey;
  if (!ValidRoot(root)) return util::kErrorInvalidHandle;
  std::vector<std::string> names;
  if (const uint32_t code = SplitSubkey(subkey, names); code != 0) return code;
  Store& store = CurrentStore();
  if (FindNode(store.hive, root, names) == nullptr) return util::kErrorFileNotFound;
  key = AddOpenKey(store, root, std::move(names), access, false);
  return 0;
}

uint32_t RegCreate(RegRoot root, const std::string& subkey, uint32_t access, RegKey& key) {
  key = kNoKey;
  if (!ValidRoot(root)) return util::kErrorInvalidHandle;
  std::vector<std::string> names;
  if (const uint32_t code = SplitSubkey(subkey, names); code != 0) return code;
  Store& store = CurrentStore();
  bool created = false;
  MakeNode(store.hive, root, names, &created);
  if (created) store.pending.push_back(Change{Change::kCreateKey, root, names, {}});
  // A created key is a change made through this key: its close writes the file.
  key = AddOpenKey(store, root, std::move(names), access, created);
  return 0;
}

uint32_t RegRemoveKey(RegRoot root, const std::string& subkey) {
  if (!ValidRoot(root)) return util::kErrorInvalidHandle;
  std::vector<std::string> names;
  if (const uint32_t code = SplitSubkey(subkey, names); code != 0) return code;
  // The predefined roots themselves cannot be deleted.
  if (names.empty()) return util::kErrorAccessDenied;
  Store& store = CurrentStore();
  const std::string last = names.back();
  names.pop_back();
  PosixRegNode* parent = FindNode(store.hive, root, names);
  if (parent == nullptr) return util::kErrorFileNotFound;
  const PosixRegNode* doomed = parent->FindSubkey(last);
  if (doomed == nullptr) return util::kErrorFileNotFound;
  if (!doomed->subkeys.empty()) return util::kErrorAccessDenied;
  // No key stays open to carry the deletion to the file later, so it is written now; a
  // failed write leaves the key where it was.
  PosixRegNode::Subkeys::iterator next;
  std::unique_ptr<PosixRegNode> removed = parent->TakeSubkey(last, next);
  names.push_back(last);
  store.pending.push_back(Change{Change::kRemoveKey, root, std::move(names), {}});
  const uint32_t code = Save(store);
  if (code != 0) {
    parent->PutBackSubkey(next, std::move(removed));
    store.pending.pop_back();
  }
  return code;
}

uint32_t RegQuery(RegKey key, const std::string& name, uint32_t& type, std::string& data,
                  size_t bufferSize, size_t* storedSize) {
  data.clear();
  OpenKey* open = nullptr;
  PosixRegNode* node = nullptr;
  if (const uint32_t code = Resolve(key, open, node); code != 0) return code;
  if ((open->access & kKeyQueryValue) == 0) return util::kErrorAccessDenied;
  const PosixRegValue* value = node->FindValue(kestrun::UpToZero(name));
  if (value == nullptr) return util::kErrorFileNotFound;
  type = value->type;
  if (storedSize != nullptr) *storedSize = value->data.size();
  if (value->data.size() > bufferSize) return util::kErrorMoreData;
  data = value->data;
  return 0;
}

uint32_t RegSet(RegKey key, const std::string& name, uint32_t type, const std::string& data) {
  OpenKey* open = nullptr;
  PosixRegNode* node = nullptr;
  if (const uint32_t code = Resolve(key, open, node); code != 0) return code;
  if ((open->access & kKeySetValue) == 0) return util::kErrorAccessDenied;
  const PosixRegValue value{kestrun::UpToZero(name), type, data};
  SetValue(*node, value);
  TheStore().pending.push_back(Change{Change::kSetValue, open->root, open->path, value});
  open->changedThrough = true;
  return 0;
}

uint32_t RegRemoveValue(RegKey key, const std::string& name) {
  OpenKey* open = nullptr;
  PosixRegNode* node = nullptr;
  if (const uint32_t code = Resolve(key, open, node); code != 0) return code;
  if ((open->access & kKeySetValue) == 0) return util::kErrorAccessDenied;
  const std::string valueName = kestrun::UpToZero(name);
  if (!RemoveValue(*node, valueName)) return util::kErrorFileNotFound;
  TheStore().pending.push_back(
      Change{Change::kRemoveValue, open->root, open->path, PosixRegValue{valueName, 0, {}}});
  open->changedThrough = true;
  return 0;
}

uint32_t RegValueNames(RegKey key, std::vector<std::string>& names) {
  OpenKey* open = nullptr;
  PosixRegNode* node = nullptr;
  if (const uint32_t code = Resolve(key, open, node); code != 0) return code;
  if ((open->access & kKeyQueryValue) == 0) return util::kErrorAccessDenied;
  for (const PosixRegValue& value : node->values) names.push_back(value.name);
  return 0;
}

uint32_t RegSubkeyNames(RegKey key, std::vector<std::string>& names) {
  OpenKey* open = nullptr;
  PosixRegNode* node = nullptr;
  if (const uint32_t code = Resolve(key, open, node); code != 0) return code;
  if ((open->access & kKeyEnumerateSubKeys) == 0) return util::kErrorAccessDenied;
  for (const auto& subkey : node->subkeys) names.push_back(subkey->name);
  return 0;
}

uint32_t RegFlush(RegKey key) {
  Store& store = TheStore();
  if (store.keys.find(key) == store.keys.end()) return util::kErrorInvalidHandle;
  return store.pending.empty() ? 0 : Save(store);
}

void RegClose(RegKey key) {
  Store& store = TheStore();
  const auto it = store.keys.find(key);
  if (it == store.keys.end()) return;
  // RegCloseKey has no result to report a failed write with; the changes stay pending and the
  // next flush or close of a changed key tries again.
  if (it->second.changedThrough && !store.pending.empty()) Save(store);
  store.keys.erase(it);
}

}  // namespace platform
