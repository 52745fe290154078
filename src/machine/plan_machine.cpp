// The plan side of the machine: an overlay of planned files, folders, registry keys and values,
// ini values, text lines and other objects over the installation as it is.
#include "machine/plan_machine.h"

#include <algorithm>

#include "util/errors.h"
#include "platform/paths.h"
#include "util/text_utils.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/textfile.h"

namespace kestrun {
namespace {

// Paths and names are compared as Windows compares them: letter case ignored, either separator.
std::string Fold(std::string path) {
  // Backslashes become forward slashes, trailing slashes are trimmed (a lone "/" stays) and ASCII
  // letters go upper case, so "c:\App\Sub\" and "C:/APP/SUB" fold to the same overlay key
  // "C:/APP/SUB".
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return UpperAscii(path);
}

// Works on folded paths only. "C:/APP/X.DLL" gives "C:/APP" and "C:/APP" gives "C:", while "C:" or
// "/X" give the empty string, which ends every walk up the folders.
std::string ParentOf(const std::string& folded) {
  const size_t slash = folded.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : folded.substr(0, slash);
}

bool IsDirectory(uint32_t attributes) { return (attributes & platform::kAttrDirectory) != 0; }

// An absent ini key name and an empty one share the same slot, the empty string.
std::string IniName(const std::optional<std::string>& name) {
  return name ? UpperAscii(*name) : std::string();
}

}  // namespace

// A Text item's file in a plan: the lines on disk, then the lines the plan added.
class PlanText : public TextTarget {
 public:
  // `content` is where the lines on disk are read; it must exist, or opening would make it.
  PlanText(PlanMachine& plan, const std::string& path, const std::optional<std::string>& content)
      : plan_(plan), path_(path), key_(Fold(path)) {
    // Disk lines are read only when a content path is given and opens; otherwise the reader starts
    // straight at the planned lines.
    if (content) readingDisk_ = file_.Open(*content) == 0;
    // The text appended to this file earlier in the run, found by folded path, is copied in, so a
    // reopened file shows those lines after the disk's.
    const auto it = plan_.appended_.find(key_);
    if (it != plan_.appended_.end()) planned_ = it->second;
  }

  // Disk lines come first, then the planned text split at each '\n', with every '\r' in the line
  // removed. For "a\r\nb", the first call gives "a" and moves plannedAt_ from 0 to 3, the second
  // gives "b" and moves it to 4, and the third returns false.
  bool ReadLine(std::string& line) override {
    if (appending_) return false;
    if (readingDisk_) {
      if (file_.ReadLine(line)) return true;
      readingDisk_ = false;
      // The disk file is closed once it runs out, so later calls go straight to the planned lines.
      file_.Close();
    }
    if (plannedAt_ >= planned_.size()) return false;
    const size_t end = planned_.find('\n', plannedAt_);
    line = planned_.substr(plannedAt_,
                           end == std::string::npos ? std::string::npos : end - plannedAt_);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    plannedAt_ = end == std::string::npos ? planned_.size() : end + 1;
    return true;
  }

  // Only the first append checks the file, with the attributes that reopening it for appending
  // would meet. A refusal is thrown as RunError with the text-file error text, as the real side
  // reports it.
  void Append(std::string_view bytes) override {
    if (!appending_) {
      // What reopening the file for appending would meet.
      const uint32_t refused =
          plan_.Refusal(path_, platform::kAttrDirectory | platform::kAttrReadOnly, false);
      if (refused != 0) throw util::RunError(platform::TextFileErrorText(refused));
      appending_ = true;
      file_.Close();
    }
    // The bytes go into the machine's shared overlay, not into planned_, so only a later PlanText
    // on the same path sees them.
    plan_.appended_[key_] += std::string(bytes);
    plan_.Record("text " + path_);
  }

  // Appended bytes already live in the overlay; only the disk reader has anything to close.
  void Close() override { file_.Close(); }

