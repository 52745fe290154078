// The file system calls of Windows on Linux with their outcomes: attributes over permission
// bits and dot names, deletions and folders with their Windows codes, renames, and the version
// resource read from the file itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "case_path_standin.h"
#include "descriptor_posix.h"
#include "file_stamp_posix.h"
#include "files_standin.h"
#include "machine_standin.h"
#include "pe_version.h"
#include "platform/files.h"
#include "temp_files_posix.h"

namespace platform {
namespace {

// The last component of a path, trailing separators ignored.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder) {
  PosixRemoveStaleTemporaries(PosixPath(folder));
}

uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) {
  std::string p = PosixPath(path);
  struct stat st {};
  if (PosixStatCase(p, st) != 0) return PosixErrorCode(errno, p);
  attributes = PosixAttributes(st, LastComponent(p));
  return util::kErrorSuccess;
}

// Only READONLY has a Linux counterpart, the owner's write permission; HIDDEN is a name that
// begins with a dot and cannot be given or taken, SYSTEM and ARCHIVE have nothing to keep them.
// Folders ignore READONLY, as Windows does not honour it for them.
uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) {
  std::string p = PosixPath(path);
  struct stat st {};
  if (PosixStatCase(p, st) != 0) return PosixErrorCode(errno, p);
  if (S_ISDIR(st.st_mode)) return util::kErrorSuccess;
  const mode_t old = st.st_mode & 07777;
  const mode_t mode = (attributes & kAttrReadOnly) != 0 ? old & ~S_IWUSR : old | S_IWUSR;
  if (mode != old) PosixNoteOwnWrite();
  if (mode != old && ::chmod(p.c_str(), mode) != 0) return PosixErrorCode(errno, p);
  return util::kErrorSuccess;
}

uint32_t RemoveFile(const std::string& path) {
  std::string p = PosixPath(path);
  struct stat st {};
  if (PosixStatCase(p, st, false) != 0) return PosixErrorCode(errno, p);
  if (const uint32_t refused = PosixDeleteRefusal(p, st, true); refused != util::kErrorSuccess)
    return refused;
  PosixNoteOwnWrite();
  if (::unlink(p.c_str()) != 0) return PosixErrorCode(errno, p);
  PosixCaseNoteChange(p, false);
  return util::kErrorSuccess;
}

uint32_t MakeFolder(const std::string& path) {
  const std::string p = PosixResolveCase(PosixPath(path));
  if (::mkdir(p.c_str(), 0777) != 0) return PosixErrorCode(errno, p);
  PosixCaseNoteChange(p, true);
  return util::kErrorSuccess;
}

uint32_t RemoveFolder(const std::string& path) {
  std::string p = PosixPath(path);
  struct stat st {};
  if (PosixStatCase(p, st, false) != 0) return PosixErrorCode(errno, p);
  if (!S_ISDIR(st.st_mode)) return util::kErrorDirectory;
  if (::rmdir(p.c_str()) != 0) {
    return errno == EEXIST || errno == ENOTEMPTY ? util::kErrorDirNotEmpty
                                                 : PosixErrorCode(errno, p);
  }
  PosixCaseNoteChange(p, false);
  return util::kErrorSuccess;
}

bool ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  std::string p = PosixPath(path);
  const PosixDescriptor fd(PosixOpenCase(p, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const PeReadAt readAt = [&fd](uint64_t offset, void* buffer, size_t size) {
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
      const ssize_t n = ::pread(fd.get(), out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  };
  return ReadPeFileVersion(static_cast<uint64_t>(st.st_size), readAt, parts);
}

// The Linux file systems have no short names.
std::string ShortPathName(const std::string& path) { return path; }

uint32_t ProbeChange(const std::string& path, bool deleting, ProbeAttributes attributes) {
  std::string p = PosixPath(path);
  const bool refuse = attributes == ProbeAttributes::Refuse;
  struct stat st {};
  if (deleting) {
    if (PosixStatCase(p, st, false) != 0) return util::kErrorSuccess;
    return PosixDeleteRefusal(p, st, refuse);
  }
  if (!PosixReplacedFile(p, st)) return util::kErrorSuccess;
  return PosixReplaceRefusal(p, st, refuse);
}

uint32_t MoveReplacing(const std::string& from, const std::string& to) {
  std::string source = PosixPath(from);
  const std::string target = PosixPath(to);
  struct stat st {};
  if (PosixStatCase(source, st, false) != 0) return PosixErrorCode(errno, source);
  PosixNoteOwnWrite();
  if (::rename(source.c_str(), target.c_str()) != 0) return PosixErrorCode(errno, target);
  PosixCaseNoteChange(source, false);
  PosixCaseNoteChange(target, true);
  return util::kErrorSuccess;
}

}  // namespace platform
