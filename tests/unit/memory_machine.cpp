// The machine in memory: paths folded to one spelling for look-ups, the Windows outcome of each
// call where a test can reach it, and the simplest form of everything else.
#include "memory_machine.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/hash.h"
#include "platform/release_io.h"
#include "util/errors.h"
#include "util/text_utils.h"

namespace kestrun::testing {
namespace {

// One spelling per path: "/" for both separators, upper case, no trailing separator.
std::string Fold(const std::string& path) {
  // For example, "c:\mem\App\" is upper-cased to "C:\MEM\APP\", its separators become
  // "C:/MEM/APP/", and the trailing "/" is dropped to give "C:/MEM/APP". A lone "/" is kept
  // because the loop stops at one character.
  std::string folded = UpperAscii(path);
  std::replace(folded.begin(), folded.end(), '\\', '/');
  while (folded.size() > 1 && folded.back() == '/') folded.pop_back();
  return folded;
}

// Expects a folded path with only "/" separators. "C:/MEM/APP" gives "C:/MEM", and "C:" gives an
// empty string. "/MEM" also gives an empty string, because a slash at position 0 counts as no
// parent. PutFolder and ParentMissing treat an empty parent as the top, with nothing above it.
std::string ParentOf(const std::string& folded) {
  const size_t slash = folded.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : folded.substr(0, slash);
}

// Works on the path as given rather than folded, so the name keeps its case: "C:\mem\App\" trims
// to "C:\mem\App" and yields "App". A path with no separator is returned whole.
std::string LastPart(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
    trimmed.pop_back();
  const size_t slash = trimmed.find_last_of("/\\");
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// An ini file's text as sections of key and value lines; other lines are dropped on a write.
struct Ini {
  // Keys keep their file order and may repeat a name. Look-ups by section or key take the first
  // match.
  struct Section {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
  };
  std::vector<Section> Sections;

  // Splits on "\n" and strips a trailing "\r", so both line endings parse. A line that starts with
  // "[" and contains "]" opens a section named by the text up to the first "]". A line with "="
  // adds a key, split at the first "=" with no trimming. Blank lines, other lines and key lines
  // before any section are skipped.
  explicit Ini(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() == '[' && line.find(']') != std::string::npos) {
        Sections.push_back({line.substr(1, line.find(']') - 1), {}});
      } else if (const size_t eq = line.find('='); eq != std::string::npos && !Sections.empty()) {
        Sections.back().Keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      }
    }
  }
  // Section names compare without case, and the first section of that name wins. The pointer
  // points into Sections, so a later push_back or erase on Sections can leave it pointing at the
  // wrong place.
  Section* Find(const std::string& name) {
    for (Section& section : Sections)
      if (EqualsNoCase(section.Name, name)) return &section;
    return nullptr;
  }
  // Ends every line with "\r\n". Sections and keys survive a round trip through the constructor,
  // but the lines the constructor skipped do not.
  std::string Text() const {
    std::string text;
    for (const Section& section : Sections) {
      text += "[" + section.Name + "]\r\n";
      for (const auto& [key, value] : section.Keys) text += key + "=" + value + "\r\n";
    }
    return text;
  }
};

// A text file read from its start and then appended to; the bytes land in the machine at Close.
class MemoryText : public TextTarget {
 public:
  // Holds a reference to a node's Content. The entry at that path must therefore stay in the
  // machine for as long as this object is used.
  MemoryText(std::string& content) : content_(content) {}
  // Reads only the content as it stood before this object's appends, because Append just buffers.
  // Returns false once the read position passes the end, and splits lines the same way as Ini.
  bool ReadLine(std::string& line) override {
    if (at_ >= content_.size()) return false;
    size_t end = content_.find('\n', at_);
    if (end == std::string::npos) end = content_.size();
    line = content_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at_ = end + 1;
    return true;
  }
  void Append(std::string_view bytes) override { appended_ += bytes; }
  // The appended bytes reach the node only here. Until Close, reading the file through Content
  // does not show them.
  void Close() override {
    content_ += appended_;
    appended_.clear();
  }

