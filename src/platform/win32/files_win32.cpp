// The file system on Windows: the kernel32 file calls and the version.dll calls, with
// GetLastError as the result of a failed call.
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"
#include "name_match.h"
#include "own_changes.h"
#include "platform/files.h"
#include "http_transfer.h"
#include "platform/temp_names.h"

namespace platform {
namespace {

uint32_t Result(BOOL ok) { return ok ? util::kErrorSuccess : GetLastError(); }

int64_t FromFileTime(const FILETIME& ft) {
  return static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

// A FILETIME is unsigned, but the conversions refuse values with the high bit set.
bool ToFileTime(int64_t value, FILETIME& ft) {
  if (value < 0) return false;
  ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
  return true;
}

bool ToLocalFileTime(int64_t fileTime, FILETIME& local) {
  FILETIME utc;
  return ToFileTime(fileTime, utc) && FileTimeToLocalFileTime(&utc, &local) != 0;
}

// The folder part of a path, with its trailing separator; empty for a bare name.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The attributes SetFileAttributesA takes; a file that has none of them gets NORMAL.
DWORD SettableAttributes(DWORD attributes) {
  attributes &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                FILE_ATTRIBUTE_OFFLINE;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Closes the handle it holds when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // 0, or the error of a close that failed (a write the system reports late).
  DWORD Close() {
    DWORD error = 0;
    if (handle_ != INVALID_HANDLE_VALUE && !CloseHandle(handle_)) error = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return error;
  }

 private:
  HANDLE handle_;
};

// A new hidden file beside `target` under a name no other file has, open for writing and shared
// with nobody while it is written.
HANDLE CreateTemporaryBeside(const std::string& target, std::string& temp, DWORD& error) {
  static std::set<std::string> swept;
  const std::string folder = FolderPart(target);
  if (swept.insert(folder).second) RemoveStaleTemporaries(folder);
  static unsigned counter = 0;
  const std::string mark = TemporaryMark(GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%06x",
                  static_cast<unsigned>((GetTickCount() * 31 + ++counter) & 0xFFFFFF));
    temp = folder + mark + unique;
    const HANDLE handle = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// Ends a file written to the temporary file `temp` (open as `out`) that is to replace `target`:
// gives it its last-write time and attributes, puts its data on the disk and renames it over
// the target in one step, so that a crash leaves the old file or the whole new one. A failure,
// `error` (how the writing ended) among them, removes the temporary file. 0 or the error.
DWORD RenameIntoPlace(Handle& out, const std::string& temp, const std::string& target, DWORD error,
                      const FILETIME& lastWrite, DWORD attributes) {
  if (error == 0 && !SetFileTime(out.get(), nullptr, nullptr, &lastWrite)) error = GetLastError();
  if (error == 0 && !FlushFileBuffers(out.get())) error = GetLastError();
  if (const DWORD closed = out.Close(); error == 0) error = closed;
  if (error == 0 && !SetFileAttributesA(temp.c_str(), attributes)) error = GetLastError();
  if (error == 0 && !MoveFileExA(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    // Taken in the meantime by a process that shares no deleting.
    if (error == ERROR_ACCESS_DENIED &&
        GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      error = util::kErrorSharingViolation;
    }
  }
  if (error != 0) {
    SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temp.c_str());
  }
  return error;
}

// Copies the data of `in` to `out` through a buffer of 1 MiB; with `hash`, through two of
// 4 MiB, each hashed on a second thread while it is written and the next one read: the hash
// costs no time of its own as long as it keeps up with the disk, and it takes the very bytes
// handed to WriteFile. 0 or the failed call's error.
DWORD CopyData(HANDLE in, HANDLE out, Sha256* hash) {
  const DWORD size = hash != nullptr ? DWORD{4} << 20 : DWORD{1} << 20;
  std::vector<char> buffers[2] = {std::vector<char>(size),
                                  std::vector<char>(hash != nullptr ? size : 0)};
  // The hash of the buffer filled before; a buffer is not read into again before its hash ends.
  std::future<void> hashing;
  DWORD error = 0;
  for (int current = 0;; current = hash != nullptr ? current ^ 1 : 0) {
    std::vector<char>& buffer = buffers[current];
    DWORD read = 0;
    if (!ReadFile(in, buffer.data(), size, &read, nullptr)) {
      error = GetLastError();
      break;
    }
    if (read == 0) break;
    if (hash != nullptr) {
      if (hashing.valid()) hashing.get();
      hashing = std::async(std::launch::async,
                           [hash, &buffer, read] { hash->Update(buffer.data(), read); });
    }
    for (DWORD done = 0; error == 0 && done < read;) {
      DWORD written = 0;
      if (!WriteFile(out, buffer.data() + done, read - done, &written, nullptr))
        error = GetLastError();
      done += written;
    }
    if (error != 0) break;
  }
  // The buffers stay alive until the last hash has read them; its failure ends the copy.
  if (hashing.valid()) hashing.get();
  return error;
}

// The attributes that refuse a change of an existing file: a folder, a read-only file, and for
// a copy a hidden one, which CopyFileA does not replace.
DWORD RefusedAttributes(bool deleting) {
  return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
         (deleting ? 0 : FILE_ATTRIBUTE_HIDDEN);
}

// Opens the existing file `path` with the access a change needs, sharing everything: it meets
// what the change would meet, another process that shares no writing or deleting, a running
// program.
HANDLE OpenForChange(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

namespace {

FoundFile FoundOf(const WIN32_FIND_DATAA& data) {
  FoundFile found;
  found.name = data.cFileName;
  found.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  found.lastWriteTime = FromFileTime(data.ftLastWriteTime);
  found.attributes = data.dwFileAttributes;
  return found;
}

// A search at the basic information level, which spares the file system the 8.3 names, unless
// `shortNames` asks for them; `shortNames` then tells whether the entries carry them. Windows
// before 7 knows neither the basic level nor the large fetch.
HANDLE FindFirst(const std::string& pattern, DWORD flags, WIN32_FIND_DATAA& data,
                 bool& shortNames) {
  HANDLE handle =
      FindFirstFileExA(pattern.c_str(), shortNames ? FindExInfoStandard : FindExInfoBasic, &data,
                       FindExSearchNameMatch, nullptr, flags);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    shortNames = true;
    handle = FindFirstFileExA(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                              nullptr, 0);
  }
  return handle;
}

// Whether the file system may give the entry an 8.3 name other than the name itself: it does
// for every name that is not a valid 8.3 name already, in whatever letter case.
bool MayHaveShortName(std::string_view name) {
  if (name == "." || name == "..") return false;
  const size_t dot = name.find('.');
  const size_t base = std::min(dot, name.size());
  const size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || extension > 3 || (dot != std::string_view::npos && extension == 0))
    return true;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (i != dot && !letterOrDigit &&
        std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

struct DirSearch::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  uint32_t status = util::kErrorFileNotFound;
  FoundFile current;

  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
  void Open(const std::string& pattern) {
    WIN32_FIND_DATAA data;
    handle = FindFirstFileA(pattern.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) {
      status = GetLastError();
      return;
    }
    status = util::kErrorSuccess;
    current = FoundOf(data);
  }
};

FolderListing::FolderListing(const std::string& folder) : folder_(folder) { ReadEntries(false); }

// The whole folder in as few round trips as the file system allows.
void FolderListing::ReadEntries(bool shortNames) const {
  status_ = util::kErrorSuccess;
  names_.clear();
  entries_.clear();
  byName_.clear();
  byShortName_.clear();
  const std::string pattern = folder_ + "*";
  WIN32_FIND_DATAA data;
  shortNames_ = shortNames;
  HANDLE handle = FindFirst(pattern, FIND_FIRST_EX_LARGE_FETCH, data, shortNames_);
  if (handle == INVALID_HANDLE_VALUE) {
    // A root folder without entries finds nothing; any other failure is the listing's.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) status_ = error;
    Index();
    return;
  }
  do {
    Add(data.cFileName, data.cAlternateFileName,
        static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow,
        FromFileTime(data.ftLastWriteTime), data.dwFileAttributes);
  } while (FindNextFileA(handle, &data));
  const DWORD error = GetLastError();
  FindClose(handle);
  if (error != ERROR_NO_MORE_FILES) {
    status_ = error;
    names_.clear();
    entries_.clear();
  }
  Index();
}

FolderListing::~FolderListing() = default;

// Letter case is compared for ASCII letters; names with other characters, and every name where
// the ANSI code page has characters of two bytes, are left to the file system's own rules.
// A pattern matches an entry by its 8.3 name too: where it might match one that it does not
// match by the long name, the folder is read again with the 8.3 names.
bool FolderListing::Answers(const std::string& name) const {
  if (given_) return true;
  static const bool singleByte = [] {
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
  }();
  if (!singleByte) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  if (shortNames_ || status_ != util::kErrorSuccess) return true;
  const auto expression = NativeExpression(name);
  if (!expression || IsPlainName(*expression)) return true;
  for (const Entry& entry : entries_) {
    const std::string longName = NameOf(entry);
    if (MayHaveShortName(longName) && !NameMatches(*expression, longName)) {
      ReadEntries(true);
      break;
    }
  }
  return true;
}

// The listing holds every entry with its status: Matches answers, but for a name that may be
// an 8.3 name the listing was read without, which one search of the folder answers.
bool FolderListing::FindExact(const std::string& name, FoundFile& found, uint32_t& status) const {
  if (given_ || shortNames_ || name.find('~') == std::string::npos) return false;
  const std::vector<uint32_t> matches = Matches(name, status);
  if (status == util::kErrorSuccess) return Describe(matches.front(), found);
  if (status != util::kErrorFileNotFound) return true;
  WIN32_FIND_DATAA data;
  const HANDLE handle = FindFirstFileA((folder_ + name).c_str(), &data);
  if (handle != INVALID_HANDLE_VALUE) {
    FindClose(handle);
    found = FoundOf(data);
    status = util::kErrorSuccess;
  }
  return true;
}

bool FolderListing::FindAsWritten(const std::string&, FoundFile&) const { return false; }

bool FolderListing::FindAdded(const std::string& name, FoundFile& found) {
  // FindExact has searched the folder already for a name that may be an 8.3 name.
  if (given_ || status_ != util::kErrorSuccess || !Answers(name) ||
      (!shortNames_ && name.find('~') != std::string::npos)) {
    return false;
  }
  WIN32_FIND_DATAA data;
  bool shortNames = shortNames_;
  const HANDLE handle = FindFirst(folder_ + name, 0, data, shortNames);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FindClose(handle);
  found = FoundOf(data);
  Insert(found, shortNames_ ? data.cAlternateFileName : "");
  return true;
}

bool FolderListing::Describe(uint32_t index, FoundFile& found) const {
  DescribeAsListed(index, found);
  return true;
}

DirSearch::DirSearch(const std::string& pattern) : impl_(new Impl) { impl_->Open(pattern); }

// The constructor has read the folder, in search order.
void FolderListing::Read() const {}

DirSearch::~DirSearch() = default;

void DirSearch::ImplDelete::operator()(Impl* impl) const { delete impl; }

uint32_t DirSearch::Status() const { return listing_ != nullptr ? status_ : impl_->status; }

const FoundFile& DirSearch::Current() const {
  return listing_ != nullptr ? current_ : impl_->current;
}

void DirSearch::Next() {
  if (listing_ != nullptr) {
    if (status_ == util::kErrorSuccess) ListingAdvance();
    return;
  }
  if (impl_->status != util::kErrorSuccess) return;
  WIN32_FIND_DATAA data;
  if (FindNextFileA(impl_->handle, &data)) {
    impl_->current = FoundOf(data);
  } else {
    impl_->status = GetLastError();
  }
}

uint32_t QueryAttributes(const std::string& path, uint32_t& attributes) {
  const DWORD value = GetFileAttributesA(path.c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return GetLastError();
  attributes = value;
  return util::kErrorSuccess;
}

uint32_t ChangeAttributes(const std::string& path, uint32_t attributes) {
  NoteOwnFileChange();
  return Result(SetFileAttributesA(path.c_str(), attributes));
}

namespace {

// Why `target` may not be replaced, as CopyFileA meets it when it opens the target for writing:
// attributes that refuse it, another process that shares no writing, a running program, or the
// file itself as the source (`source`, when given). 0 when it may be, or when it is not there.
DWORD ReplaceRefusal(const std::string& target, const BY_HANDLE_FILE_INFORMATION* source) {
  const DWORD installed = GetFileAttributesA(target.c_str());
  if (installed == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  if ((installed & RefusedAttributes(false)) != 0) return util::kErrorAccessDenied;
  Handle probe(OpenForChange(target, GENERIC_WRITE));
  if (!probe.valid()) return GetLastError();
  BY_HANDLE_FILE_INFORMATION same;
  if (source != nullptr && GetFileInformationByHandle(probe.get(), &same) &&
      same.dwVolumeSerialNumber == source->dwVolumeSerialNumber &&
      same.nFileIndexHigh == source->nFileIndexHigh &&
      same.nFileIndexLow == source->nFileIndexLow) {
    return util::kErrorSharingViolation;
  }
  return 0;
}

}  // namespace

// As CopyFileA, but through a hidden temporary file beside the target that replaces the target
// in one step once it is complete and on the disk.
uint32_t CopyFileOver(const std::string& source, const std::string& target,
                      const Sha256Digest* expected) {
  Handle in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(in.get(), &info)) return GetLastError();

  if (const DWORD refused = ReplaceRefusal(target, &info); refused != 0) return refused;
  std::string temp;
  DWORD error = 0;
  Handle out(CreateTemporaryBeside(target, temp, error));
  if (!out.valid()) return error;
  if (expected != nullptr) {
    Sha256 hash;
    error = CopyData(in.get(), out.get(), &hash);
    if (error == 0 && hash.Final() != *expected) error = util::kErrorReleaseMismatch;
  } else {
    error = CopyData(in.get(), out.get(), nullptr);
  }
  return RenameIntoPlace(out, temp, target, error, info.ftLastWriteTime,
                         SettableAttributes(info.dwFileAttributes));
}

// A download is written as a copy is: what the copy takes from its source file (the last-write
// time) comes from the published release.
uint32_t WriteBesideAndRename(const std::string& target, int64_t lastWriteTime,
                              const std::function<uint32_t(DownloadSink&)>& fill) {
  if (const DWORD refused = ReplaceRefusal(target, nullptr); refused != 0) return refused;
  std::string temp;
  DWORD error = 0;
  Handle out(CreateTemporaryBeside(target, temp, error));
  if (!out.valid()) return error;
  DownloadSink sink;
  sink.Write = [&out](const char* data, size_t size) -> uint32_t {
    while (size > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
      if (!WriteFile(out.get(), data, chunk, &written, nullptr)) return GetLastError();
      data += written;
      size -= written;
    }
    return util::kErrorSuccess;
  };
  sink.Restart = [&out]() -> uint32_t {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(out.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(out.get()))
      return GetLastError();
    return util::kErrorSuccess;
  };
  error = fill(sink);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(lastWriteTime) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(lastWriteTime) >> 32);
  return RenameIntoPlace(out, temp, target, error, time, FILE_ATTRIBUTE_ARCHIVE);
}

void RemoveStaleTemporaries(const std::string& folder) {
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA((folder + "*kestrun-*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  const DWORD self = GetCurrentProcessId();
  do {
    const uint32_t owner = TemporaryOwner(data.cFileName);
    if (owner == 0 || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // A process of that id that still runs, or one this user may not look at, may be writing.
    // This process's own id was an earlier process's (Windows hands ids out again at once),
    // except for the files it keeps aside: those may be anywhere before its first copy.
    if (owner == self) {
      if (KeptAsideByThisProcess(data.cFileName)) continue;
    } else if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner)) {
      const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      CloseHandle(process);
      if (running) continue;
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
      continue;
    }
    // A file still open in another run (of another machine) refuses deletion.
    const std::string path = folder + data.cFileName;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(path.c_str())) SetFileAttributesA(path.c_str(), data.dwFileAttributes);
  } while (FindNextFileA(search, &data));
  FindClose(search);
}

uint32_t RemoveFile(const std::string& path) {
  NoteOwnFileChange();
  return Result(DeleteFileA(path.c_str()));
}

uint32_t MakeFolder(const std::string& path) {
  return Result(CreateDirectoryA(path.c_str(), nullptr));
}

uint32_t RemoveFolder(const std::string& path) { return Result(RemoveDirectoryA(path.c_str())); }

uint32_t MoveAtRestart(const std::string& from, const std::optional<std::string>& to) {
  return Result(MoveFileExA(from.c_str(), to ? to->c_str() : nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
}

std::string ShortPathName(const std::string& path) {
  const DWORD size = GetShortPathNameA(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::string shortName(size, '\0');
  const DWORD length = GetShortPathNameA(path.c_str(), shortName.data(), size);
  if (length == 0 || length >= size) return path;
  shortName.resize(length);
  return shortName;
}

bool FileTimeToLocal(int64_t fileTime, LocalTime& local) {
  FILETIME localTime;
  SYSTEMTIME parts;
  if (!ToLocalFileTime(fileTime, localTime) || !FileTimeToSystemTime(&localTime, &parts))
    return false;
  local.year = parts.wYear;
  local.month = parts.wMonth;
  local.day = parts.wDay;
  local.hour = parts.wHour;
  local.minute = parts.wMinute;
  local.second = parts.wSecond;
  local.millisecond = parts.wMilliseconds;
  return true;
}

bool FileTimeToDos(int64_t fileTime, uint16_t& dosDate, uint16_t& dosTime) {
  FILETIME localTime;
  SYSTEMTIME parts;
  WORD date = 0;
  WORD time = 0;
  if (!ToLocalFileTime(fileTime, localTime) || !FileTimeToSystemTime(&localTime, &parts))
    return false;
  // Windows fails outside the years 1980 to 2107, as documented; Wine converts later years.
  if (parts.wYear < 1980 || parts.wYear > 2107) return false;
  if (!FileTimeToDosDateTime(&localTime, &date, &time)) return false;
  dosDate = date;
  dosTime = time;
  return true;
}

bool ReadFileVersion(const std::string& path, uint16_t parts[4]) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  parts[0] = HIWORD(fixed->dwFileVersionMS);
  parts[1] = LOWORD(fixed->dwFileVersionMS);
  parts[2] = HIWORD(fixed->dwFileVersionLS);
  parts[3] = LOWORD(fixed->dwFileVersionLS);
  return true;
}

uint32_t ProbeChange(const std::string& path, bool deleting, ProbeAttributes attributes) {
  const DWORD found = GetFileAttributesA(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return util::kErrorSuccess;
  const DWORD refused = attributes == ProbeAttributes::Refuse ? RefusedAttributes(deleting)
                                                              : FILE_ATTRIBUTE_DIRECTORY;
  // DeleteFileA opens the file for deleting, which meets a holder, before the attributes refuse
  // the deletion; the copy looks at the attributes first.
  if (!deleting && (found & refused) != 0) return util::kErrorAccessDenied;
  // A file still read-only here, whose attribute the caller resets before the change: opening
  // it for writing would fail for the attribute alone, so it is opened for deleting, which meets
  // a process that shares no deleting (a copy renames over the file, which needs that too).
  const bool readOnly = (found & FILE_ATTRIBUTE_READONLY) != 0;
  Handle probe(OpenForChange(path, deleting || readOnly ? DELETE : GENERIC_WRITE));
  if (!probe.valid()) return GetLastError();
  return (found & refused) != 0 ? util::kErrorAccessDenied : util::kErrorSuccess;
}

uint32_t MoveReplacing(const std::string& from, const std::string& to) {
  NoteOwnFileChange();
  return Result(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
}

}  // namespace platform
