// The queues of operations at the next restart: the NT family's, read and changed through the
// registry calls of either backend, and the 9x family's wininit.ini, read and written whole.
#include "platform/restart_queue.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/errors.h"
#include "platform/registry.h"
#include "platform/release_io.h"
#include "util/text_utils.h"

namespace platform {
namespace {

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingOperations[] = "PendingFileRenameOperations";

// The strings of the queue, from and to names taking turns, as the system stores them; false
// when the queue cannot be read. `key` stays open for the caller, with `access`.
bool ReadQueue(RegKey& key, uint32_t access, uint32_t& type, std::vector<std::string>& strings) {
  if (RegOpen(RegRoot::LocalMachine, kSessionManager, access, key) != 0) return false;
  std::string data;
  if (RegQueryWhole(key, kPendingOperations, type, data) != 0) return false;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\0') continue;
    strings.push_back(data.substr(start, i - start));
    start = i + 1;
  }
  // The list ends with an empty string after its last operation.
  if (strings.size() % 2 == 1 && strings.back().empty()) strings.pop_back();
  return true;
}

// A queued name with its "\??\" and "!" marks taken off.
std::string PlainName(std::string name) {
  if (!name.empty() && name[0] == '!') name.erase(0, 1);
  if (name.rfind("\\??\\", 0) == 0) name.erase(0, 4);
  return name;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> QueuedRestartMoves() {
  std::vector<std::pair<std::string, std::string>> moves;
  RegKey key = kNoKey;
  uint32_t type = 0;
  std::vector<std::string> strings;
  const bool read = ReadQueue(key, kKeyRead, type, strings);
  RegClose(key);
  if (!read) return moves;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    moves.emplace_back(PlainName(strings[i]), PlainName(strings[i + 1]));
  }
  return moves;
}

namespace {

// True when the queued operation from `from` to `to` (plain names) ends at `target`.
bool EndsAt(const std::string& from, const std::string& to, const std::string& target) {
  return to.empty() ? kestrun::EqualsNoCase(from, target) : kestrun::EqualsNoCase(to, target);
}

// Writes the queue back as `strings`, or removes it when it is empty.
uint32_t WriteQueue(RegKey key, uint32_t type, const std::vector<std::string>& strings) {
  std::string data;
  for (const std::string& s : strings) data += s + '\0';
  data += '\0';
  return strings.empty() ? RegRemoveValue(key, kPendingOperations)
                         : RegSet(key, kPendingOperations, type, data);
}

// Opens the queue for writing and lets `edit` change its strings; written back when `edit`
// says so. 0, or the error code of the failed write; a queue that cannot be read holds nothing
// to take out.
uint32_t EditQueue(const std::function<bool(std::vector<std::string>& strings)>& edit) {
  RegKey key = kNoKey;
  uint32_t type = 0;
  std::vector<std::string> strings;
  uint32_t code = 0;
  if (ReadQueue(key, kKeyWriteAccess, type, strings) && edit(strings))
    code = WriteQueue(key, type, strings);
  RegClose(key);
  return code;
}

}  // namespace

uint32_t UnqueueRestartMove(const std::string& from, const std::string& to) {
  return EditQueue([&](std::vector<std::string>& strings) {
    // The last entry for the pair goes: it is the one the run added.
    for (size_t i = strings.size() & ~size_t{1}; i >= 2; i -= 2) {
      if (kestrun::EqualsNoCase(PlainName(strings[i - 2]), from) &&
          kestrun::EqualsNoCase(PlainName(strings[i - 1]), to)) {
        strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(i - 2),
                      strings.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    return true;
  });
}

std::vector<std::pair<std::string, std::string>> QueuedRestartMovesOf(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> moves = QueuedRestartMoves();
  std::erase_if(moves, [&](const auto& move) { return !EndsAt(move.first, move.second, target); });
  return moves;
}

uint32_t UnqueueRestartTarget(const std::string& target) {
  return EditQueue([&](std::vector<std::string>& strings) {
    std::vector<std::string> kept;
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
      if (EndsAt(PlainName(strings[i]), PlainName(strings[i + 1]), target)) continue;
      kept.push_back(strings[i]);
      kept.push_back(strings[i + 1]);
    }
    const bool changed = kept.size() != strings.size();
    strings.swap(kept);
    return changed;
  });
}

namespace {

// One line of wininit.ini: its text without the line end, and its bytes as the file holds them.
struct WininitLine {
  std::string text;
  std::string bytes;
};

// The lines as the 9x start-up reads them: a line ends at LF, every CR is dropped and the
// surrounding control characters and blanks do not count.
std::vector<WininitLine> SplitWininit(const std::string& content) {
  std::vector<WininitLine> lines;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    end = end == std::string::npos ? content.size() : end + 1;
    WininitLine line;
    line.bytes = content.substr(start, end - start);
    std::string text;
    for (const char c : line.bytes) {
      if (c != '\r' && c != '\n') text += c;
    }
    line.text = kestrun::TrimControl(text);
    lines.push_back(std::move(line));
    start = end;
  }
  return lines;
}

bool IsRenameHeader(const std::string& text) {
  return kestrun::EqualsNoCase(text, std::string("[") + kRenameSection + "]");
}

// The line of a [Rename] section that queues `move`.
std::string WininitEntry(const RestartMove& move) {
  return (move.second.empty() ? std::string(kNoTarget) : move.second) + "=" + move.first;
}

// The operations of the [Rename] sections, each with the index of its line.
std::vector<std::pair<size_t, RestartMove>> WininitMoves(const std::vector<WininitLine>& lines) {
  std::vector<std::pair<size_t, RestartMove>> moves;
  bool inRename = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    if (!text.empty() && text.front() == '[') {
      inRename = IsRenameHeader(text);
      continue;
    }
    const size_t equals = text.find('=');
    if (!inRename || equals == std::string::npos) continue;
    const std::string to = text.substr(0, equals);
    const std::string from = text.substr(equals + 1);
    moves.push_back(
        {i, kestrun::EqualsNoCase(to, kNoTarget) ? RestartMove{from, ""} : RestartMove{from, to}});
  }
  return moves;
}

// The content of a wininit.ini that may be missing; false with `code` set when it cannot be read.
bool ReadWininit(const std::string& wininit, std::string& content, uint32_t& code) {
  code = ReadWholeFile(wininit, content);
  if (code == util::kErrorFileNotFound) {
    content.clear();
    code = 0;
  }
  return code == 0;
}

}  // namespace