 private:
  std::string& content_;
  size_t at_ = 0;
  std::string appended_;
};

}  // namespace

// Recurses to the parent first, so every folder above exists before this one, and stops at an
// empty path or "/". Called on a path that holds a file, it turns that entry into a folder but
// keeps its content and time. Name takes this call's spelling.
void MemoryMachine::PutFolder(const std::string& path) {
  const std::string folded = Fold(path);
  if (folded.empty() || folded == "/") return;
  PutFolder(ParentOf(folded));
  Node& node = nodes_[folded];
  node.Name = LastPart(path);
  node.Folder = true;
  node.Attributes = platform::kAttrDirectory;
}

// Replaces any entry at the path outright, even a folder, after making the folders above it.
// Unlike the overrides below, it never fails.
void MemoryMachine::PutFile(const std::string& path, const std::string& content,
                            uint32_t attributes, int64_t lastWriteTime) {
  const std::string folded = Fold(path);
  PutFolder(ParentOf(folded));
  nodes_[folded] = Node{LastPart(path), false, content, attributes, lastWriteTime};
}

std::optional<std::string> MemoryMachine::Content(const std::string& path) const {
  const Node* node = Find(path);
  if (node == nullptr || node->Folder) return std::nullopt;
  return node->Content;
}

bool MemoryMachine::Exists(const std::string& path) const { return Find(path) != nullptr; }

MemoryMachine::Node* MemoryMachine::Find(const std::string& path) {
  const auto found = nodes_.find(Fold(path));
  return found == nodes_.end() ? nullptr : &found->second;
}

const MemoryMachine::Node* MemoryMachine::Find(const std::string& path) const {
  const auto found = nodes_.find(Fold(path));
  return found == nodes_.end() ? nullptr : &found->second;
}

// A path with no parent, such as a bare drive or a lone name, counts as having one. For example,
// "C:\mem\x\y" has the parent "C:/MEM/X". If that parent is missing or is a file, the result is
// kErrorPathNotFound.
uint32_t MemoryMachine::ParentMissing(const std::string& path) const {
  const std::string parent = ParentOf(Fold(path));
  if (parent.empty()) return 0;
  const Node* node = Find(parent);
  return node != nullptr && node->Folder ? 0 : util::kErrorPathNotFound;
}

// Mirrors the Windows split: a missing parent gives the path-not-found code, and a missing last
// part gives the file-not-found code. Folders always get the directory bit, whatever Attributes
// holds.
uint32_t MemoryMachine::QueryAttributes(const std::string& path, uint32_t& attributes) {
  const Node* node = Find(path);
  if (node == nullptr) {
    const uint32_t parent = ParentMissing(path);
    return parent != 0 ? parent : util::kErrorFileNotFound;
  }
  attributes = node->Attributes | (node->Folder ? platform::kAttrDirectory : 0);
  return 0;
}

std::optional<platform::FoundFile> MemoryMachine::FindFile(const std::string& path) {
  const Node* node = Find(path);
  if (node == nullptr || node->Folder) return std::nullopt;
  return platform::FoundFile{node->Name, node->Content.size(), node->LastWriteTime,
                             node->Attributes};
}

