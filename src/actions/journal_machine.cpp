// The journal of a run with Rollback=1, and its roll-back.
//
// One line a change, written before the change is made: its kind and its fields, separated by
// tabs (a tab, line end or backslash in a field is escaped), and a last field ";" that shows the
// line is whole. A line cut short by a kill is the journal's last and stands for a change that
// was never begun.
#include "actions/journal_machine.h"

#include "actions/restart.h"

#include <algorithm>
#include <exception>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/temp_names.h"
#include "platform/text_utils.h"

namespace kestrun {
namespace {

// The first field of the header line. Start writes four fields (this text, "1", the version, ";"),
// and ReadJournal checks all of them except the second.
constexpr char kHeader[] = "Kestrun journal";
// The last field of every whole line. Its absence marks a line cut short by a kill.
constexpr char kEnd[] = ";";

// Each character is mapped on its own, so escapes never combine. For example, a field holding a,
// tab, b becomes a, backslash, t, b, which has no tab to split on.
std::string Escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Splits on unescaped tabs and undoes Escaped: a backslash takes the next character, with t, r and
// n mapped back and any other character kept, so two backslashes give one. A backslash that ends
// the line is kept as it is, and an empty line gives one empty field. A line written by Write ends
// in a ";" field, so for example "mkdir", tab, path, tab, ";" gives three fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Two lowercase digits for each byte, high half first. For example, the byte 0x1f gives "1f", so
// binary value data survives the text journal.
std::string Hex(const std::string& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Reads pairs of lowercase digits back into bytes. An odd last digit is dropped.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }
  return out;
}

// The root is journaled as its integer enum value, and RootField writes it the same way.
platform::RegRoot RootOf(const std::string& field) {
  return static_cast<platform::RegRoot>(std::stoi(field));
}

std::string RootField(platform::RegRoot root) { return std::to_string(static_cast<int>(root)); }

// The whole value: type and data, or none.
std::optional<std::pair<uint32_t, std::string>> ReadValue(platform::RegKey key, const std::string& name) {
  uint32_t type = 0;
  std::string data;
  // A missing value and a failed read both give none, which the journal records as "not present".
  if (platform::RegQueryWhole(key, name, type, data) != 0) return std::nullopt;
  return std::make_pair(type, data);
}

// True for any path whose attributes can be read, folders included.
bool Exists(const std::string& path) {
  uint32_t attributes = 0;
  return platform::QueryAttributes(path, attributes) == 0;
}

// Fields at..at+3 are the name, a present flag, the type and the data as hex. A value that was
// present is set back. A value that was absent is removed, and one that is already gone counts as
// restored.
uint32_t RestoreValue(const std::vector<std::string>& f, size_t at, platform::RegKey key) {
  const std::string& name = f[at];
  if (f[at + 1] == "1") return platform::RegSet(key, name, static_cast<uint32_t>(std::stoul(f[at + 2])), FromHex(f[at + 3]));
  const uint32_t code = platform::RegRemoveValue(key, name);
  return code == platform::kErrorFileNotFound ? 0 : code;
}

// Undoes one journal line; 0 or the error code of the undo.
uint32_t Undo(const std::vector<std::string>& f) {
  // Lines are undone newest first, so an "attr" line sets the attributes that the path had before
  // that change. A path that is gone is skipped.
  const std::string& kind = f[0];
  if (kind == "attr") return Exists(f[1]) ? platform::ChangeAttributes(f[1], static_cast<uint32_t>(std::stoul(f[2]))) : 0;
  // For these kinds, field 1 is the file and field 2 the kept-aside old version. An empty field 2
  // means no old version existed, so undoing removes the file that the run created.
  if (kind == "copy" || kind == "delete" || kind == "file") {
    const std::string& path = f[1];
    const std::string& aside = f[2];
    if (!aside.empty()) {
      // The old version was kept aside, unless the kill came before it was.
      if (!Exists(aside)) return 0;
      // The current file's attributes are reset to archive alone, so a read-only flag cannot
      // refuse the replacing move.
      if (Exists(path)) platform::ChangeAttributes(path, platform::kAttrArchive);
      return platform::MoveReplacing(aside, path);
    }
    if (!Exists(path)) return 0;
    const uint32_t code = platform::ChangeAttributes(path, platform::kAttrArchive);
    return code != 0 ? code : platform::RemoveFile(path);
  }
  // Folders made inside this one were journaled later and are undone first, so by now it is
  // normally empty again.
  if (kind == "mkdir") {
    if (!Exists(f[1])) return 0;
    return platform::RemoveFolder(f[1]);
  }
  if (kind == "rmdir") return Exists(f[1]) ? 0 : platform::MakeFolder(f[1]);
  // Only the NT family's pending operations are unqueued. On other systems the line is skipped as
  // done.
  if (kind == "restart") return platform::IsNtFamily() ? UnqueueRestartMove(f[1], f[2]) : 0;
  // A key that the run created is removed. If it is already gone, that counts as undone.
  if (kind == "key+") {
    const uint32_t code = platform::RegRemoveKey(RootOf(f[1]), f[2]);
    return code == platform::kErrorFileNotFound ? 0 : code;
  }
  platform::RegKey key = platform::kNoKey;
  // Recreates a removed key and restores each quadruple from field 3 on, stopping at the first
  // failure. The key is flushed only if it was opened.
  if (kind == "key-") {
    uint32_t code = platform::RegCreate(RootOf(f[1]), f[2], platform::kKeyWriteAccess, key);
    for (size_t at = 3; code == 0 && at + 3 < f.size(); at += 4) code = RestoreValue(f, at, key);
    if (key != platform::kNoKey) platform::RegFlush(key);
    platform::RegClose(key);
    return code;
  }
  // Fields 1 and 2 are root and subkey, and fields 3 to 6 are the quadruple. If the key is gone
  // and the value had been absent, there is nothing to restore. If the value had been present, the
  // not-found code is returned as a failure.
  if (kind == "value") {
    uint32_t code = platform::RegOpen(RootOf(f[1]), f[2], platform::kKeyWriteAccess, key);
    if (code == platform::kErrorFileNotFound && f[4] != "1") return 0;  // gone with its key
    if (code == 0) code = RestoreValue(f, 3, key);
    if (code == 0) code = platform::RegFlush(key);
    platform::RegClose(key);
    return code;
  }
  return 0;
}

// How many fields each kind of line has, the closing ";" not counted; 0 for any number of
// value quadruples after the first three fields.
size_t FieldCount(const std::string& kind) {
  // The counts include the kind field. For example, "value" has kind, root, subkey, name, flag,
  // type and hex, which makes 7, and "key-" has 3 + 4n fields.
  if (kind == "mkdir" || kind == "rmdir") return 2;
  if (kind == "attr" || kind == "copy" || kind == "delete" || kind == "file" || kind == "restart" ||
      kind == "key+") {
    return 3;
  }
  if (kind == "value") return 7;
  if (kind == "key-") return 0;
  // Marks an unknown kind, which makes ReadJournal reject the journal.
  return SIZE_MAX;
}

// The journal's change lines; none for a journal that is not this version's or is damaged.
std::optional<std::vector<std::vector<std::string>>> ReadJournal(const std::string& path) {
  platform::TextFile file;
  if (!Exists(path) || file.Open(path) != 0) return std::nullopt;
  std::vector<std::string> lines;
  // Any exception while reading makes the journal count as unreadable rather than being partly
  // undone.
  try {
    for (std::string line; file.ReadLine(line);) lines.push_back(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (lines.empty()) return std::nullopt;
  const std::vector<std::string> header = Fields(lines[0]);
  // The version must match exactly. A journal from another version is treated as unreadable.
  if (header.size() != 4 || header[0] != kHeader || header[2] != KESTRUN_VERSION || header[3] != kEnd) {
    return std::nullopt;
  }
  std::vector<std::vector<std::string>> changes;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    // A whole line needs at least a kind and ";". An incomplete line is accepted only as the last
    // line, where it is dropped; anywhere else it rejects the journal.
    const bool whole = f.size() >= 2 && f.back() == kEnd;
    if (!whole) {
      if (i + 1 == lines.size()) break;  // cut short by a kill: never begun
      return std::nullopt;
    }
    // The ";" is dropped before the count is checked, so stored lines hold only the kind and its
    // fields.
    f.pop_back();
    const size_t count = FieldCount(f[0]);
    if (count == SIZE_MAX || (count != 0 && f.size() != count) ||
        (count == 0 && (f.size() < 3 || (f.size() - 3) % 4 != 0))) {
      return std::nullopt;
    }
    changes.push_back(std::move(f));
  }
  return changes;
}

}  // namespace

// Nothing is opened here. Start must run before any journaled change.
JournalMachine::JournalMachine(std::string journalPath) : path_(std::move(journalPath)) {}

JournalMachine::~JournalMachine() { Close(); }

// Opens the file, switches it to appending and writes the header. A RunError thrown by the append
// closes the file and is reported as access denied, and an Open failure returns its own code.
uint32_t JournalMachine::Start() {
  if (const uint32_t code = journal_.Open(path_); code != 0) return code;
  try {
    journal_.ReopenForAppend();
    open_ = true;
    journal_.Append(std::string(kHeader) + "\t1\t" + Escaped(KESTRUN_VERSION) + "\t" + kEnd + "\r\n");
  } catch (const platform::RunError&) {
    Close();
    return platform::kErrorAccessDenied;
  }
  return 0;
}

// open_ makes Close idempotent, so the destructor may run after Commit.
void JournalMachine::Close() {
  if (!open_) return;
  open_ = false;
  journal_.Close();
}

// Each field is escaped and followed by a tab, then ";" and CRLF. Callers write the line before
// they make the change, so a kill never leaves a change without its line. A RunError thrown by
// Append is not caught here.
void JournalMachine::Write(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += Escaped(field) + "\t";
  journal_.Append(line + kEnd + "\r\n");
  ++count_;
}

// serial_ is raised before use, so the first name uses 1. Every name goes into kept_, even one
// that never comes into existence, because Commit checks first that the file exists.
std::string JournalMachine::KeepAside(const std::string& path) {
  std::string aside = platform::KeptAsideName(path, ++serial_);
  kept_.push_back(aside);
  return aside;
}

// Hides the journal (matched by name, ignoring case) and files whose temporary name marks this
// process as owner. When that empties a successful search, it reports not-found, as a search that
// matched nothing would.
uint32_t JournalMachine::FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& found) {
  const uint32_t code = RealMachine::FindFiles(pattern, found);
  // The journal and the kept old versions are the run's own, never the script's.
  const std::string journalName = platform::FileNamePart(path_);
  const uint32_t self = platform::CurrentProcessId();
  std::erase_if(found, [&](const platform::FoundFile& entry) {
    return EqualsNoCase(entry.name, journalName) || platform::TemporaryOwner(entry.name) == self;
  });
  return found.empty() && code == 0 ? platform::kErrorFileNotFound : code;
}