 private:
  // Held by reference: a PlanText must not outlive the PlanMachine that opened it.
  PlanMachine& plan_;
  std::string path_;
  std::string key_;
  platform::TextFile file_;
  bool readingDisk_ = false;
  bool appending_ = false;
  std::string planned_;
  // Offset in planned_ of the next planned line to return.
  size_t plannedAt_ = 0;
};

// Keeps each change, in order, in changes_, and marks it for TakeUnmarkedChanges. Only a counted
// change adds to the change count, through Counted(0).
void PlanMachine::Record(const std::string& what, bool counted) {
  changes_.push_back(what);
  ++unmarked_;
  if (counted) Counted(0);
}

// Reports whether anything was recorded since the last call, then resets the mark.
bool PlanMachine::TakeUnmarkedChanges() {
  const bool any = unmarked_ > 0;
  unmarked_ = 0;
  return any;
}

// Null means the plan leaves this path as the disk has it.
const PlanMachine::PlannedFile* PlanMachine::Planned(const std::string& path) const {
  const auto it = files_.find(Fold(path));
  return it == files_.end() ? nullptr : &it->second;
}

// The nearest ancestor the overlay holds decides. A planned folder means the path may exist; an
// absent or file entry means it cannot. With "C:/APP" deleted, "C:/APP/SUB/X.DLL" checks
// "C:/APP/SUB" (unknown), then "C:/APP" (absent), and gives true.
bool PlanMachine::UnderAbsentFolder(const std::string& path) const {
  for (std::string folder = ParentOf(Fold(path)); !folder.empty(); folder = ParentOf(folder)) {
    const auto it = files_.find(folder);
    if (it != files_.end()) return it->second.kind != PlannedFile::Kind::Folder;
  }
  return false;
}

// Any earlier entry is replaced by a file with only its name and the archive attribute, and with
// no content, so ContentPath gives the empty string and nothing of it is read from disk.
void PlanMachine::PlanNewFile(const std::string& path) {
  PlannedFile& planned = files_[Fold(path)];
  planned = PlannedFile{};
  planned.kind = PlannedFile::Kind::File;
  planned.entry.name = platform::FileNamePart(path);
  planned.entry.attributes = platform::kAttrArchive;
}

uint32_t PlanMachine::QueryAttributes(const std::string& path, uint32_t& attributes) {
  // Order of lookup: the overlay entry, then a deleted or file ancestor, then the disk. A planned
  // folder shows only the directory attribute.
  if (const PlannedFile* planned = Planned(path)) {
    if (planned->kind == PlannedFile::Kind::Absent) return util::kErrorFileNotFound;
    attributes = planned->kind == PlannedFile::Kind::Folder ? platform::kAttrDirectory
                                                            : planned->entry.attributes;
    return 0;
  }
  if (UnderAbsentFolder(path)) return util::kErrorPathNotFound;
  const uint32_t code = disk_.QueryAttributes(path, attributes);
  // A name in a folder the plan makes is simply missing.
  if (code == util::kErrorPathNotFound) {
    const auto parent = files_.find(ParentOf(Fold(path)));
    if (parent != files_.end() && parent->second.kind == PlannedFile::Kind::Folder) {
      return util::kErrorFileNotFound;
    }
  }
  return code;
}

std::optional<platform::FoundFile> PlanMachine::FindFile(const std::string& path) {
  if (const PlannedFile* planned = Planned(path)) {
    // Folders and deleted entries have no file entry to give.
    if (planned->kind != PlannedFile::Kind::File) return std::nullopt;
    return planned->entry;
  }
  if (UnderAbsentFolder(path)) return std::nullopt;
  return disk_.FindFile(path);
}

uint32_t PlanMachine::FindFiles(const std::string& pattern,
                                std::vector<platform::FoundFile>& found) {
  // FolderPart keeps the folder as it is joined to entry names below, while the folded form
  // matches the overlay's parent keys, which have no trailing slash.
  const std::string folder = platform::FolderPart(pattern);
  const std::string folded = Fold(folder);
  std::vector<platform::FoundFile> real;
  uint32_t status =
      UnderAbsentFolder(pattern) ? util::kErrorPathNotFound : disk_.FindFiles(pattern, real);
  // Each disk entry is kept, replaced by its planned file entry under the disk's spelling of the
  // name, shown as a planned folder, or dropped when the plan deletes it.
  for (const platform::FoundFile& entry : real) {
    const PlannedFile* planned = Planned(folder + entry.name);
    if (planned == nullptr) {
      found.push_back(entry);
    } else if (planned->kind == PlannedFile::Kind::File) {
      platform::FoundFile changed = planned->entry;
      changed.name = entry.name;
      found.push_back(changed);
    } else if (planned->kind == PlannedFile::Kind::Folder) {
      platform::FoundFile made;
      made.name = entry.name;
      made.attributes = platform::kAttrDirectory;
      found.push_back(made);
    }
  }
  // Files and folders the plan adds to the folder, where the pattern takes them.
  for (const auto& [key, planned] : files_) {
    if (planned.kind == PlannedFile::Kind::Absent || ParentOf(key) != folded) continue;
    const std::string name = key.substr(key.find_last_of('/') + 1);
    const bool listed = std::any_of(
        found.begin(), found.end(),
        [&](const platform::FoundFile& entry) { return UpperAscii(entry.name) == name; });
    if (listed) continue;
    platform::FoundFile entry = planned.entry;
    if (planned.kind == PlannedFile::Kind::Folder) {
      entry = platform::FoundFile{};
      entry.attributes = platform::kAttrDirectory;
      entry.name = name;
    }
    if (!platform::MatchesPattern(pattern, entry.name)) continue;
    found.push_back(entry);
  }
  // The additions were appended after the disk entries, so the list is sorted again into
  // directory-search order.
  std::sort(found.begin(), found.end(),
            [](const platform::FoundFile& a, const platform::FoundFile& b) {
              return platform::SearchOrderBefore(a.name, b.name);
            });
  // A non-empty list succeeds even when the disk search failed, for example in a folder only the
  // plan makes. If the disk listed only "A.TXT" and the plan deleted it, the empty list gives
  // kErrorFileNotFound.
  if (!found.empty()) return 0;
  return status != 0 ? status : util::kErrorFileNotFound;
}

bool PlanMachine::ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  // A planned file's version is read from where its bytes are; a new empty file, or a fetch that
  // gave nothing, has no version.
  if (const PlannedFile* planned = Planned(path)) {
    if (planned->kind != PlannedFile::Kind::File) return false;
    const std::string content = ContentPath(path);
    return !content.empty() && disk_.ReadFileVersion(content, parts);
  }
  return disk_.ReadFileVersion(path, parts);
}

