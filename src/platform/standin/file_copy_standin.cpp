// Copying a file over an installed one as CopyFileA does, with the checks Windows makes first;
// the copy is written beside the target and renamed over it once complete (and verified when a
// digest is expected).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "case_path_standin.h"
#include "copy_engine_posix.h"
#include "descriptor_posix.h"
#include "file_stamp_posix.h"
#include "files_standin.h"
#include "machine_standin.h"
#include "platform/files.h"
#include "temp_files_posix.h"

namespace platform {
namespace {

// Writes the copy into a new file beside the target, gives it the source's permission bits and
// last-write time, and renames it over the target: the installed file stays as it was until the
// copy is complete. A target that is not there is written as a file without a name and given
// its name when complete. The installed file's owner and group stay where the system allows it.
uint32_t CopyBesideAndRename(int in, const struct stat& source, const struct stat* installed,
                             const std::string& to, const Sha256Digest* expected) {
  const std::string folder = PosixFolderPart(to);
  // Left-overs of killed runs go first, so that the folder's stamp is taken after them.
  PosixSweepTemporaries(folder);
  const PosixFileStamp folderBefore = PosixFolderStampBeforeAdding(folder);
  bool mismatch = false;
  bool replacing = false;  // the copy is renamed over a name, not linked in as a new file
  const auto fill = [&](int out) {
    int result = 0;
    if (expected != nullptr) {
      Sha256 hash;
      result = PosixCopyVerified(in, out, source.st_size, hash);
      mismatch = result == 0 && hash.Final() != *expected;
      // Any failure of fill removes the copy; the code below tells it from a read error.
      if (mismatch) result = EBADMSG;
    } else {
      result = PosixCopyData(in, out, source.st_size);
    }
    if (result == 0 && installed != nullptr &&
        (installed->st_uid != ::geteuid() || installed->st_gid != ::getegid())) {
      // Only the superuser may give a file away; anyone else keeps the new file as their own.
      (void)::fchown(out, installed->st_uid, installed->st_gid);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (result == 0 && (::fchmod(out, source.st_mode & 0777) != 0 || ::futimens(out, times) != 0)) {
      result = errno;
    }
    // The data is on the disk before the copy takes the file's name: a crash after the rename
    // leaves the whole copy, never an empty or a partial file in place of the installed one. A
    // new file replaces nothing and is not waited for (a wait for each file of a first install
    // costs more than the copy): a crash leaves it short, and the next run copies it again.
    if (result == 0 && replacing && ::fdatasync(out) != 0) result = errno;
    return result;
  };
  int error = installed == nullptr ? PosixWriteNewFile(to, in, fill) : kPosixWriteOtherWay;
  if (error == kPosixWriteOtherWay) {
    replacing = true;
    error = PosixWriteBesideAndRename(to, std::string(), fill);
  }
  if (error != 0) return mismatch ? util::kErrorReleaseMismatch : PosixErrorCode(error, to);
  PosixCaseNoteChange(to, true);
  PosixFolderEntryAdded(folder, folderBefore, to.substr(folder.size()));
  return util::kErrorSuccess;
}

}  // namespace

void InjectCopyFault(int64_t afterBytes, int error) { PosixInjectCopyFault(afterBytes, error); }

uint32_t CopyFileOver(const std::string& source, const std::string& target,
                      const Sha256Digest* expected) {
  std::string from = PosixPath(source);
  std::string to = PosixPath(target);
  const PosixDescriptor in(PosixOpenCase(from, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return PosixErrorCode(errno, from);
  struct stat src {};
  if (::fstat(in.get(), &src) != 0) return PosixErrorCode(errno, from);
  if (S_ISDIR(src.st_mode)) return util::kErrorAccessDenied;

  struct stat dst {};
  const bool exists = PosixReplacedFile(to, dst);
  if (exists) {
    if (!S_ISDIR(dst.st_mode) && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      return util::kErrorSharingViolation;
    }
    if (const uint32_t refused = PosixReplaceRefusal(to, dst, true); refused != util::kErrorSuccess)
      return refused;
  } else if (errno != ENOENT) {
    return PosixErrorCode(errno, to);
  }
  PosixNoteOwnWrite();
  return CopyBesideAndRename(in.get(), src, exists ? &dst : nullptr, to, expected);
}

}  // namespace platform
