// The real machine: the platform calls themselves; and the machine of a run.
#include "base/machine.h"

#include "base/run_context.h"
#include "platform/profile.h"
#include "platform/textfile.h"

namespace kestrun {
namespace {

// A Text item's file: read through once, then reopened for appending at the first addition.
class RealText : public TextTarget {
 public:
  // Returns the TextFile's open status unchanged; OpenText treats any nonzero value as failure and
  // drops the object.
  uint32_t Open(const std::string& path) { return file_.Open(path); }
  // Once the file was reopened for appending it is no longer read: ReadLine then returns false, so
  // a caller reads everything it needs before its first Append.
  bool ReadLine(std::string& line) override { return !appending_ && file_.ReadLine(line); }
  void Append(std::string_view bytes) override {
    // Only the first addition reopens the file; the flag keeps later additions from reopening it
    // again.
    if (!appending_) {
      file_.ReopenForAppend();
      appending_ = true;
    }
    file_.Append(bytes);
  }
  void Close() override {
    // Flushed before closing so bytes still buffered by Append reach the file.
    file_.Flush();
    file_.Close();
  }

 private:
  platform::TextFile file_;
  // False while the file is read; set by the first Append and never cleared.
  bool appending_ = false;
};

}  // namespace

// Each of the following members forwards its arguments unchanged to the platform call of the same
// name and returns that call's result.
uint32_t RealMachine::QueryAttributes(const std::string& path, uint32_t& attributes) {
  return platform::QueryAttributes(path, attributes);
}

std::optional<platform::FoundFile> RealMachine::FindFile(const std::string& path) { return platform::FindFileEntry(path); }

uint32_t RealMachine::FindFiles(const std::string& pattern, std::vector<platform::FoundFile>& found) {
  // The status is taken before the loop, so it reports whether the search could start at all,
  // although the loop itself ends on a nonzero status. Entries are appended to `found`, which is
  // not cleared first.
  platform::DirSearch search(pattern);
  const uint32_t status = search.Status();
  for (; search.Status() == 0; search.Next()) found.push_back(search.Current());
  return status;
}

bool RealMachine::ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  return platform::ReadFileVersion(path, parts);
}

uint32_t RealMachine::ChangeAttributes(const std::string& path, uint32_t attributes) {
  return platform::ChangeAttributes(path, attributes);
}

uint32_t RealMachine::CopyFileOver(const std::string& source, const std::string& target,
                                   const platform::Sha256Digest* expected) {
  return platform::CopyFileOver(source, target, expected);
}

uint32_t RealMachine::RemoveFile(const std::string& path) { return platform::RemoveFile(path); }

uint32_t RealMachine::MakeFolder(const std::string& path) { return platform::MakeFolder(path); }

uint32_t RealMachine::RemoveFolder(const std::string& path) { return platform::RemoveFolder(path); }

uint32_t RealMachine::MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  return platform::MoveAtRestart(from, to);
}

uint32_t RealMachine::RegOpen(platform::RegRoot root, const std::string& subkey, uint32_t access,
                              platform::RegKey& key) {
  return platform::RegOpen(root, subkey, access, key);
}

uint32_t RealMachine::RegCreate(platform::RegRoot root, const std::string& subkey, uint32_t access,
                                platform::RegKey& key) {
  return platform::RegCreate(root, subkey, access, key);
}

uint32_t RealMachine::RegRemoveKey(platform::RegRoot root, const std::string& subkey) {
  return platform::RegRemoveKey(root, subkey);
}

uint32_t RealMachine::RegQuery(platform::RegKey key, const std::string& name, uint32_t& type,
                               std::string& data, size_t bufferSize, size_t* storedSize) {
  return platform::RegQuery(key, name, type, data, bufferSize, storedSize);
}

uint32_t RealMachine::RegSet(platform::RegKey key, const std::string& name, uint32_t type,
                             const std::string& data) {
  return platform::RegSet(key, name, type, data);
}

uint32_t RealMachine::RegRemoveValue(platform::RegKey key, const std::string& name) {
  return platform::RegRemoveValue(key, name);
}

uint32_t RealMachine::RegFlush(platform::RegKey key) { return platform::RegFlush(key); }

void RealMachine::RegClose(platform::RegKey key) { platform::RegClose(key); }

std::string RealMachine::ReadProfileString(const std::string& file, const std::string& section,
                                           const std::optional<std::string>& key) {
  return platform::ReadProfileString(file, section, key);
}

uint32_t RealMachine::WriteProfileValue(const std::string& file, const std::string& section,
                                        const std::optional<std::string>& key,
                                        const std::optional<std::string>& value) {
  return platform::WriteProfileValue(file, section, key, value);
}

void RealMachine::BeginProfileWrites(const std::string& file) { platform::BeginProfileWrites(file); }

uint32_t RealMachine::EndProfileWrites(const std::string& file) {
  return platform::EndProfileWrites(file);
}

// On failure `code` holds the open status and nullptr is returned; on success `code` is 0 and the
// caller owns the open file.
std::unique_ptr<TextTarget> RealMachine::OpenText(const std::string& path, uint32_t& code) {
  auto text = std::make_unique<RealText>();
  code = text->Open(path);
  if (code != 0) return nullptr;
  return text;
}

// The real machine makes each change at once: the two names and the planned presence are ignored
// and the result is perform's own code.
uint32_t RealMachine::Change(const std::string&, const std::string&, std::optional<bool>,
                             const std::function<uint32_t()>& perform) {
  return perform();
}

// No plan stands behind the real machine, so it never knows a planned presence.
std::optional<bool> RealMachine::PlannedPresence(const std::string&) const { return std::nullopt; }

Machine& Installation(RunContext& ctx) {
  // Made at first use and shared by every run of the process; it serves a run whose record names
  // no plan or journal.
  static RealMachine real;
  return ctx.Installation != nullptr ? *ctx.Installation : real;
}

}  // namespace kestrun
