// On Windows a file opened without any sharing is in use for every other open.
#include <windows.h>

#include "platform/held_file.h"

namespace platform {

HeldFile::HeldFile(const std::string& path)
    : handle_(reinterpret_cast<intptr_t>(::CreateFileA(
          path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
}

HeldFile::~HeldFile() {
  if (Held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool HeldFile::Held() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

}  // namespace platform