// The 9x family reads every line of the [Rename] section in order, several NUL= lines among
// them, so entries are added as text: the profile functions would keep one NUL key only. A
// rename that is there already is not added again (with its deletion), since a second deletion
// of the target would remove the copy the first rename put in place.
uint32_t QueueWininitMoves(const std::string& wininit, const std::vector<RestartMove>& moves) {
  std::string content;
  uint32_t code = 0;
  if (!ReadWininit(wininit, content, code)) return code;
  const std::vector<WininitLine> lines = SplitWininit(content);
  if (moves.size() > 1) {
    const std::string last = WininitEntry(moves.back());
    for (const WininitLine& line : lines) {
      if (kestrun::EqualsNoCase(line.text, last)) return 0;
    }
  }
  std::string lastSection;
  for (const WininitLine& line : lines) {
    if (!line.text.empty() && line.text.front() == '[') lastSection = line.text;
  }
  std::string text;
  if (!content.empty()) text += "\r\n";
  if (!IsRenameHeader(lastSection)) text += std::string("[") + kRenameSection + "]\r\n";
  for (const RestartMove& move : moves) text += WininitEntry(move) + "\r\n";
  return ReplaceWholeFile(wininit, content + text);
}

std::vector<RestartMove> QueuedWininitMovesOf(const std::string& wininit,
                                              const std::string& target) {
  std::vector<RestartMove> moves;
  std::string content;
  uint32_t code = 0;
  if (!ReadWininit(wininit, content, code)) return moves;
  for (const auto& [line, move] : WininitMoves(SplitWininit(content))) {
    if (EndsAt(move.first, move.second, target)) moves.push_back(move);
  }
  return moves;
}

uint32_t UnqueueWininitTarget(const std::string& wininit, const std::string& target) {
  std::string content;
  uint32_t code = 0;
  if (!ReadWininit(wininit, content, code)) return code;
  const std::vector<WininitLine> lines = SplitWininit(content);
  std::vector<bool> dropped(lines.size(), false);
  bool any = false;
  for (const auto& [line, move] : WininitMoves(lines)) {
    if (!EndsAt(move.first, move.second, target)) continue;
    dropped[line] = true;
    any = true;
  }
  if (!any) return 0;
  std::string kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!dropped[i]) kept += lines[i].bytes;
  }
  return ReplaceWholeFile(wininit, kept);
}

}  // namespace platform
