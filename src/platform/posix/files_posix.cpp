// The file system on Linux with the outcomes of the Windows calls: attributes over permission
// bits and dot names, CopyFileA as a copy beside the target renamed over it, DeleteFileA and the
// folder calls with their Windows codes, delayed operations recorded as NT records them, file
// times, and the version resource read from the file itself.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "util/errors.h"
#include "case_path_standin.h"
#include "file_stamp_standin.h"
#include "files_posix.h"
#include "http_transfer.h"
#include "pe_version.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/temp_names.h"
#include "machine_standin.h"

namespace platform {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";

int64_t gFaultAfter = -1;
int gFaultError = 0;

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The last component of a path, trailing separators ignored.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Windows refuses to overwrite or delete a file that another process holds without sharing it.
// Here that is a file under another open file description's exclusive flock, and, when
// `forWriting`, a program that is running (the kernel refuses to open it for writing).
uint32_t FileInUse(const std::string& path, bool forWriting) {
  const int flags = (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const Descriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ETXTBSY) return util::kErrorSharingViolation;
    return forWriting ? PosixErrorCode(errno, path) : util::kErrorSuccess;
  }
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return util::kErrorSharingViolation;
  return util::kErrorSuccess;
}

// A program that is running: the kernel refuses to open its image for writing. The probe opens
// without truncating, so it changes nothing.
bool IsRunningImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

// What keeps RemoveFile from deleting the entry `p` (not followed when it is a link), as lstat
// gave it: a folder; for a regular file, a missing owner's write permission (when
// `refuseReadOnly`), a running program, a holder.
uint32_t DeleteRefusal(const std::string& p, const struct stat& st, bool refuseReadOnly) {
  if (S_ISDIR(st.st_mode)) return util::kErrorAccessDenied;
  if (!S_ISREG(st.st_mode)) return util::kErrorSuccess;
  if (refuseReadOnly && (st.st_mode & S_IWUSR) == 0) return util::kErrorAccessDenied;
  // Windows refuses to delete the image of a running program with access denied.
  if (IsRunningImage(p)) return util::kErrorAccessDenied;
  return FileInUse(p, false);
}

// The file a copy to `to` replaces: a symbolic link leads to the file it names, as a write
// through it would. `to` becomes that file's path; false, with errno set, when there is none.
bool ReplacedFile(std::string& to, struct stat& st) {
  bool exists = PosixStatCase(to, st, false) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(to.c_str(), nullptr)) {
      to = real;
      std::free(real);
    }
    exists = ::stat(to.c_str(), &st) == 0;
  }
  return exists;
}

// What keeps CopyFileOver from replacing the existing file `to`: a folder, a missing owner's
// write permission (when `refuseReadOnly`; checked here, not left to the kernel, as the
// superuser may write anything), a holder, a running program. A file without that permission is
// only looked at for a holder: opening it for writing would fail for the permission itself.
uint32_t ReplaceRefusal(const std::string& to, const struct stat& st, bool refuseReadOnly) {
  if (S_ISDIR(st.st_mode)) return util::kErrorAccessDenied;
  const bool writable = (st.st_mode & S_IWUSR) != 0;
  if (refuseReadOnly && !writable) return util::kErrorAccessDenied;
  return FileInUse(to, writable);
}

// The bytes a copy or a download writes between two requests to the disk to start writing them.
// A small step keeps the disk busy from the start of each file: with 8 MiB the disk waited for
// the first piece of every copy, and a verified copy of 1 GiB in 64 files took 1.30x `cp` with
// fsync instead of 1.21x.
constexpr int64_t kWritebackStep = int64_t{2} << 20;

// Copies the rest of `in` to `out` in the kernel where it can (copy_file_range, which may share
// the blocks outright; else sendfile), else through a buffer, until the end of the file or
// `size` bytes, the size the source had when it was opened, at most `step` bytes a call;
// `advanced`, when given, learns the bytes copied so far after each call. The disk is asked to
// start writing a large copy as it grows, so that a flush before the rename waits only for its
// last piece. 0 or the errno value.
int CopyData(int in, int out, int64_t size, size_t step = size_t{kWritebackStep},
             const std::function<void(int64_t copied)>& advanced = {}) {
  enum class Way { Range, Sendfile, Buffer } way = Way::Range;
  std::vector<char> buffer;
  int64_t copied = 0;
  int64_t written = 0;  // the bytes the disk has been asked to write
  while (size <= 0 || copied < size) {
    size_t chunk = step;
    if (gFaultAfter >= 0) {
      if (copied >= gFaultAfter) return gFaultError;
      chunk = std::min<size_t>(chunk, static_cast<size_t>(gFaultAfter - copied));
    }
    ssize_t n = 0;
    if (way == Way::Range) {
      n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
      if ((n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                     errno == EPERM)) ||
          (n == 0 && copied == 0)) {
        // Not possible between these files, or a file system that reports no data this way.
        way = Way::Sendfile;
        continue;
      }
    } else if (way == Way::Sendfile) {
      n = ::sendfile(out, in, nullptr, chunk);
      if ((n < 0 && (errno == EINVAL || errno == ENOSYS)) || (n == 0 && copied == 0)) {
        way = Way::Buffer;
        continue;
      }
    } else {
      buffer.resize(size_t{1} << 20);
      n = ::read(in, buffer.data(), std::min(chunk, buffer.size()));
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno != EINTR) return errno;
        if (w > 0) done += w;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    copied += n;
    if (copied - written >= kWritebackStep) {
      (void)::sync_file_range(out, written, copied - written, SYNC_FILE_RANGE_WRITE);
      written = copied;
    }
    if (advanced) advanced(copied);
  }
  return 0;
}

