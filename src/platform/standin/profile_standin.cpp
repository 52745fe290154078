// Ini files on Linux, the backend of the shared ini layer: file names resolved as the Windows
// profile functions resolve them, in any letter case; a file's stamp by device, inode, size and
// time; UTF-16 files read and written as the profile functions do; and replacements in one step
// under the file's lock, so that writers in other processes take turns.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <unordered_map>

#include "util/text_utils.h"
#include "case_path_standin.h"
#include "platform/errors.h"
#include "file_stamp_standin.h"
#include "machine_standin.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "profile_backend.h"

namespace platform {
namespace {

constexpr size_t kCacheLimit = 64;

// A name without a folder names a file in the Windows folder, not in the current folder.
std::string ProfilePath(const std::string& name) {
  if (name.find_first_of("/\\") == std::string::npos) return WindowsFolder() + "/" + name;
  return PosixPath(name);
}

// ProfilePath, worked out once for a name with a folder: a script is read value by value.
std::string ProfilePathOnce(const std::string& name) {
  static auto* paths = new std::unordered_map<std::string, std::string>;
  if (const auto it = paths->find(name); it != paths->end()) return it->second;
  std::string path = ProfilePath(name);
  if (name.find_first_of("/\\") != std::string::npos) {
    if (paths->size() >= kCacheLimit) paths->clear();
    paths->emplace(name, path);
  }
  return path;
}

// The profile functions read a file that begins with the UTF-16 LE byte-order mark as UTF-16
// text and write it back so; here its text is held as UTF-8. Any other file is bytes, a UTF-8
// byte-order mark included (it is part of the first line).
const char kUtf16Mark[] = "\xFF\xFE";

bool IsUtf16(const std::string& raw) { return raw.compare(0, 2, kUtf16Mark) == 0; }

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text of a file as read: UTF-16 LE after its mark becomes UTF-8 (an unpaired surrogate
// becomes U+FFFD, an odd last byte is dropped).
std::string Decoded(const std::string& raw) {
  if (!IsUtf16(raw)) return raw;
  std::string out;
  out.reserve(raw.size() / 2);
  auto unit = [&raw](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(raw[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(raw[at + 1])) << 8;
  };
  for (size_t at = 2; at + 1 < raw.size(); at += 2) {
    uint32_t code = unit(at);
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < raw.size() && unit(at + 2) >= 0xDC00 &&
        unit(at + 2) < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

// The text to write: back to UTF-16 LE with its mark for a file that was UTF-16. A byte that is
// not part of a UTF-8 sequence stands for the character of the same number.
std::string Encoded(const std::string& text, bool utf16) {
  if (!utf16) return text;
  std::string out = kUtf16Mark;
  out.reserve(2 + text.size() * 2);
  auto put = [&out](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t length = byte < 0x80           ? 1
                          : (byte >> 5) == 0x6  ? 2
                          : (byte >> 4) == 0xE  ? 3
                          : (byte >> 3) == 0x1E ? 4
                                                : 0;
    bool valid = length > 0 && at + length <= text.size();
    uint32_t code = length == 1   ? byte
                    : length == 2 ? (byte & 0x1F)
                    : length == 3 ? (byte & 0x0F)
                                  : (byte & 0x07);
    for (size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      put(byte);
      ++at;
      continue;
    }
    if (code >= 0x10000) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    at += length;
  }
  return out;
}

// A program that holds the file open without sharing it (here: under an exclusive flock)
// makes Windows refuse the write with a sharing violation. Another writer of this program
// holds its lock only while it replaces the file, so a lock is waited for a moment first.
bool TakeLock(int fd, int operation) {
  constexpr int kTries = 500;
  for (int i = 0; i < kTries; ++i) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: nothing to wait for
    ::usleep(2000);
  }
  return false;
}

profile_backend::FileStamp FromPosix(const PosixFileStamp& stamp) {
  profile_backend::FileStamp out;
  out.exists = stamp.exists;
  out.folder = stamp.exists && S_ISDIR(stamp.mode);
  out.attributes = stamp.mode;
  out.device = stamp.device;
  out.inode = stamp.inode;
  out.size = stamp.size;
  out.time = stamp.modifiedNs;
  return out;
}

}  // namespace

namespace profile_backend {

bool SystemKeeps(const std::string&) { return false; }

// The Linux build has no system functions to hand a file to: these are never called.
std::string SystemRead(const std::string&, const std::string&, const std::optional<std::string>&) {
  return std::string();
}

std::string SystemSection(const std::string&, const std::string&) { return std::string(); }

uint32_t SystemWrite(const std::string&, const std::string&, const std::optional<std::string>&,
                     const std::optional<std::string>&) {
  return util::kErrorAccessDenied;
}

bool SystemReadsUnreadable() { return false; }

std::string FilePath(const std::string& name) { return ProfilePathOnce(name); }

std::string CacheKey(const std::string& path) { return path; }

std::string SeriesKey(const std::string& path) { return PosixResolveCase(path); }

std::string SeriesFile(const std::string& key, const std::string&) { return key; }

bool OtherSpelling(std::string& path) { return PosixCaseRetry(path); }

FileStamp StampOf(const std::string& path) { return FromPosix(PosixStampOf(path)); }

uint32_t ReadWhole(const std::string& path, std::string& raw, FileStamp& stamp) {
  PosixFileStamp read;
  const uint32_t code = PosixReadWholeFile(path, raw, read);
  if (code == 0) stamp = FromPosix(read);
  return code;
}

bool Decode(const std::string& raw, std::string& text, bool& utf16) {
  utf16 = IsUtf16(raw);
  text = Decoded(raw);
  return true;
}

std::string Encode(const std::string& text, bool utf16) { return Encoded(text, utf16); }

// What refuses a write to an existing file: a folder, a read-only file, another program's lock.
uint32_t WritableFile(const std::string& path, const FileStamp& stamp, std::string& target) {
  if (stamp.folder) return util::kErrorAccessDenied;
  // Windows cannot write a read-only file; renaming over it would, so it is refused here.
  if ((stamp.attributes & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
    return util::kErrorAccessDenied;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); fd >= 0) {
    const bool free = TakeLock(fd, LOCK_SH);
    ::close(fd);
    if (!free) return util::kErrorSharingViolation;
  }
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return 0;
}

// The folder must exist and take new files.
uint32_t NewFileFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return PosixErrorCode(errno, path);
  if (!S_ISDIR(st.st_mode)) return util::kErrorPathNotFound;
  if (::access(folder.c_str(), W_OK) != 0) return PosixErrorCode(errno, path);
  return 0;
}

// The file's lock, taken on the file the name stands for when the lock is granted: writers in
// other processes take turns. A missing file is made empty, to be locked.
uint32_t HoldFile(const std::string& target, intptr_t& hold) {
  for (;;) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return PosixErrorCode(errno, target);
    if (!TakeLock(fd, LOCK_EX)) {
      ::close(fd);
      return util::kErrorSharingViolation;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(target.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      hold = fd;
      return 0;
    }
    // The file was replaced while this process waited for the lock: lock the new one.
    ::close(fd);
  }
}

void ReleaseFile(intptr_t hold) { ::close(static_cast<int>(hold)); }

uint32_t ReplaceWhole(const std::string& target, const std::string& bytes, const FileStamp& base,
                      const FileStamp& onDisk, FileStamp& written) {
  const unsigned mode = base.exists ? base.attributes : onDisk.attributes;
  PosixFileStamp stamp;
  const uint32_t code = PosixReplaceFile(target, bytes, mode, false, &stamp);
  written = FromPosix(stamp);
  return code;
}

}  // namespace profile_backend

bool ReadProfileText(const std::string& file, std::string& text) {
  std::string path = PosixPath(kestrun::UpToZero(file));
  PosixFileStamp stamp = PosixStampOf(path);
  if (!stamp.exists && PosixCaseRetry(path)) stamp = PosixStampOf(path);
  if (!stamp.exists || S_ISDIR(stamp.mode)) return false;
  std::string raw;
  if (PosixReadWholeFile(path, raw, stamp) != 0) return false;
  text = Decoded(raw);
  return true;
}

void UseSystemProfileFunctions(bool) {}

}  // namespace platform
