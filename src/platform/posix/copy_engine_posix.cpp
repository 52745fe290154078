// The copy engine on Linux: file data copied in the kernel where it can, the disk asked to
// write as the copy grows, and a second thread that hashes the written copy behind it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "copy_engine_posix.h"

namespace platform {
namespace {

int64_t gFaultAfter = -1;
int gFaultError = 0;

// Copies the rest of `in` to `out` in the kernel where it can (copy_file_range, which may share
// the blocks outright; else sendfile), else through a buffer, until the end of the file or
// `size` bytes, the size the source had when it was opened, at most `step` bytes a call;
// `advanced`, when given, learns the bytes copied so far after each call. The disk is asked to
// start writing a large copy as it grows, so that a flush before the rename waits only for its
// last piece. 0 or the errno value.
int CopyData(int in, int out, int64_t size, size_t step,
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
    if (copied - written >= kPosixWritebackStep) {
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

}  // namespace

int PosixCopyData(int in, int out, int64_t size) {
  return CopyData(in, out, size, size_t{kPosixWritebackStep}, {});
}

int PosixCopyVerified(int in, int out, int64_t size, Sha256& hash) {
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

void PosixInjectCopyFault(int64_t afterBytes, int error) {
  gFaultAfter = afterBytes;
  gFaultError = error;
}

}  // namespace platform