// Gives the disk path where the plan's bytes for `path` can be read: the path itself when the
// overlay holds no file there, otherwise the planned content, which may be empty.
std::string PlanMachine::ContentPath(const std::string& path) const {
  const PlannedFile* planned = Planned(path);
  if (planned == nullptr || planned->kind != PlannedFile::Kind::File) return path;
  // A file the plan receives from a web server is fetched when something first reads it.
  if (planned->fetch) {
    auto& file = const_cast<PlannedFile&>(*planned);
    file.content = file.fetch();
    file.fetch = nullptr;
  }
  return planned->content;
}

uint32_t PlanMachine::ChangeAttributes(const std::string& path, uint32_t attributes) {
  uint32_t current = 0;
  // Folders and missing names are left as they are, and no change is recorded for attributes.
  if (const uint32_t code = QueryAttributes(path, current); code != 0) return code;
  if (IsDirectory(current)) return 0;
  const auto entry = FindFile(path);
  if (!entry) return 0;
  PlannedFile& planned = files_[Fold(path)];
  // This must run before kind becomes File. For a file the overlay did not hold, the fresh entry
  // is not yet a file, so ContentPath still gives the disk path.
  const std::string content = ContentPath(path);
  planned.kind = PlannedFile::Kind::File;
  planned.entry = *entry;
  planned.entry.attributes = attributes;
  planned.content = content;
  return 0;
}