// How far a copy has come, told by the copying thread to the thread that hashes behind it.
class CopyProgress {
 public:
  void Advance(int64_t copied) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      copied_ = copied;
    }
    changed_.notify_one();
  }
  void Finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_one();
  }
  // Waits until more than `hashed` bytes are copied or the copy has ended; the bytes copied.
  int64_t WaitBeyond(int64_t hashed, bool& finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return copied_ > hashed || finished_; });
    finished = finished_;
    return copied_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t copied_ = 0;
  bool finished_ = false;
};

// Hashes the piece of `out` from `offset` to `end`: a large one mapped where the file system
// allows it, which passes the pages to the hash without copying them (a copy that costs about
// half as much as the hash itself), a small one or one that cannot be mapped read. Returns the end
// of what was hashed; `error` is set when nothing could be (EIO when the file holds less than
// was copied into it).
int64_t HashPiece(int out, int64_t offset, int64_t end, Sha256& hash, std::vector<char>& buffer,
                  int& error) {
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  constexpr int64_t kMapAtLeast = int64_t{256} << 10;
  constexpr int64_t kPiece = int64_t{4} << 20;
  const int64_t start = offset - offset % page;
  if (end - start >= kMapAtLeast) {
    const size_t length = static_cast<size_t>(std::min(end - start, kPiece));
    // The file is this process's own, locked and (when new) without a name: nobody truncates
    // it under the mapping.
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, out,
                          static_cast<off_t>(start));
    if (mapped != MAP_FAILED) {
      const size_t skipped = static_cast<size_t>(offset - start);
      hash.Update(static_cast<const char*>(mapped) + skipped, length - skipped);
      ::munmap(mapped, length);
      return start + static_cast<int64_t>(length);
    }
  }
  buffer.resize(static_cast<size_t>(std::min<int64_t>(end - offset, kMapAtLeast)));
  for (;;) {
    const ssize_t n = ::pread(out, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return offset;
    }
    hash.Update(buffer.data(), static_cast<size_t>(n));
    return offset + n;
  }
}

// Hashes the copy `out` as far as `progress` says it is written, until the copy ends. It reads
// the written file back, from the page cache while the copy is recent: the digest is that of
// the bytes the rename installs, whatever happened to the source on the way. 0 or the errno
// value.
int HashWritten(int out, CopyProgress& progress, Sha256& hash) {
  std::vector<char> buffer;
  int64_t hashed = 0;
  for (;;) {
    bool finished = false;
    const int64_t copied = progress.WaitBeyond(hashed, finished);
    while (hashed < copied) {
      int error = 0;
      hashed = HashPiece(out, hashed, copied, hash, buffer, error);
      if (error != 0) return error;
    }
    if (finished) return 0;
  }
}

// Copies the rest of `in` to `out` as CopyData does, in the kernel, while a second thread
// hashes what has reached `out` behind the copy; a file of one step is hashed after its copy on
// this thread. The hash costs no time of its own as long as it keeps up with the copy. 0 or the
// errno value, the copy's own error first.
int CopyVerified(int in, int out, int64_t size, Sha256& hash) {
  // Small steps keep the hash close behind, so that little of it is left when the copy ends.
  constexpr size_t kStep = size_t{1} << 20;
  CopyProgress progress;
  std::future<int> behind;
  if (size > static_cast<int64_t>(kStep)) {
    behind = std::async(std::launch::async, [&] { return HashWritten(out, progress, hash); });
  }
  // Whatever ends the copy, an exception too, lets the hashing thread end before `behind` waits
  // for it.
  struct Finisher {
    CopyProgress& progress;
    ~Finisher() { progress.Finish(); }
  } finisher{progress};
  const int copied = CopyData(in, out, size, kStep, [&](int64_t done) { progress.Advance(done); });
  // The rest of the copy is started to the disk now, so that the disk works while the hash ends.
  if (copied == 0 && behind.valid()) (void)::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  progress.Finish();
  // The hashing thread ends before anything it uses goes, also when the copy failed.
  const int hashed = behind.valid() ? behind.get()
                     : copied == 0  ? HashWritten(out, progress, hash)
                                    : 0;
  return copied != 0 ? copied : hashed;
}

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
      result = CopyVerified(in, out, source.st_size, hash);
      mismatch = result == 0 && hash.Final() != *expected;
      // Any failure of fill removes the copy; the code below tells it from a read error.
      if (mismatch) result = EBADMSG;
    } else {
      result = CopyData(in, out, source.st_size);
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
  PosixFolderEntryAdded(folder, folderBefore, to.substr(folder.size()));
  return util::kErrorSuccess;
}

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

