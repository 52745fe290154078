// Operations delayed to the next restart, recorded in the stand-in registry as NT records them
// in PendingFileRenameOperations.
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "util/errors.h"
#include "case_path_standin.h"
#include "machine_standin.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace platform {
namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";

// An absolute path without "." and ".." components, as GetFullPathNameA makes it.
std::string AbsolutePath(const std::string& path) {
  std::string full = PosixPath(path);
  if (full.empty() || full[0] != '/') {
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) full = std::string(cwd.data()) + "/" + full;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

// PendingFileRenameOperations holds NT paths; on Linux the prefix leads the absolute path.
std::string NtPath(const std::string& path) {
  return "\\??\\" + AbsolutePath(PosixResolveCase(PosixPath(path)));
}

// The value's data, or empty when there is none yet. 0 or the registry's error.
uint32_t ReadPendingRenames(RegKey key, std::string& data) {
  for (size_t size = size_t{1} << 16;; size *= 2) {
    uint32_t type = 0;
    const uint32_t rc = RegQuery(key, kPendingRenames, type, data, size);
    if (rc == util::kErrorFileNotFound) {
      data.clear();
      return util::kErrorSuccess;
    }
    if (rc != util::kErrorMoreData || size >= (size_t{1} << 26)) return rc;
  }
}

}  // namespace

// Appended as NT appends: a rename is the source and the target, a deletion the file and an
// empty string, and the value keeps its final NUL. No "!" before the target: the target must
// not exist at the restart, as without MOVEFILE_REPLACE_EXISTING.
uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  std::string operation = NtPath(from);
  operation += '\0';
  if (to) operation += NtPath(*to);
  operation += '\0';

  RegKey key = kNoKey;
  uint32_t rc = RegCreate(RegRoot::LocalMachine, kSessionManager, kKeyWriteAccess, key);
  if (rc != util::kErrorSuccess) return rc;
  std::string data;
  rc = ReadPendingRenames(key, data);
  if (rc == util::kErrorSuccess) {
    // Without its final NUL the list ends in its last string, which then needs its own.
    if (!data.empty() && data.back() == '\0') {
      data.pop_back();
    } else if (!data.empty()) {
      data += '\0';
    }
    data += operation;
    data += '\0';
    rc = RegSet(key, kPendingRenames, kRegMultiSz, data);
  }
  if (rc == util::kErrorSuccess) rc = RegFlush(key);
  RegClose(key);
  return rc;
}

}  // namespace platform
