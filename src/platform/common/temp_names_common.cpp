// The names of the temporary files beside a copy's or a save's target.
#include "platform/temp_names.h"

#include <set>

#include "platform/paths.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr char kMark[] = ".kestrun-";
constexpr size_t kUniqueLength = 6;

// The names KeptAsideName gave, without their folders.
std::set<std::string>& KeptNames() {
  static std::set<std::string> names;
  return names;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string TemporaryMark(uint32_t pid) { return kMark + std::to_string(pid) + "-"; }

std::string KeptAsideName(const std::string& path, uint32_t serial) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string unique(kUniqueLength, '0');
  for (size_t i = kUniqueLength; i-- > 0 && serial != 0; serial /= 36)
    unique[i] = kDigits[serial % 36];
  std::string name = ".";
  name += FileNamePart(path);
  name += TemporaryMark(CurrentProcessId());
  name += unique;
  KeptNames().insert(name);
  return FolderPart(path) + name;
}

bool KeptAsideByThisProcess(const std::string& fileName) {
  return KeptNames().count(fileName) != 0;
}

uint32_t TemporaryOwner(const std::string& name) {
  if (name.size() <= kUniqueLength || name[0] != '.') return 0;
  const size_t unique = name.size() - kUniqueLength;
  for (size_t i = unique; i < name.size(); ++i) {
    if (!IsLetterOrDigit(name[i])) return 0;
  }
  if (name[unique - 1] != '-') return 0;
  size_t start = unique - 1;
  while (start > 0 && IsDigit(name[start - 1])) --start;
  const size_t digits = unique - 1 - start;
  const size_t markLength = sizeof kMark - 1;
  if (digits == 0 || digits > 10 || start < markLength ||
      name.compare(start - markLength, markLength, kMark) != 0) {
    return 0;
  }
  // Either the mark opens the name, or a saved file's dotted name comes before it.
  if (start - markLength != 0 && start - markLength < 2) return 0;
  const uint64_t pid = std::stoull(name.substr(start, digits));
  return pid == 0 || pid > UINT32_MAX ? 0 : static_cast<uint32_t>(pid);
}

}  // namespace platform
