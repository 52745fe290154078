// The stand-in engine's operating-system needs on Windows.
#include <windows.h>

#include "host.h"

namespace bdestandin {

// Serves the host calls on Windows: EngineFolder finds the module holding its own code and returns
// that module's folder, IsReadOnlyFile reads the read-only attribute, and ReplaceFileContents
// writes a .tmp file beside the target, then moves it over the target.
std::string EngineFolder() {
  HMODULE module = nullptr;
  // FROM_ADDRESS finds the module that holds this function, so a library gets its own folder
  // rather than the program's; the reference count stays unchanged, so nothing needs freeing.
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&EngineFolder), &module)) {
    return std::string();
  }
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameA(module, buffer, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so the folder counts as unknown.
  if (n == 0 || n >= MAX_PATH) return std::string();
  const std::string path(buffer, n);
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool IsReadOnlyFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".tmp";
  HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
      written == contents.size() && ::FlushFileBuffers(file);
  ::CloseHandle(file);
  // After any failure the temporary file is deleted.
  if (!ok || !::MoveFileExA(temporary.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace bdestandin