// Journals only when the old attributes can be read and differ from the new ones, so a path that
// is missing leaves no line.
uint32_t JournalMachine::ChangeAttributes(const std::string& path, uint32_t attributes) {
  uint32_t old = 0;
  if (platform::QueryAttributes(path, old) == 0 && old != attributes) {
    Write({"attr", path, std::to_string(old)});
  }
  return RealMachine::ChangeAttributes(path, attributes);
}

// There are three cases. A missing target is journaled with an empty aside, so undo deletes the
// copy. A folder target is not journaled. An existing file is probed, moved aside after its line,
// and then copied over.
uint32_t JournalMachine::CopyFileOver(const std::string& source, const std::string& target,
                                      const platform::Sha256Digest* expected) {
  uint32_t attributes = 0;
  if (platform::QueryAttributes(target, attributes) != 0) {
    Write({"copy", target, std::string()});
    return RealMachine::CopyFileOver(source, target, expected);
  }
  // A folder of that name refuses the copy: nothing changes, nothing to undo.
  if ((attributes & platform::kAttrDirectory) != 0) return RealMachine::CopyFileOver(source, target, expected);
  // What would refuse the copy refuses it before the installed file is moved.
  if (const uint32_t busy = platform::ProbeChange(target, false); busy != 0) return busy;
  uint32_t sourceAttributes = 0;
  if (const uint32_t code = platform::QueryAttributes(source, sourceAttributes); code != 0) return code;
  const std::string aside = KeepAside(target);
  Write({"copy", target, aside});
  if (const uint32_t code = platform::MoveReplacing(target, aside); code != 0) return code;
  const uint32_t code = RealMachine::CopyFileOver(source, target, expected);
  // After a failed copy, the old version is put back. The line stays, and undo finds no aside and
  // counts it as done.
  if (code != 0) platform::MoveReplacing(aside, target);
  return code;
}