// What would refuse a copy over the file at `path`, a write to it or (`deleting`) its deletion:
// attributes in `refusedAttributes` as the plan leaves them (a caller that resets them first
// has done so in the overlay), then what holds the file on disk, while its content is still the
// installed file's (a file the plan replaces is new, and held by nobody). A missing file may be
// made, in a folder that exists; it cannot be deleted.
uint32_t PlanMachine::Refusal(const std::string& path, uint32_t refusedAttributes, bool deleting) {
  uint32_t attributes = 0;
  const uint32_t code = QueryAttributes(path, attributes);
  if (code == 0) {
    if ((attributes & refusedAttributes) != 0) return util::kErrorAccessDenied;
    // Equal paths mean the bytes are still the installed file's, so the real file is probed for
    // being held. Attributes are ignored there because the overlay's were checked above.
    if (ContentPath(path) == path) {
      return platform::ProbeChange(path, deleting, platform::ProbeAttributes::Ignore);
    }
    return 0;
  }
  // A missing file cannot be deleted; a write or copy may make it when its folder exists as the
  // plan sees it.
  if (deleting || code != util::kErrorFileNotFound) return code;
  return FolderExists(platform::FolderPart(path)) ? 0 : util::kErrorPathNotFound;
}

// A plan copies nothing, but it refuses what the run would: bytes other than the published ones
// are found by hashing the source, so a plan never goes on with content the run would refuse.
uint32_t PlanMachine::CopyFileOver(const std::string& source, const std::string& target,
                                   const platform::Sha256Digest* expected) {
  uint32_t attributes = 0;
  // The source may itself be a file the plan copied or received earlier.
  if (const uint32_t code = QueryAttributes(source, attributes); code != 0) return code;
  const auto from = FindFile(source);
  // The attributes were found but there is no file entry, which means the source is a folder.
  if (!from) return util::kErrorAccessDenied;  // a folder
  const uint32_t refused =
      platform::kAttrDirectory | platform::kAttrReadOnly | platform::kAttrHidden;
  if (const uint32_t code = Refusal(target, refused, false); code != 0) return code;
  // A source that is a planned copy hashes its own source. A mismatch is refused before anything
  // is planned, just as the run refuses it before the rename.
  const std::string content = ContentPath(source);
  if (expected != nullptr) {
    platform::Sha256Digest hash{};
    uint64_t size = 0;
    if (const uint32_t code = platform::HashFile(content, hash, size); code != 0) return code;
    if (hash != *expected) return util::kErrorReleaseMismatch;
  }
  // The target takes the source's entry under its own name and points at the same readable bytes.
  // Later reads of the target therefore read the source, and a copy of a copy points at the first
  // content.
  PlannedFile& planned = files_[Fold(target)];
  planned = PlannedFile{};
  planned.kind = PlannedFile::Kind::File;
  planned.entry = *from;
  planned.entry.name = platform::FileNamePart(target);
  planned.content = content;
  Record("copy " + target);
  return 0;
}

// A file from a web server is verified as it is fetched: the plan fetches only what it reads.
uint32_t PlanMachine::Receive(const IncomingFile& file, const std::string& target,
                              const platform::Sha256Digest*) {
  // `expected` is not used here: no bytes are fetched now. ReadableCopy is stored and called by
  // ContentPath only when something first reads the target; an empty function leaves the file
  // without content.
  const uint32_t refused =
      platform::kAttrDirectory | platform::kAttrReadOnly | platform::kAttrHidden;
  if (const uint32_t code = Refusal(target, refused, false); code != 0) return code;
  PlannedFile& planned = files_[Fold(target)];
  planned = PlannedFile{};
  planned.kind = PlannedFile::Kind::File;
  planned.entry = file.Entry;
  planned.entry.name = platform::FileNamePart(target);
  planned.fetch = file.ReadableCopy;
  Record("copy " + target);
  return 0;
}