// The pattern splits into a folded folder and an unfolded last part used as the wildcard;
// "C:\mem\app\*.dll" gives "C:/MEM/APP" and "*.dll". Every node is scanned for direct children of
// that folder. Matches are sorted by SearchOrderBefore and appended to `found` without clearing
// it. No match gives file-not-found and leaves `found` as it was.
uint32_t MemoryMachine::FindFiles(const std::string& pattern,
                                  std::vector<platform::FoundFile>& found) {
  const std::string folder = ParentOf(Fold(pattern));
  const std::string name = LastPart(pattern);
  if (!folder.empty()) {
    const Node* node = Find(folder);
    if (node == nullptr || !node->Folder) return util::kErrorPathNotFound;
  }
  std::vector<platform::FoundFile> matches;
  for (const auto& [path, node] : nodes_) {
    if (ParentOf(path) != folder || !platform::MatchesPattern(name, node.Name)) continue;
    matches.push_back({node.Name, node.Content.size(), node.LastWriteTime,
                       node.Attributes | (node.Folder ? platform::kAttrDirectory : 0)});
  }
  std::sort(matches.begin(), matches.end(),
            [](const platform::FoundFile& a, const platform::FoundFile& b) {
              return platform::SearchOrderBefore(a.name, b.name);
            });
  if (matches.empty()) return util::kErrorFileNotFound;
  found.insert(found.end(), matches.begin(), matches.end());
  return 0;
}

// No file here carries version data, so every call reports none and leaves `parts` unchanged.
bool MemoryMachine::ReadFileVersion(const std::string&, uint16_t[4]) { return false; }

// The failChanges_ test comes first here, as in the other file and folder changes and in
// WriteProfileValue. The registry calls, the restart queues, KeepFile, DropFile, OpenText and
// Change ignore it. This success is returned without Counted.
uint32_t MemoryMachine::ChangeAttributes(const std::string& path, uint32_t attributes) {
  if (failChanges_ != 0) return failChanges_;
  Node* node = Find(path);
  if (node == nullptr) return util::kErrorFileNotFound;
  node->Attributes = attributes | (node->Folder ? platform::kAttrDirectory : 0);
  return 0;
}

// The checks run in a fixed order, and the first that fails decides the code. They are: a missing
// or folder source, a missing target folder, a target that is a folder or read-only, and then a
// digest mismatch.
uint32_t MemoryMachine::CopyFileOver(const std::string& source, const std::string& target,
                                     const platform::Sha256Digest* expected) {
  if (failChanges_ != 0) return failChanges_;
  const Node* from = Find(source);
  if (from == nullptr || from->Folder) return util::kErrorFileNotFound;
  if (const uint32_t parent = ParentMissing(target); parent != 0) return parent;
  const Node* to = Find(target);
  if (to != nullptr && (to->Folder || (to->Attributes & platform::kAttrReadOnly) != 0))
    return util::kErrorAccessDenied;
  if (expected != nullptr &&
      platform::HashBytes(from->Content.data(), from->Content.size()) != *expected) {
    return util::kErrorReleaseMismatch;
  }
  // The whole node is copied, so the attributes (read-only included) and the write time come from
  // the source. A replaced file keeps its old name spelling, and a new one takes the target's last
  // part.
  Node copy = *from;
  copy.Name = to != nullptr ? to->Name : LastPart(target);
  nodes_[Fold(target)] = copy;
  return Counted(0);
}

// A file from a web server arrives through the local copy its source hands out.
uint32_t MemoryMachine::Receive(const IncomingFile& file, const std::string& target,
                                const platform::Sha256Digest* expected) {
  if (failChanges_ != 0) return failChanges_;
  // ReadableCopy, when set, gives a path on the real disk that ReadWholeFile reads. An empty path
  // or a failed read counts as a missing source. Unlike CopyFileOver, the target is then replaced
  // by PutFile even if it is read-only or a folder.
  const std::string local = file.ReadableCopy ? file.ReadableCopy() : std::string();
  std::string content;
  if (local.empty() || platform::ReadWholeFile(local, content) != 0)
    return util::kErrorFileNotFound;
  if (const uint32_t parent = ParentMissing(target); parent != 0) return parent;
  if (expected != nullptr && platform::HashBytes(content.data(), content.size()) != *expected)
    return util::kErrorReleaseMismatch;
  PutFile(target, content, file.Entry.attributes, file.Entry.lastWriteTime);
  return Counted(0);
}