// The file is renamed aside instead of deleted, so that rollback can move it back. A missing path
// returns the attribute error without a line, and a folder is refused with access denied.
uint32_t JournalMachine::RemoveFile(const std::string& path) {
  uint32_t attributes = 0;
  if (const uint32_t code = platform::QueryAttributes(path, attributes); code != 0) return code;
  if ((attributes & platform::kAttrDirectory) != 0) return platform::kErrorAccessDenied;
  if (const uint32_t busy = platform::ProbeChange(path, true); busy != 0) return busy;
  const std::string aside = KeepAside(path);
  Write({"delete", path, aside});
  return platform::MoveReplacing(path, aside);
}

// The line comes first even if the call then fails. Undo checks whether the folder exists.
uint32_t JournalMachine::MakeFolder(const std::string& path) {
  Write({"mkdir", path});
  return RealMachine::MakeFolder(path);
}

uint32_t JournalMachine::RemoveFolder(const std::string& path) {
  Write({"rmdir", path});
  return RealMachine::RemoveFolder(path);
}

// An empty third field stands for a move with no target.
uint32_t JournalMachine::MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  Write({"restart", from, to.value_or(std::string())});
  return RealMachine::MoveAtRestart(from, to);
}

uint32_t JournalMachine::RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                 platform::RegKey& key) {
  const uint32_t code = RealMachine::RegOpen(root, subkey, access, key);
  // Maps the handle to its root and subkey, so that RegSet and RegRemoveValue on it can journal
  // the old value.
  if (code == 0) keys_[key] = {root, subkey};
  return code;
}