// Deleting gives a missing file's own error code instead of planning its creation.
uint32_t PlanMachine::RemoveFile(const std::string& path) {
  if (const uint32_t code = Refusal(path, platform::kAttrDirectory | platform::kAttrReadOnly, true);
      code != 0) {
    return code;
  }
  const std::string key = Fold(path);
  // The entry becomes a deleted one, which also hides the disk's file.
  files_[key] = PlannedFile{};
  // What the plan wrote into the file goes with it.
  ini_.erase(key);
  appended_.erase(key);
  Record("delete " + path);
  return 0;
}

// Any file or folder already at the path refuses the folder. The parent must exist as the plan
// sees it, unless it is empty or is the path itself.
uint32_t PlanMachine::MakeFolder(const std::string& path) {
  uint32_t attributes = 0;
  if (QueryAttributes(path, attributes) == 0) return util::kErrorAlreadyExists;
  const std::string parent = platform::FolderPart(path);
  if (!parent.empty() && parent != path && !FolderExists(parent)) return util::kErrorPathNotFound;
  PlannedFile& planned = files_[Fold(path)];
  planned = PlannedFile{};
  planned.kind = PlannedFile::Kind::Folder;
  Record("folder " + path);
  return 0;
}

uint32_t PlanMachine::RemoveFolder(const std::string& path) {
  uint32_t attributes = 0;
  if (const uint32_t code = QueryAttributes(path, attributes); code != 0) return code;
  // RemoveFolder refuses a file with kErrorDirectory.
  if (!IsDirectory(attributes)) return util::kErrorDirectory;
  std::vector<platform::FoundFile> inside;
  std::string pattern = path;
  if (!platform::EndsWithSeparator(pattern)) pattern += platform::kPathSeparator;
  // The listing includes the plan's own additions and deletions. Its status is not checked: an
  // empty list counts as an empty folder.
  FindFiles(pattern + "*", inside);
  const bool empty = std::all_of(
      inside.begin(), inside.end(),
      [](const platform::FoundFile& entry) { return entry.name == "." || entry.name == ".."; });
  if (!empty) return util::kErrorDirNotEmpty;
  files_[Fold(path)] = PlannedFile{};
  Record("remove folder " + path);
  return 0;
}

// The overlay is left unchanged, so reads later in this run still see the file as it is now.
uint32_t PlanMachine::MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  // The file changes at the restart, not in this run: its staged copy is what the run counts.
  Record("at restart " + from + (to ? " -> " + *to : std::string(" deleted")), false);
  return 0;
}

uint32_t PlanMachine::CancelRestart(const std::string& target) {
  Record("at restart nothing more for " + target, false);
  return 0;
}

uint32_t PlanMachine::QueueInWininit(const std::string&,
                                     const std::vector<platform::RestartMove>& moves) {
  // An empty `to` means a deletion, as a missing `to` does for MoveAtRestart.
  for (const auto& [from, to] : moves) {
    MoveAtRestart(from, to.empty() ? std::nullopt : std::optional<std::string>(to));
  }
  return 0;
}

// The wininit path is not used; only the record of the cancel is kept.
uint32_t PlanMachine::CancelInWininit(const std::string&, const std::string& target) {
  return CancelRestart(target);
}

