// The Linux machine model shared by the stand-ins.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/errors.h"
#include "util/text_utils.h"
#include "case_path_standin.h"
#include "machine_standin.h"

namespace platform {

// The static initializer runs once, on the first call, even when several threads call at the same
// time; later calls return the same string. Each branch leaves a non-empty string, so `r.back()`
// below always has a character to read.
const std::string& PosixMachineRoot() {
  static const std::string root = [] {
    std::string r;
    if (const char* env = std::getenv("KESTRUN_ROOT"); env != nullptr && *env != '\0') {
      r = env;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
      r = std::string(xdg) + "/kestrun";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      r = std::string(home) + "/.local/share/kestrun";
    } else {
      r = "/tmp/kestrun";
    }
    // The trailing slash lets callers append a relative name straight on. An environment value
    // that already ends in "/" gets no second slash.
    if (r.back() != '/') r += '/';
    // Making the deepest folder also makes the root and every folder in between. The result of
    // PosixMakeFolders is not checked here.
    PosixMakeFolders(r + "windows/system32/drivers/etc");
    return r;
  }();
  return root;
}

// Only the separator changes: letter case, drive letters and repeated separators pass through as
// they are, so "C:\a\\b" becomes "C:/a//b".
std::string PosixPath(const std::string& path) {
  std::string result = path;
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

uint32_t PosixErrorCode(int error, const std::string& path) {
  switch (error) {
    case 0: return util::kErrorSuccess;
    case ENOENT:
    // Both codes depend on the parent folder. If the parent is missing or is not a folder, the
    // code is path-not-found. If it is a folder, ENOENT gives file-not-found and ENOTDIR still
    // gives path-not-found.
    case ENOTDIR: {
      std::string folder = PosixPath(path);
      while (!folder.empty() && folder.back() == '/') folder.pop_back();
      const size_t slash = folder.find_last_of('/');
      // Trailing slashes were dropped first, so "/a/b/" gives the parent "/a". A name with no
      // slash gives ".", and a name right under the root gives "/", because `slash == 0` keeps one
      // character.
      folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
      struct stat st {};
      if (PosixStatCase(folder, st) != 0 || !S_ISDIR(st.st_mode)) return util::kErrorPathNotFound;
      return error == ENOTDIR ? util::kErrorPathNotFound : util::kErrorFileNotFound;
    }
    case EACCES:
    case EPERM:
    case EROFS: return util::kErrorAccessDenied;
    case EBADF: return util::kErrorInvalidHandle;
    case ENOMEM: return 8;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return util::kErrorSharingViolation;
    case EEXIST: return util::kErrorAlreadyExists;
    case EINVAL: return util::kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return util::kErrorDiskFull;
    case ENAMETOOLONG: return 206;
    case ENOTEMPTY: return util::kErrorDirNotEmpty;
    case EISDIR: return util::kErrorAccessDenied;
    case ENOEXEC: return 193;
    case EIO: return 1117;
    default: return 31;
  }
}

// For "build01.corp.example" the part before the first dot, "build01", is cut to 15 characters and
// upper-cased to "BUILD01". A name without a dot is taken whole.
std::string PosixNetBiosName(const std::string& hostName) {
  return kestrun::UpperAscii(hostName.substr(0, hostName.find('.')).substr(0, 15));
}

bool PosixMakeFolders(const std::string& path) {
  std::string p = PosixPath(path);
  // Each prefix that ends just before a "/" is made in turn, and then the whole path. Starting at
  // 1 skips the empty prefix of an absolute path, so "/a/b/c" makes "/a", "/a/b" and "/a/b/c". An
  // empty path makes no call and returns true.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    const std::string part = p.substr(0, i);
    // EEXIST counts as success, so folders that already exist do not fail. A trailing "/" repeats
    // the last folder as a prefix, which then also just gives EEXIST.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace platform