uint32_t JournalMachine::RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                   platform::RegKey& key) {
  // Every key the creation adds, outermost first.
  for (size_t end = subkey.find('\\');; end = subkey.find('\\', end + 1)) {
    const std::string part = subkey.substr(0, end);
    platform::RegKey probe = platform::kNoKey;
    if (!part.empty() && platform::RegOpen(root, part, platform::kKeyRead, probe) != 0) {
      Write({"key+", RootField(root), part});
    }
    platform::RegClose(probe);
    if (end == std::string::npos) break;
  }
  const uint32_t code = RealMachine::RegCreate(root, subkey, access, key);
  if (code == 0) keys_[key] = {root, subkey};
  return code;
}

// Snapshots every value that can be read, as a present quadruple, before the key is removed.
uint32_t JournalMachine::RegRemoveKey(platform::RegRoot root, const std::string& subkey) {
  platform::RegKey key = platform::kNoKey;
  if (platform::RegOpen(root, subkey, platform::kKeyRead, key) == 0) {
    std::vector<std::string> fields{"key-", RootField(root), subkey};
    std::vector<std::string> names;
    platform::RegValueNames(key, names);
    for (const std::string& name : names) {
      if (const auto value = ReadValue(key, name)) {
        fields.insert(fields.end(), {name, "1", std::to_string(value->first), Hex(value->second)});
      }
    }
    platform::RegClose(key);
    Write(fields);
  }
  return RealMachine::RegRemoveKey(root, subkey);
}

// Handles that were not opened or created through this machine are not journaled. A missing value
// is recorded with flag "0", type "0" and empty data.
void JournalMachine::JournalValue(platform::RegKey key, const std::string& name) {
  const auto it = keys_.find(key);
  if (it == keys_.end()) return;
  const auto value = ReadValue(key, name);
  Write({"value", RootField(it->second.first), it->second.second, name, value ? "1" : "0",
         value ? std::to_string(value->first) : "0", value ? Hex(value->second) : std::string()});
}