// The root's numeric value, a backslash and the upper-cased subkey, with trailing backslashes
// trimmed. A root of value 2 with "Software\App\" gives "2\SOFTWARE\APP".
std::string PlanMachine::KeyName(platform::RegRoot root, const std::string& subkey) const {
  std::string name = std::to_string(static_cast<int>(root)) + "\\" + UpperAscii(subkey);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

// The nearest key up the chain that the overlay holds decides. The walk stops after the first key
// below the root, so "2\SOFTWARE\APP\SUB" checks SUB, APP and SOFTWARE, and the bare root is never
// looked up.
bool PlanMachine::KeyGone(const std::string& name) const {
  for (std::string key = name;;) {
    const auto it = keys_.find(key);
    if (it != keys_.end()) return !it->second.present;
    const size_t cut = key.find_last_of('\\');
    if (cut == std::string::npos || key.find('\\') == cut) return false;
    key.erase(cut);
  }
}

PlanMachine::PlannedKey* PlanMachine::FindKey(const std::string& name) {
  const auto it = keys_.find(name);
  return it == keys_.end() ? nullptr : &it->second;
}

PlanMachine::OpenKey* PlanMachine::Handle(platform::RegKey key) {
  const auto it = handles_.find(key);
  return it == handles_.end() ? nullptr : &it->second;
}

platform::RegKey PlanMachine::NewHandle(platform::RegRoot root, const std::string& subkey,
                                        platform::RegKey real) {
  // Handles are the plan's own numbers. Each maps to its root, its subkey as given, and the disk
  // handle, or kNoKey when the key exists only in the plan.
  const platform::RegKey handle = nextHandle_++;
  handles_[handle] = OpenKey{root, subkey, real};
  return handle;
}

uint32_t PlanMachine::RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                              platform::RegKey& key) {
  const std::string name = KeyName(root, subkey);
  // A key the plan deleted stays closed even when the disk still has it.
  if (KeyGone(name)) return util::kErrorFileNotFound;
  platform::RegKey real = platform::kNoKey;
  const uint32_t code = disk_.RegOpen(root, subkey, access, real);
  // A disk failure is ignored when the overlay holds the key, as it does for one the plan created.
  if (code != 0 && FindKey(name) == nullptr) return code;
  key = NewHandle(root, subkey, code == 0 ? real : platform::kNoKey);
  return 0;
}

uint32_t PlanMachine::RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                platform::RegKey& key) {
  // An existing key is only opened, so no change is recorded or counted.
  if (RegOpen(root, subkey, access, key) == 0) return 0;
  // A key the plan makes, with every missing key above it; under a deleted key they come back
  // empty.
  const std::string name = KeyName(root, subkey);
  for (std::string part = name;;) {
    // KeyGone must run before keys_[part] inserts an entry, because a new present entry would hide
    // the deletion. Only gone or absent keys are reset to present and emptied, so they show none
    // of the disk's values.
    const bool gone = KeyGone(part);
    PlannedKey& planned = keys_[part];
    if (gone || !planned.present) {
      planned = PlannedKey{};
      planned.emptied = true;
    }
    const size_t cut = part.find_last_of('\\');
    if (cut == std::string::npos || part.find('\\') == cut) break;
    part.erase(cut);
  }
  Record("registry key " + subkey);
  key = NewHandle(root, subkey, platform::kNoKey);
  return 0;
}

// The NT family deletes only a key without subkeys: those on disk that the plan has not deleted
// count, and those the plan makes.
bool PlanMachine::HasSubkeys(const std::string& name, platform::RegKey key) {
  // keys_ is ordered, so every key below `name` lies in one run starting at name plus a backslash.
  // A present key at any depth below refuses the deletion.
  const std::string below = name + "\\";
  for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.rfind(below, 0) == 0;
       ++it) {
    if (it->second.present) return true;
  }
  const OpenKey* open = Handle(key);
  if (open == nullptr || open->real == platform::kNoKey) return false;
  std::vector<std::string> names;
  // Disk subkeys count only while the plan has not deleted them.
  platform::RegSubkeyNames(open->real, names);
  return std::any_of(names.begin(), names.end(), [&](const std::string& subkey) {
    return !KeyGone(below + UpperAscii(subkey));
  });
}

