// The real machine: the platform calls themselves.
#include "machine/real_machine.h"

#include "util/errors.h"
#include "platform/profile.h"
#include "platform/release_io.h"
#include "platform/restart_queue.h"
#include "platform/textfile.h"

#include <utility>

namespace kestrun {
namespace {

// A Text item's file: read through once, then reopened for appending at the first addition.
class RealText : public TextTarget {
 public:
  // Each line appended counts as a change through `countLine`.
  explicit RealText(std::function<void()> countLine) : countLine_(std::move(countLine)) {}
  // Returns the platform's code. OpenText treats any nonzero code as failure and drops this
  // object.
  uint32_t Open(const std::string& path) { return file_.Open(path); }
  // Once appending has begun, reading reports no more lines, even if some were left unread.
  bool ReadLine(std::string& line) override { return !appending_ && file_.ReadLine(line); }
  void Append(std::string_view bytes) override {
    // The first Append reopens the file for appending; later calls reuse that mode.
    if (!appending_) {
      file_.ReopenForAppend();
      appending_ = true;
    }
    file_.Append(bytes);
    // Each Append call counts as one change, whatever the number of bytes.
    countLine_();
  }
  void Close() override {
    // Flushed before closing so that appended bytes reach the file.
    file_.Flush();
    file_.Close();
  }

 private:
  std::function<void()> countLine_;
  platform::TextFile file_;
  // Set by the first Append and never cleared; it ends ReadLine.
  bool appending_ = false;
};

}  // namespace

// Goes straight to the platform rather than through the listings in installed_, so it always sees
// the file system as it is now.
uint32_t RealMachine::QueryAttributes(const std::string& path, uint32_t& attributes) {
  return platform::QueryAttributes(path, attributes);
}

// Answered from the folder's listing in installed_. Each change method below calls
// installed_.Changed first, so the entry for a path this machine touched is read again at its next
// look-up rather than taken from the old listing.
std::optional<platform::FoundFile> RealMachine::FindFile(const std::string& path) {
  return installed_.FindFile(path);
}

// The returned status is that of the search's first step. A pattern that matches nothing returns
// that failure and leaves `found` as it was. Entries are appended to `found`, which is never
// cleared, until a step fails.
uint32_t RealMachine::FindFiles(const std::string& pattern,
                                std::vector<platform::FoundFile>& found) {
  platform::DirSearch search(pattern);
  const uint32_t status = search.Status();
  for (; search.Status() == 0; search.Next()) found.push_back(search.Current());
  return status;
}

bool RealMachine::ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  return platform::ReadFileVersion(path, parts);
}

// Marked before the platform call, and also when the call fails. The next FindFile then reads the
// entry again either way. Attribute changes do not go through Counted.
uint32_t RealMachine::ChangeAttributes(const std::string& path, uint32_t attributes) {
  installed_.Changed(path);
  return platform::ChangeAttributes(path, attributes);
}

// The `expected` digest goes to the platform copy unchanged. A refused copy still marks the target
// for a fresh look-up.
uint32_t RealMachine::CopyFileOver(const std::string& source, const std::string& target,
                                   const platform::Sha256Digest* expected) {
  installed_.Changed(target);
  return Counted(platform::CopyFileOver(source, target, expected));
}

uint32_t RealMachine::Receive(const IncomingFile& file, const std::string& target,
                              const platform::Sha256Digest* expected) {
  // The bytes come from the file's own Transfer, which receives the target and digest. Only its
  // code is used here.
  installed_.Changed(target);
  return Counted(file.Transfer(target, expected));
}

uint32_t RealMachine::RemoveFile(const std::string& path) {
  installed_.Changed(path);
  return Counted(platform::RemoveFile(path));
}

uint32_t RealMachine::MakeFolder(const std::string& path) {
  installed_.Changed(path);
  return Counted(platform::MakeFolder(path));
}

uint32_t RealMachine::RemoveFolder(const std::string& path) {
  installed_.Changed(path);
  return Counted(platform::RemoveFolder(path));
}

// Both ends are marked, since one name goes away and the other is replaced. The move is not passed
// through Counted.
uint32_t RealMachine::MoveReplacing(const std::string& from, const std::string& to) {
  installed_.Changed(from);
  installed_.Changed(to);
  return platform::MoveReplacing(from, to);
}

// The restart queue touches no installed file now, so nothing is marked in installed_ and nothing
// is counted.
uint32_t RealMachine::MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  return platform::MoveAtRestart(from, to);
}

uint32_t RealMachine::CancelRestart(const std::string& target) {
  return platform::UnqueueRestartTarget(target);
}