// The program's own bookkeeping is kept as any file, neither counted nor failed on purpose.
uint32_t MemoryMachine::KeepFile(const std::string& path, const std::string& content) {
  // Only a missing parent can make this fail. Whatever stands at the path is replaced, read-only
  // files included.
  if (const uint32_t parent = ParentMissing(path); parent != 0) return parent;
  PutFile(path, content);
  return 0;
}

// A folder is reported as missing. Unlike RemoveFile, a read-only file is removed.
uint32_t MemoryMachine::DropFile(const std::string& path) {
  const Node* node = Find(path);
  if (node == nullptr || node->Folder) return util::kErrorFileNotFound;
  nodes_.erase(Fold(path));
  return 0;
}

uint32_t MemoryMachine::RemoveFile(const std::string& path) {
  if (failChanges_ != 0) return failChanges_;
  const Node* node = Find(path);
  if (node == nullptr) {
    const uint32_t parent = ParentMissing(path);
    return parent != 0 ? parent : util::kErrorFileNotFound;
  }
  if (node->Folder || (node->Attributes & platform::kAttrReadOnly) != 0)
    return util::kErrorAccessDenied;
  nodes_.erase(Fold(path));
  return Counted(0);
}

// Any existing file or folder of that name gives already-exists before the parent is checked. Only
// one level is made, because a missing parent fails here instead of being created by PutFolder.
uint32_t MemoryMachine::MakeFolder(const std::string& path) {
  if (failChanges_ != 0) return failChanges_;
  if (Find(path) != nullptr) return util::kErrorAlreadyExists;
  if (const uint32_t parent = ParentMissing(path); parent != 0) return parent;
  PutFolder(path);
  return Counted(0);
}

// A file at the path gives kErrorDirectory. Any entry, file or folder, whose parent is this folder
// makes it not empty; finding one takes a scan of every node.
uint32_t MemoryMachine::RemoveFolder(const std::string& path) {
  if (failChanges_ != 0) return failChanges_;
  const std::string folded = Fold(path);
  const Node* node = Find(folded);
  if (node == nullptr) {
    const uint32_t parent = ParentMissing(path);
    return parent != 0 ? parent : util::kErrorFileNotFound;
  }
  if (!node->Folder) return util::kErrorDirectory;
  for (const auto& entry : nodes_) {
    if (ParentOf(entry.first) == folded) return util::kErrorDirNotEmpty;
  }
  nodes_.erase(folded);
  return Counted(0);
}

// Overwrites any target without checks, a folder or read-only file included. When `from` and `to`
// differ only in case, the erase and insert land on the same key, so only the stored name spelling
// changes. The success is not passed through Counted.
uint32_t MemoryMachine::MoveReplacing(const std::string& from, const std::string& to) {
  if (failChanges_ != 0) return failChanges_;
  const Node* node = Find(from);
  if (node == nullptr || node->Folder) return util::kErrorFileNotFound;
  if (const uint32_t parent = ParentMissing(to); parent != 0) return parent;
  Node moved = *node;
  moved.Name = LastPart(to);
  nodes_.erase(Fold(from));
  nodes_[Fold(to)] = moved;
  return 0;
}

uint32_t MemoryMachine::MoveAtRestart(const std::string& from,
                                      const std::optional<std::string>& to) {
  // A move with no target is stored with an empty second element. CancelRestart and
  // CancelInWininit read that as a deletion of the first element.
  restart_.emplace_back(from, to.value_or(std::string()));
  return Counted(0);
}

// Matches the target of a move, or the source of a deletion, by folded path. Every matching entry
// is removed, and finding none still counts as success.
uint32_t MemoryMachine::CancelRestart(const std::string& target) {
  std::erase_if(restart_, [&](const platform::RestartMove& move) {
    return Fold(move.second.empty() ? move.first : move.second) == Fold(target);
  });
  return 0;
}

// Each folded wininit path has its own list, and moves are appended in order. Nothing is written
// to the nodes, so Content of that path does not show them.
uint32_t MemoryMachine::QueueInWininit(const std::string& wininit,
                                       const std::vector<platform::RestartMove>& moves) {
  auto& queued = wininit_[Fold(wininit)];
  queued.insert(queued.end(), moves.begin(), moves.end());
  return Counted(0);
}