uint32_t PlanMachine::RegRemoveKey(platform::RegRoot root, const std::string& subkey) {
  const std::string name = KeyName(root, subkey);
  platform::RegKey probe = platform::kNoKey;
  // Opening for reading makes a missing key, or one the plan deleted, fail with its own code.
  if (const uint32_t code = RegOpen(root, subkey, platform::kKeyRead, probe); code != 0)
    return code;
  const bool refused = HasSubkeys(name, probe);
  RegClose(probe);
  if (refused) return util::kErrorAccessDenied;
  // The key and every key below it are gone.
  for (auto it = keys_.lower_bound(name + "\\");
       it != keys_.end() && it->first.rfind(name + "\\", 0) == 0;) {
    it = keys_.erase(it);
  }
  PlannedKey& planned = keys_[name];
  planned = PlannedKey{};
  planned.present = false;
  planned.emptied = true;
  Record("delete registry key " + subkey);
  return 0;
}

uint32_t PlanMachine::RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                               std::string& data, size_t bufferSize, size_t* storedSize) {
  OpenKey* open = Handle(key);
  if (open == nullptr) return util::kErrorInvalidHandle;
  const PlannedKey* planned = FindKey(KeyName(open->root, open->subkey));
  if (planned != nullptr) {
    // A planned value, with its name case ignored, wins over the disk. The size is stored before
    // the buffer check, so a caller probing with a buffer of 0 learns it from kErrorMoreData.
    const auto value = planned->values.find(UpperAscii(name));
    if (value != planned->values.end()) {
      if (!value->second.present) return util::kErrorFileNotFound;
      if (storedSize != nullptr) *storedSize = value->second.data.size();
      if (value->second.data.size() > bufferSize) return util::kErrorMoreData;
      type = value->second.type;
      data = value->second.data;
      return 0;
    }
    // An emptied key shows only the values the plan set, never the disk's.
    if (planned->emptied) return util::kErrorFileNotFound;
  }
  if (open->real == platform::kNoKey) return util::kErrorFileNotFound;
  return disk_.RegQuery(open->real, name, type, data, bufferSize, storedSize);
}

uint32_t PlanMachine::RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                             const std::string& data) {
  OpenKey* open = Handle(key);
  if (open == nullptr) return util::kErrorInvalidHandle;
  // The entry is made if missing, so a value set through a handle also keeps the key in the
  // overlay.
  PlannedKey& planned = keys_[KeyName(open->root, open->subkey)];
  planned.values[UpperAscii(name)] = PlannedValue{true, type, data};
  Record("registry value " + open->subkey + "\\" + name);
  return 0;
}

uint32_t PlanMachine::RegRemoveValue(platform::RegKey key, const std::string& name) {
  OpenKey* open = Handle(key);
  if (open == nullptr) return util::kErrorInvalidHandle;
  uint32_t type = 0;
  std::string data;
  size_t size = 0;
  // A zero-sized buffer is used only to learn whether the value exists; kErrorMoreData means that
  // it does.
  const uint32_t code = RegQuery(key, name, type, data, 0, &size);
  if (code != 0 && code != util::kErrorMoreData) return code;
  // A default value entry is a deleted one, which RegQuery then reports as not found.
  keys_[KeyName(open->root, open->subkey)].values[UpperAscii(name)] = PlannedValue{};
  Record("delete registry value " + open->subkey + "\\" + name);
  return 0;
}

// RegFlush has nothing to flush, since a plan writes nothing to disk.
uint32_t PlanMachine::RegFlush(platform::RegKey) { return 0; }

// An unknown handle is ignored. The stored disk handle, which may be kNoKey, is passed on to the
// disk's close.
void PlanMachine::RegClose(platform::RegKey key) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return;
  disk_.RegClose(it->second.real);
  handles_.erase(it);
}

