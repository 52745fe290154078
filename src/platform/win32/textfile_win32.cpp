// Text files of Text items on Windows: CreateFileA, ReadFile, WriteFile, FlushFileBuffers.
#include <windows.h>

#include "util/errors.h"
#include "own_changes.h"
#include "platform/textfile.h"

namespace platform {
namespace {

[[noreturn]] void WinRaiseTextFileError(DWORD code) {
  throw util::RunError(TextFileErrorText(static_cast<uint32_t>(code)));
}

HANDLE WinHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

HANDLE WinOpen(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TextFile::~TextFile() { Close(); }

uint32_t TextFile::Open(const std::string& path) {
  StartReading(path);
  HANDLE h = WinOpen(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    h = WinOpen(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  }
  if (h == INVALID_HANDLE_VALUE) return static_cast<uint32_t>(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

size_t TextFile::ReadChunk(char* buffer, size_t size) {
  DWORD got = 0;
  if (!ReadFile(WinHandle(handle_), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    WinRaiseTextFileError(GetLastError());
  }
  return got;
}

void TextFile::ReopenForAppend() {
  Close();
  NoteOwnFileChange();
  // A read-only file refuses write access with ERROR_ACCESS_DENIED.
  HANDLE h = WinOpen(path_, GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) WinRaiseTextFileError(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_END)) WinRaiseTextFileError(GetLastError());
}

void TextFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD size = static_cast<DWORD>(bytes.size() > 0x40000000 ? 0x40000000 : bytes.size());
    if (!WriteFile(WinHandle(handle_), bytes.data(), size, &put, nullptr)) {
      WinRaiseTextFileError(GetLastError());
    }
    if (put == 0) WinRaiseTextFileError(ERROR_DISK_FULL);
    unsynced_ = true;
    bytes.remove_prefix(put);
  }
}

void TextFile::Flush() {
  if (!unsynced_ || handle_ == -1) return;
  if (!FlushFileBuffers(WinHandle(handle_))) WinRaiseTextFileError(GetLastError());
  unsynced_ = false;
}

void TextFile::Close() {
  if (handle_ == -1) return;
  if (unsynced_) FlushFileBuffers(WinHandle(handle_));
  unsynced_ = false;
  CloseHandle(WinHandle(handle_));
  handle_ = -1;
}

}  // namespace platform
