// Private to the Linux backend: the machine model the stand-ins share (KESTRUN_ROOT, path
// spelling, errno to Windows error codes). Never included above the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// The stand-ins' state folder, with a trailing "/": $KESTRUN_ROOT, else
/// $XDG_DATA_HOME/kestrun, else ~/.local/share/kestrun. Created on first use.
const std::string& PosixMachineRoot();

/// A path from a script as the file system wants it: "\" becomes "/".
std::string PosixPath(const std::string& path);

/// The Windows error code for an errno value. For ENOENT and ENOTDIR the code is 3 (path not
/// found) when the folder of `path` does not exist, else 2.
uint32_t PosixErrorCode(int error, const std::string& path = std::string());

/// The computer name Windows gives for a host name: the NetBIOS name, that is the host name up
/// to its first dot, in upper case, cut to 15 characters.
std::string PosixNetBiosName(const std::string& hostName);

/// Creates a folder and every missing folder above it; false on failure.
bool PosixMakeFolders(const std::string& path);

}  // namespace platform