std::string PosixFolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void RemoveStaleTemporaries(const std::string& folder) {
  const std::string dir = PosixPath(folder);
  DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const uint32_t self = static_cast<uint32_t>(::getpid());
  while (const dirent* entry = ::readdir(listing)) {
    const uint32_t owner = TemporaryOwner(entry->d_name);
    if (owner == 0) continue;
    // A process of that id is alive (perhaps another user's): its file may be in use. This
    // process's own id was an earlier process's, as the process has not written here yet,
    // except for the files it keeps aside: those may be anywhere before its first copy.
    if (owner == self
            ? KeptAsideByThisProcess(entry->d_name)
            : owner <= INT_MAX && (::kill(static_cast<pid_t>(owner), 0) == 0 || errno == EPERM)) {
      continue;
    }
    const std::string path = prefix + entry->d_name;
    const Descriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(path.c_str());
  }
  ::closedir(listing);
}

void PosixSweepTemporaries(const std::string& folder) {
  static std::set<std::string> swept;
  if (swept.insert(folder).second) RemoveStaleTemporaries(folder);
}

std::string PosixTemporaryBeside(const std::string& path, const std::string& namePrefix) {
  const std::string folder = PosixFolderPart(path);
  PosixSweepTemporaries(folder);
  return folder + (namePrefix.empty() ? "" : "." + namePrefix) +
         TemporaryMark(static_cast<uint32_t>(::getpid())) + "XXXXXX";
}

int PosixWriteBesideAndRename(const std::string& path, const std::string& namePrefix,
                              const std::function<int(int fd)>& fill) {
  std::string temp = PosixTemporaryBeside(path, namePrefix);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // Held while the file is written, so that no other run takes it for a left-over.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  int error = fill(fd);
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  PosixCaseNoteChange(path, true);
  return 0;
}

int PosixWriteNewFile(const std::string& to, int in, const std::function<int(int fd)>& fill) {
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return kPosixWriteOtherWay;
  const std::string folder = PosixFolderPart(to);
  const int fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return kPosixWriteOtherWay;
  int error = fill(fd);
  if (error == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
      error = errno;
  }
  // Some file systems report a failed write only when the file is closed; the name is then
  // taken back.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
    ::unlink(to.c_str());
  }
  if (error == EEXIST && ::lseek(in, 0, SEEK_SET) == 0) return kPosixWriteOtherWay;
  if (error == 0) PosixCaseNoteChange(to, true);
  return error;
}

void PosixInjectCopyFault(int64_t afterBytes, int error) {
  gFaultAfter = afterBytes;
  gFaultError = error;
}

void InjectCopyFault(int64_t afterBytes, int error) { PosixInjectCopyFault(afterBytes, error); }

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

