// Setting up a workstation on Windows: full paths through GetFullPathNameA, and the Start menu
// entry as a shell link made through IShellLink and saved through IPersistFile, as installers
// make theirs.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "platform/setup.h"

namespace platform {
namespace {

// A COM failure as a Windows error code where it wraps one; else the HRESULT itself, which
// FormatMessageA also knows.
uint32_t ErrorOf(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return HRESULT_CODE(result);
  return static_cast<uint32_t>(result);
}

std::wstring WideText(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

// COM stays initialised on this thread for as long as one shortcut is made or read; a thread
// that had it initialised already keeps it.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Failed() const { return FAILED(result_) && result_ != RPC_E_CHANGED_MODE; }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// A shell link object and its file interface, released when done.
struct Link {
  IShellLinkA* shell = nullptr;
  IPersistFile* file = nullptr;
  HRESULT Open() {
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkA, reinterpret_cast<void**>(&shell));
    if (SUCCEEDED(result))
      result = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    return result;
  }
  ~Link() {
    if (file != nullptr) file->Release();
    if (shell != nullptr) shell->Release();
  }
};

}  // namespace

std::string FullPath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  DWORD length =
      ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

uint32_t ShortcutPath(const std::string& name, std::string& path) {
  char folder[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr,
                                            SHGFP_TYPE_CURRENT, folder);
  if (FAILED(result)) return ErrorOf(result);
  path = std::string(folder) + "\\" + name + ".lnk";
  return 0;
}

uint32_t WriteShortcut(const std::string& path, const Shortcut& shortcut) {
  // IPersistFile::Save makes the file only: the folder (a new group of the menu) comes first.
  const size_t end = path.find_last_of("\\/");
  if (end != std::string::npos && end > 0) {
    const int made =
        ::SHCreateDirectoryExA(nullptr, FullPath(path.substr(0, end)).c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
      return static_cast<uint32_t>(made);
    }
  }
  const ComScope com;
  if (com.Failed()) return ErrorOf(com.Result());
  Link link;
  HRESULT result = link.Open();
  if (SUCCEEDED(result)) result = link.shell->SetPath(shortcut.Program.c_str());
  if (SUCCEEDED(result)) result = link.shell->SetArguments(shortcut.Arguments.c_str());
  if (SUCCEEDED(result)) result = link.shell->SetWorkingDirectory(shortcut.Folder.c_str());
  if (SUCCEEDED(result)) result = link.shell->SetDescription(shortcut.Description.c_str());
  if (SUCCEEDED(result)) result = link.file->Save(WideText(path).c_str(), TRUE);
  return SUCCEEDED(result) ? 0 : ErrorOf(result);
}

uint32_t ReadShortcut(const std::string& path, Shortcut& shortcut) {
  const ComScope com;
  if (com.Failed()) return ErrorOf(com.Result());
  Link link;
  HRESULT result = link.Open();
  if (SUCCEEDED(result)) result = link.file->Load(WideText(path).c_str(), STGM_READ);
  std::vector<char> text(32768);
  const int size = static_cast<int>(text.size());
  shortcut = Shortcut();
  if (SUCCEEDED(result)) result = link.shell->GetPath(text.data(), size, nullptr, SLGP_RAWPATH);
  if (SUCCEEDED(result)) shortcut.Program = text.data();
  if (SUCCEEDED(result)) result = link.shell->GetArguments(text.data(), size);
  if (SUCCEEDED(result)) shortcut.Arguments = text.data();
  if (SUCCEEDED(result)) result = link.shell->GetWorkingDirectory(text.data(), size);
  if (SUCCEEDED(result)) shortcut.Folder = text.data();
  if (SUCCEEDED(result)) result = link.shell->GetDescription(text.data(), size);
  if (SUCCEEDED(result)) shortcut.Description = text.data();
  return SUCCEEDED(result) ? 0 : ErrorOf(result);
}

}  // namespace platform