uint32_t MemoryMachine::CancelInWininit(const std::string& wininit, const std::string& target) {
  // The subscript creates an empty list for an unknown wininit path, so this call never fails.
  std::erase_if(wininit_[Fold(wininit)], [&](const platform::RestartMove& move) {
    return Fold(move.second.empty() ? move.first : move.second) == Fold(target);
  });
  return 0;
}

// For example, a root whose value is 1 and the subkey "Software\KT\" give "1\SOFTWARE\KT", and an
// empty subkey gives just "1". The root enters the path as its integer value.
std::string MemoryMachine::KeyPath(platform::RegRoot root, const std::string& subkey) const {
  std::string path = std::to_string(static_cast<int>(root));
  std::string folded = UpperAscii(subkey);
  while (!folded.empty() && folded.back() == '\\') folded.pop_back();
  if (!folded.empty()) {
    path += '\\';
    path += folded;
  }
  return path;
}

const MemoryMachine::Handle* MemoryMachine::Opened(platform::RegKey key) const {
  const auto found = handles_.find(key);
  // A handle whose key was removed after opening counts as closed, so every call through it fails
  // with kErrorInvalidHandle.
  return found == handles_.end() || keys_.count(found->second.Path) == 0 ? nullptr : &found->second;
}

// Stores each prefix key in turn; "Software\KT" stores "<root>\SOFTWARE" and then
// "<root>\SOFTWARE\KT". The value goes into the last key.
void MemoryMachine::PutValue(platform::RegRoot root, const std::string& key,
                             const std::string& name, uint32_t type, const std::string& data) {
  std::string path = KeyPath(root, "");
  for (size_t at = 0; at <= key.size();) {
    size_t end = key.find('\\', at);
    if (end == std::string::npos) end = key.size();
    // Two appends: g++ 12 at -O2 warns of an overlap that cannot happen in "\\" + text.
    path += '\\';
    path += UpperAscii(key.substr(at, end - at));
    keys_[path];
    at = end + 1;
  }
  // The map key is the upper-cased name, so look-ups ignore case. The pair keeps the name as
  // written.
  keys_[path].Values[UpperAscii(name)] = {name, RegValue{type, data}};
}

std::optional<MemoryMachine::RegValue> MemoryMachine::Value(platform::RegRoot root,
                                                            const std::string& key,
                                                            const std::string& name) const {
  const auto found = keys_.find(KeyPath(root, key));
  if (found == keys_.end()) return std::nullopt;
  const auto value = found->second.Values.find(UpperAscii(name));
  if (value == found->second.Values.end()) return std::nullopt;
  return value->second.second;
}

bool MemoryMachine::KeyExists(platform::RegRoot root, const std::string& key) const {
  return keys_.count(KeyPath(root, key)) != 0;
}

// Only an empty subkey may open a key that is not stored, and doing so adds the root to keys_. Any
// other missing key gives file-not-found. Any access other than exactly kKeyRead counts as
// writable. Each open takes the next number from nextHandle_.
uint32_t MemoryMachine::RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                platform::RegKey& key) {
  const std::string path = KeyPath(root, subkey);
  if (keys_.count(path) == 0 && !subkey.empty()) return util::kErrorFileNotFound;
  keys_[path];
  key = nextHandle_++;
  handles_[key] = Handle{path, access != platform::kKeyRead};
  return 0;
}

// Creates each missing level as PutValue does and notes whether any of them was new. Only then is
// the success passed through Counted, so creating a key that already exists is not counted. Access
// is judged as in RegOpen.
uint32_t MemoryMachine::RegCreate(platform::RegRoot root, const std::string& subkey,
                                  uint32_t access, platform::RegKey& key) {
  std::string path = KeyPath(root, "");
  keys_[path];
  bool made = false;
  for (size_t at = 0; at < subkey.size();) {
    size_t end = subkey.find('\\', at);
    if (end == std::string::npos) end = subkey.size();
    path += '\\';
    path += UpperAscii(subkey.substr(at, end - at));
    made = keys_.try_emplace(path).second || made;
    at = end + 1;
  }
  key = nextHandle_++;
  handles_[key] = Handle{path, access != platform::kKeyRead};
  return made ? Counted(0) : 0;
}

