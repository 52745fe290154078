// The NT family's queue of operations at the next restart, read and changed through the
// registry calls of either backend.
#include "platform/restart_queue.h"

#include <cstddef>

#include "platform/registry.h"
#include "base/text_utils.h"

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

uint32_t UnqueueRestartMove(const std::string& from, const std::string& to) {
  RegKey key = kNoKey;
  uint32_t type = 0;
  std::vector<std::string> strings;
  if (!ReadQueue(key, kKeyWriteAccess, type, strings)) {
    RegClose(key);
    return 0;  // nothing queued
  }
  // The last entry for the pair goes: it is the one the run added.
  for (size_t i = strings.size() & ~size_t{1}; i >= 2; i -= 2) {
    if (kestrun::EqualsNoCase(PlainName(strings[i - 2]), from) &&
        kestrun::EqualsNoCase(PlainName(strings[i - 1]), to)) {
      strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(i - 2),
                    strings.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  std::string data;
  for (const std::string& s : strings) data += s + '\0';
  data += '\0';
  const uint32_t code = strings.empty() ? RegRemoveValue(key, kPendingOperations)
                                        : RegSet(key, kPendingOperations, type, data);
  RegClose(key);
  return code;
}

}  // namespace platform