uint32_t RealMachine::QueueInWininit(const std::string& wininit,
                                     const std::vector<platform::RestartMove>& moves) {
  // The wininit file itself is rewritten, so its entry is marked.
  installed_.Changed(wininit);
  return platform::QueueWininitMoves(wininit, moves);
}

uint32_t RealMachine::CancelInWininit(const std::string& wininit, const std::string& target) {
  installed_.Changed(wininit);
  return platform::UnqueueWininitTarget(wininit, target);
}

uint32_t RealMachine::RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                              platform::RegKey& key) {
  return platform::RegOpen(root, subkey, access, key);
}

// Example: if the key already opens for reading, `existed` is true and the create's code is
// returned as is. If it was missing, the same code goes through Counted. The probe is closed
// before the create.
uint32_t RealMachine::RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                platform::RegKey& key) {
  // Only a key that was missing is a change; the call also opens one that exists.
  platform::RegKey probe = platform::kNoKey;
  const bool existed = platform::RegOpen(root, subkey, platform::kKeyRead, probe) == 0;
  platform::RegClose(probe);
  const uint32_t code = platform::RegCreate(root, subkey, access, key);
  return existed ? code : Counted(code);
}

uint32_t RealMachine::RegRemoveKey(platform::RegRoot root, const std::string& subkey) {
  return Counted(platform::RegRemoveKey(root, subkey));
}

uint32_t RealMachine::RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                               std::string& data, size_t bufferSize, size_t* storedSize) {
  return platform::RegQuery(key, name, type, data, bufferSize, storedSize);
}

uint32_t RealMachine::RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                             const std::string& data) {
  return Counted(platform::RegSet(key, name, type, data));
}

uint32_t RealMachine::RegRemoveValue(platform::RegKey key, const std::string& name) {
  return Counted(platform::RegRemoveValue(key, name));
}

// Flushing and closing change no content, so neither is counted.
uint32_t RealMachine::RegFlush(platform::RegKey key) { return platform::RegFlush(key); }

void RealMachine::RegClose(platform::RegKey key) { platform::RegClose(key); }

std::string RealMachine::ReadProfileString(const std::string& file, const std::string& section,
                                           const std::optional<std::string>& key) {
  return platform::ReadProfileString(file, section, key);
}

uint32_t RealMachine::WriteProfileValue(const std::string& file, const std::string& section,
                                        const std::optional<std::string>& key,
                                        const std::optional<std::string>& value) {
  // Each value written, key deleted or section removed goes through Counted one call at a time.
  installed_.Changed(file);
  return Counted(platform::WriteProfileValue(file, section, key, value));
}

void RealMachine::BeginProfileWrites(const std::string& file) {
  platform::BeginProfileWrites(file);
}

// The file is marked here because the grouped writes reach the disk at this point.
// EndProfileWrites is not counted; the single writes were.
uint32_t RealMachine::EndProfileWrites(const std::string& file) {
  installed_.Changed(file);
  return platform::EndProfileWrites(file);
}

// The file is marked before it is opened, because it may be made or appended to.
std::unique_ptr<TextTarget> RealMachine::OpenText(const std::string& path, uint32_t& code) {
  installed_.Changed(path);
  auto text = std::make_unique<RealText>([this] { Counted(0); });
  // A file that the opening makes is a change of its own.
  uint32_t attributes = 0;
  // Probed before Open, because opening may create the file and `existed` would then always be
  // true.
  const bool existed = platform::QueryAttributes(path, attributes) == 0;
  code = text->Open(path);
  // On failure the caller gets null and the platform's code in `code`.
  if (code != 0) return nullptr;
  // A file the opening made counts once here. Each line appended later counts once more through
  // the lambda passed to RealText.
  if (!existed) Counted(0);
  return text;
}

// The whole file is replaced with `content`. Neither this nor DropFile goes through Counted.
uint32_t RealMachine::KeepFile(const std::string& path, const std::string& content) {
  installed_.Changed(path);
  return platform::ReplaceWholeFile(path, content);
}

uint32_t RealMachine::DropFile(const std::string& path) {
  installed_.Changed(path);
  return platform::RemoveFile(path);
}

// `what` and `present` are not used on the real side. `perform` always runs exactly once.
uint32_t RealMachine::Change(const std::string&, const std::string& object, std::optional<bool>,
                             const std::function<uint32_t()>& perform) {
  // A change of a named object (an alias) counts; a save of what was changed does not.
  const uint32_t code = perform();
  return object.empty() ? code : Counted(code);
}

}  // namespace kestrun