std::string PlanMachine::ReadProfileString(const std::string& file, const std::string& section,
                                           const std::optional<std::string>& key) {
  const auto planned = ini_.find(Fold(file));
  // The overlay is used only when a key is named; a read without a key goes to the file. A planned
  // deleted key reads as empty, a value is cut to 259 characters, and a removed section hides the
  // disk's keys.
  if (planned != ini_.end() && key) {
    const auto sectionIt = planned->second.find(UpperAscii(section));
    if (sectionIt != planned->second.end()) {
      const auto value = sectionIt->second.keys.find(IniName(key));
      if (value != sectionIt->second.keys.end())
        return value->second.value_or(std::string()).substr(0, 259);
      if (sectionIt->second.removed) return std::string();
    }
  }
  const PlannedFile* plannedFile = Planned(file);
  // A file the plan deletes, or a folder, has no values. A new file has no content path, so its
  // reads are empty too.
  if (plannedFile != nullptr && plannedFile->kind != PlannedFile::Kind::File) return std::string();
  const std::string content = ContentPath(file);
  if (content.empty()) return std::string();
  return disk_.ReadProfileString(content, section, key);
}

uint32_t PlanMachine::WriteProfileValue(const std::string& file, const std::string& section,
                                        const std::optional<std::string>& key,
                                        const std::optional<std::string>& value) {
  if (const uint32_t code =
          Refusal(file, platform::kAttrDirectory | platform::kAttrReadOnly, false);
      code != 0) {
    return code;
  }
  // A write makes a missing file, which later searches of its folder find.
  uint32_t attributes = 0;
  // Only writing a value plans a new file; deleting a key or a section of a missing file does not
  // make it.
  if (value && QueryAttributes(file, attributes) == util::kErrorFileNotFound) PlanNewFile(file);
  PlannedIniSection& planned = ini_[Fold(file)][UpperAscii(section)];
  // Without a key the whole section goes: its planned keys are cleared and it is marked removed,
  // so the disk's keys are hidden. A key with no value is kept as a planned deletion.
  if (!key) {
    planned.keys.clear();
    planned.removed = true;
  } else {
    planned.keys[IniName(key)] = value;
  }
  Record("ini " + file + " [" + section + "] " + key.value_or(std::string()));
  return 0;
}

std::unique_ptr<TextTarget> PlanMachine::OpenText(const std::string& path, uint32_t& code) {
  uint32_t attributes = 0;
  code = QueryAttributes(path, attributes);
  // A folder is refused with access denied; any error other than a missing file is returned as it
  // is.
  if (code == 0 && IsDirectory(attributes)) {
    code = util::kErrorAccessDenied;
    return nullptr;
  }
  if (code != 0 && code != util::kErrorFileNotFound) return nullptr;
  const bool exists = code == 0;
  code = 0;
  if (!exists) {
    // A missing file may be made only in a folder the plan sees; it is planned new and empty and
    // recorded.
    if (!FolderExists(platform::FolderPart(path))) {
      code = util::kErrorPathNotFound;
      return nullptr;
    }
    // Opening a missing file makes it, empty.
    PlanNewFile(path);
    Record("text file " + path);
  }
  const std::string content = ContentPath(path);
  uint32_t onDisk = 0;
  // Disk lines are read only for an existing file whose bytes are a real file on disk. For a
  // target the plan copied over, that is the copy's source.
  const bool readable = exists && !content.empty() && disk_.QueryAttributes(content, onDisk) == 0 &&
                        !IsDirectory(onDisk);
  return std::make_unique<PlanText>(*this, path,
                                    readable ? std::optional<std::string>(content) : std::nullopt);
}

uint32_t PlanMachine::Change(const std::string& what, const std::string& object,
                             std::optional<bool> present, const std::function<uint32_t()>&) {
  // `perform` is never called. Presence is noted by the object's name as given, and the last note
  // wins.
  if (present && !object.empty()) objects_[object] = *present;
  // As on the real side, a save of what was changed counts no change of its own.
  Record(what, !object.empty());
  return 0;
}

std::optional<bool> PlanMachine::PlannedPresence(const std::string& object) const {
  // No value means the plan said nothing of the object, so the installation's own state holds.
  const auto it = objects_.find(object);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kestrun