uint32_t CopyFileOver(const std::string& source, const std::string& target,
                      const Sha256Digest* expected) {
  std::string from = PosixPath(source);
  std::string to = PosixPath(target);
  const Descriptor in(PosixOpenCase(from, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return PosixErrorCode(errno, from);
  struct stat src {};
  if (::fstat(in.get(), &src) != 0) return PosixErrorCode(errno, from);
  if (S_ISDIR(src.st_mode)) return util::kErrorAccessDenied;

  struct stat dst {};
  const bool exists = ReplacedFile(to, dst);
  if (exists) {
    if (!S_ISDIR(dst.st_mode) && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      return util::kErrorSharingViolation;
    }
    if (const uint32_t refused = ReplaceRefusal(to, dst, true); refused != util::kErrorSuccess)
      return refused;
  } else if (errno != ENOENT) {
    return PosixErrorCode(errno, to);
  }
  PosixNoteOwnWrite();
  return CopyBesideAndRename(in.get(), src, exists ? &dst : nullptr, to, expected);
}

// A download is written as a copy is, with what the copy takes from its source (permission
// bits, last-write time) taken from the installed file and the published release.
uint32_t WriteBesideAndRename(const std::string& target, int64_t lastWriteTime,
                              const std::function<uint32_t(DownloadSink&)>& fill) {
  std::string to = PosixPath(target);
  struct stat dst {};
  const bool exists = ReplacedFile(to, dst);
  if (exists) {
    if (const uint32_t refused = ReplaceRefusal(to, dst, true); refused != util::kErrorSuccess)
      return refused;
  } else if (errno != ENOENT) {
    return PosixErrorCode(errno, to);
  }
  PosixNoteOwnWrite();
  const std::string folder = PosixFolderPart(to);
  PosixSweepTemporaries(folder);
  const PosixFileStamp folderBefore = PosixFolderStampBeforeAdding(folder);
  uint32_t filled = util::kErrorSuccess;
  const auto write = [&](int out) {
    // A download that replaces an installed file has the disk write what came while the rest is
    // downloading, so that the fsync before the rename has little left to wait for: it costs the
    // time of the slower of the network and the disk, not their sum. A new file is left to the
    // system's own write-back, as curl leaves it.
    off_t written = 0;
    off_t started = 0;
    DownloadSink sink;
    sink.Write = [&](const char* data, size_t size) -> uint32_t {
      while (size > 0) {
        const ssize_t done = ::write(out, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return PosixErrorCode(errno, to);
        data += done;
        size -= static_cast<size_t>(done);
        written += done;
      }
      if (exists && written - started >= kWritebackStep) {
        (void)::sync_file_range(out, started, written - started, SYNC_FILE_RANGE_WRITE);
        started = written;
      }
      return util::kErrorSuccess;
    };
    sink.Restart = [&]() -> uint32_t {
      written = started = 0;
      return ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0 ? util::kErrorSuccess
                                                                        : PosixErrorCode(errno, to);
    };
    filled = fill(sink);
    // Any errno removes the temporary file; the Windows code of the failure is kept above.
    if (filled != util::kErrorSuccess) return EIO;
    const int64_t unixTicks = lastWriteTime - kSecondsFrom1601To1970 * 10000000;
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(unixTicks / 10000000), static_cast<long>(unixTicks % 10000000) * 100}};
    const mode_t mode = exists ? (dst.st_mode & 0777) : 0644;
    if (::fchmod(out, mode) != 0 || ::futimens(out, times) != 0) return errno;
    // As for a copy: a download that replaces an installed file is on the disk before it takes
    // its name; a new file is not waited for, and a crash that leaves it short has the next run
    // fetch it again.
    if (exists && ::fsync(out) != 0) return errno;
    return 0;
  };
  const int error = PosixWriteBesideAndRename(to, std::string(), write);
  if (filled != util::kErrorSuccess) return filled;
  if (error != 0) return PosixErrorCode(error, to);
  PosixFolderEntryAdded(folder, folderBefore, to.substr(folder.size()));
  return util::kErrorSuccess;
}

uint32_t RemoveFile(const std::string& path) {
  std::string p = PosixPath(path);
  struct stat st {};
  if (PosixStatCase(p, st, false) != 0) return PosixErrorCode(errno, p);
  if (const uint32_t refused = DeleteRefusal(p, st, true); refused != util::kErrorSuccess)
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

// FileTimeToLocalFileTime applies the bias in force now, daylight saving time included, to every
// time, whatever the season of the time itself: two times keep their distance in local time.
bool FileTimeToLocal(int64_t fileTime, LocalTime& local) {
  if (fileTime < 0) return false;
  const time_t now = ::time(nullptr);
  struct tm nowParts {};
  if (::localtime_r(&now, &nowParts) == nullptr) return false;
  const int64_t bias = static_cast<int64_t>(nowParts.tm_gmtoff) * kTicksPerSecond;
  if (bias > 0 && fileTime > INT64_MAX - bias) return false;
  const int64_t localTime = fileTime + bias;
  if (localTime < 0) return false;
  const time_t seconds = static_cast<time_t>(localTime / kTicksPerSecond - kSecondsFrom1601To1970);
  struct tm parts {};
  if (::gmtime_r(&seconds, &parts) == nullptr) return false;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.millisecond = static_cast<int>(localTime % kTicksPerSecond / 10000);
  return true;
}

bool FileTimeToDos(int64_t fileTime, uint16_t& dosDate, uint16_t& dosTime) {
  LocalTime t;
  if (!FileTimeToLocal(fileTime, t) || t.year < 1980 || t.year > 2107) return false;
  dosDate = static_cast<uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  dosTime = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return true;
}

bool ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  std::string p = PosixPath(path);
  const Descriptor fd(PosixOpenCase(p, O_RDONLY | O_CLOEXEC | O_NOCTTY));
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
    return DeleteRefusal(p, st, refuse);
  }
  if (!ReplacedFile(p, st)) return util::kErrorSuccess;
  return ReplaceRefusal(p, st, refuse);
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
