// The NT family's queue of operations at the next restart, read and changed through the
// registry calls of either backend.
#include "platform/restart_queue.h"

#include <cstddef>
#include <string>
#include <vector>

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
  return strings.empty() ? RegRemoveValue(key, kPendingOperations) : RegSet(key, kPendingOperations, type, data);
}

}  // namespace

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
  const uint32_t code = WriteQueue(key, type, strings);
  RegClose(key);
  return code;
}

std::vector<std::pair<std::string, std::string>> QueuedRestartMovesOf(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> moves = QueuedRestartMoves();
  std::erase_if(moves, [&](const auto& move) { return !EndsAt(move.first, move.second, target); });
  return moves;
}

uint32_t UnqueueRestartTarget(const std::string& target) {
  RegKey key = kNoKey;
  uint32_t type = 0;
  std::vector<std::string> strings;
  if (!ReadQueue(key, kKeyWriteAccess, type, strings)) {
    RegClose(key);
    return 0;  // nothing queued
  }
  std::vector<std::string> kept;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    if (EndsAt(PlainName(strings[i]), PlainName(strings[i + 1]), target)) continue;
    kept.push_back(strings[i]);
    kept.push_back(strings[i + 1]);
  }
  const uint32_t code = kept.size() == strings.size() ? 0 : WriteQueue(key, type, kept);
  RegClose(key);
  return code;
}

}  // namespace platform