uint32_t JournalMachine::RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                                const std::string& data) {
  JournalValue(key, name);
  return RealMachine::RegSet(key, name, type, data);
}

uint32_t JournalMachine::RegRemoveValue(platform::RegKey key, const std::string& name) {
  JournalValue(key, name);
  return RealMachine::RegRemoveValue(key, name);
}

// Dropping the mapping keeps a later handle with the same value from being journaled under a stale
// key.
void JournalMachine::RegClose(platform::RegKey key) {
  keys_.erase(key);
  RealMachine::RegClose(key);
}

// Saves each path once a run, ignoring ASCII case. A missing file or a folder is journaled with an
// empty aside, so undo removes what the change creates. If the copy fails, both records are taken
// back and no line is written, so a later call tries again.
void JournalMachine::SaveFileOnce(const std::string& path) {
  if (!saved_.insert(UpperAscii(path)).second) return;
  uint32_t attributes = 0;
  if (platform::QueryAttributes(path, attributes) != 0 || (attributes & platform::kAttrDirectory) != 0) {
    Write({"file", path, std::string()});
    return;
  }
  // A copy, not a rename: the file stays in place for the change.
  const std::string aside = KeepAside(path);
  if (platform::CopyFileOver(path, aside) != 0) {
    kept_.pop_back();
    saved_.erase(UpperAscii(path));
    return;  // the change will meet what refused the copy
  }
  Write({"file", path, aside});
}

// The whole ini file is saved before its first write.
uint32_t JournalMachine::WriteProfileValue(const std::string& file, const std::string& section,
                                           const std::optional<std::string>& key,
                                           const std::optional<std::string>& value) {
  SaveFileOnce(file);
  return RealMachine::WriteProfileValue(file, section, key, value);
}

std::unique_ptr<TextTarget> JournalMachine::OpenText(const std::string& path, uint32_t& code) {
  SaveFileOnce(path);
  return RealMachine::OpenText(path, code);
}

// The journal is removed first. If that fails, its code is returned and the kept versions stay, so
// rollback still has them. Removing the kept versions afterwards ignores errors.
uint32_t JournalMachine::Commit() {
  Close();
  if (const uint32_t code = platform::RemoveFile(path_); code != 0) return code;
  for (const std::string& aside : kept_) {
    if (Exists(aside)) {
      platform::ChangeAttributes(aside, platform::kAttrArchive);
      platform::RemoveFile(aside);
    }
  }
  return 0;
}

// An unreadable journal sets readable to false, undoes nothing and is left in place. Otherwise
// lines are undone newest first, and undoing continues past failures, each one counted and passed
// to failed.
RollbackOutcome RollBackJournal(const std::string& journalPath,
                                const std::function<void(const std::string&, uint32_t)>& failed) {
  RollbackOutcome outcome;
  const auto changes = ReadJournal(journalPath);
  if (!changes) {
    outcome.readable = false;
    return outcome;
  }
  outcome.changes = changes->size();
  for (auto it = changes->rbegin(); it != changes->rend(); ++it) {
    const uint32_t code = Undo(*it);
    if (code == 0) continue;
    ++outcome.failed;
    // Registry kinds are reported with field 2, because field 1 is the root number. For example, a
    // "value" line for subkey "Software\\X" reports "value Software\\X".
    failed((*it)[0] + " " + ((*it)[0].rfind("key", 0) == 0 || (*it)[0] == "value" ? (*it)[2] : (*it)[1]), code);
  }
  platform::RemoveFile(journalPath);
  // A killed run may have left the temporary file of a copy it was writing, or an old version it
  // was keeping aside before the journal said so.
  std::set<std::string> folders;
  // Only the folders of file changes are swept for leftover temporaries, each folder once.
  for (const auto& change : *changes) {
    if (change[0] == "copy" || change[0] == "delete" || change[0] == "file") {
      folders.insert(platform::FolderPart(change[1]));
    }
  }
  for (const std::string& folder : folders) platform::RemoveStaleTemporaries(folder);
  return outcome;
}

}  // namespace kestrun