uint32_t MemoryMachine::RegRemoveKey(platform::RegRoot root, const std::string& subkey) {
  const std::string path = KeyPath(root, subkey);
  if (keys_.count(path) == 0) return util::kErrorFileNotFound;
  // As RegDeleteKey: a key with subkeys stays, and the call is refused.
  const auto next = keys_.upper_bound(path);
  // Only the entry that follows the key in map order is read, and it is tested for the key's path
  // followed by "\".
  if (next != keys_.end() && next->first.rfind(path + "\\", 0) == 0)
    return util::kErrorAccessDenied;
  keys_.erase(path);
  return Counted(0);
}

// The checks run in order: handle, then value name, then size. Type and stored size are set even
// when the data does not fit. In that case `data` is left unchanged and kErrorMoreData is
// returned. For example, 10 stored bytes with a bufferSize of 8 give the type, a *storedSize of 10
// and the more-data code.
uint32_t MemoryMachine::RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                                 std::string& data, size_t bufferSize, size_t* storedSize) {
  const Handle* handle = Opened(key);
  if (handle == nullptr) return util::kErrorInvalidHandle;
  const Key& stored = keys_.at(handle->Path);
  const auto found = stored.Values.find(UpperAscii(name));
  if (found == stored.Values.end()) return util::kErrorFileNotFound;
  const RegValue& value = found->second.second;
  type = value.Type;
  if (storedSize != nullptr) *storedSize = value.Data.size();
  if (value.Data.size() > bufferSize) return util::kErrorMoreData;
  data = value.Data;
  return 0;
}

// A read-only handle is refused. Setting an existing value replaces the remembered spelling of its
// name with this call's spelling.
uint32_t MemoryMachine::RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                               const std::string& data) {
  const Handle* handle = Opened(key);
  if (handle == nullptr) return util::kErrorInvalidHandle;
  if (!handle->Write) return util::kErrorAccessDenied;
  keys_[handle->Path].Values[UpperAscii(name)] = {name, RegValue{type, data}};
  return Counted(0);
}

uint32_t MemoryMachine::RegRemoveValue(platform::RegKey key, const std::string& name) {
  const Handle* handle = Opened(key);
  if (handle == nullptr) return util::kErrorInvalidHandle;
  if (!handle->Write) return util::kErrorAccessDenied;
  // Only an actual removal passes through Counted. Removing a missing name gives file-not-found.
  return keys_[handle->Path].Values.erase(UpperAscii(name)) != 0 ? Counted(0)
                                                                 : util::kErrorFileNotFound;
}

uint32_t MemoryMachine::RegFlush(platform::RegKey key) {
  return Opened(key) != nullptr ? 0 : util::kErrorInvalidHandle;
}

// Closing an unknown or already closed handle does nothing.
void MemoryMachine::RegClose(platform::RegKey key) { handles_.erase(key); }

// A missing file or section gives an empty string. With no key, the section's key names come back
// in file order, repeats included, each followed by a NUL. With a key, the first match is
// returned, cut to 259 bytes. A key that is not found also gives an empty string.
std::string MemoryMachine::ReadProfileString(const std::string& file, const std::string& section,
                                             const std::optional<std::string>& key) {
  const std::optional<std::string> text = Content(file);
  if (!text) return std::string();
  Ini ini(*text);
  const Ini::Section* found = ini.Find(section);
  if (found == nullptr) return std::string();
  std::string result;
  for (const auto& [name, value] : found->Keys) {
    if (!key) {
      result += name + '\0';
    } else if (EqualsNoCase(name, *key)) {
      return value.substr(0, 259);
    }
  }
  return result;
}

// There are three cases. With no key, every section of that name is removed. With a key and a
// value, the key is set or added, and a missing section is appended at the end. With a key and no
// value, only the first matching key is removed. The file is always rewritten through Ini::Text,
// so skipped lines are lost and a missing file is created.
uint32_t MemoryMachine::WriteProfileValue(const std::string& file, const std::string& section,
                                          const std::optional<std::string>& key,
                                          const std::optional<std::string>& value) {
  if (failChanges_ != 0) return failChanges_;
  if (const uint32_t parent = ParentMissing(file); parent != 0) return parent;
  Ini ini(Content(file).value_or(std::string()));
  Ini::Section* found = ini.Find(section);
  if (!key) {
    std::erase_if(ini.Sections,
                  [&](const Ini::Section& s) { return EqualsNoCase(s.Name, section); });
  } else if (found == nullptr && value) {
    ini.Sections.push_back({section, {{*key, *value}}});
  } else if (found != nullptr) {
    auto entry = std::find_if(found->Keys.begin(), found->Keys.end(),
                              [&](const auto& k) { return EqualsNoCase(k.first, *key); });
    if (!value) {
      if (entry != found->Keys.end()) found->Keys.erase(entry);
    } else if (entry != found->Keys.end()) {
      entry->second = *value;
    } else {
      found->Keys.emplace_back(*key, *value);
    }
  }
  // Writing into an existing node keeps its attributes, name and time. Only a new file goes
  // through PutFile.
  Node* node = Find(file);
  if (node != nullptr) {
    node->Content = ini.Text();
  } else {
    PutFile(file, ini.Text());
  }
  return Counted(0);
}

// A missing file is created empty so the returned target has content to refer to, and a folder
// gives access-denied. The returned object refers into nodes_, so it must not outlive this machine
// or that entry.
std::unique_ptr<TextTarget> MemoryMachine::OpenText(const std::string& path, uint32_t& code) {
  if ((code = ParentMissing(path)) != 0) return nullptr;
  Node* node = Find(path);
  if (node != nullptr && node->Folder) {
    code = util::kErrorAccessDenied;
    return nullptr;
  }
  if (node == nullptr) {
    PutFile(path, std::string());
    node = Find(path);
  }
  code = 0;
  return std::make_unique<MemoryText>(node->Content);
}

// Records only the description and ignores the object and presence arguments. `perform` runs at
// once and its code goes through Counted; with no `perform`, the change counts as success.
uint32_t MemoryMachine::Change(const std::string& what, const std::string&, std::optional<bool>,
                               const std::function<uint32_t()>& perform) {
  changes_.push_back(what);
  return Counted(perform ? perform() : 0);
}

// Members are built in declaration order, so console_ exists before UseMemoryMachine binds
// `machine` to the machine that ctx.Disk now owns. ProgramFolder and SourcePath get the trailing
// separator that Folder adds.
MemoryTreeTest::MemoryTreeTest() : console_(true), machine(UseMemoryMachine(console_.ctx)) {
  machine.PutFolder(Path("app"));
  machine.PutFolder(Path("source"));
  ctx.ProgramFolder = Folder("app");
  ctx.SourcePath = Folder("source");
}

std::string MemoryTreeTest::Path(const std::string& relative) const {
  // An absolute path on either build: a drive on Windows, the root on Linux.
  std::string path = platform::kPathSeparator == '\\' ? "C:\\mem\\" : "/mem/";
  // Each "/" in `relative` becomes the platform separator. For example, "app/x" gives
  // "C:\mem\app\x" on Windows and "/mem/app/x" on Linux.
  for (char c : relative) path += c == '/' ? platform::kPathSeparator : c;
  return path;
}

std::vector<std::string> MemoryTreeTest::Lines() {
  Flush();
  return TranscriptLines(console_.console.Stream());
}

}  // namespace kestrun::testing
