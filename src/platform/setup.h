// What setting up a workstation needs of the system: a full path for a folder the administrator
// names, and a shortcut in the user's menu of programs (a .lnk file made through IShellLink on
// Windows, a .desktop file on Linux).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// `path` made absolute against the current folder, as GetFullPathNameA makes it.
std::string FullPath(const std::string& path);

/// What a shortcut starts.
struct Shortcut {
  std::string Program;      // full path of the program
  std::string Arguments;    // its arguments as a Windows command line
  std::string Folder;       // the folder it starts in
  std::string Description;  // the name the menu shows
};

/// Where a shortcut called `name` goes in the user's menu of programs: NAME.lnk in the Start
/// menu's Programs folder on Windows, "$XDG_DATA_HOME/applications/NAME.desktop" (else under
/// ~/.local/share) on Linux. 0, or the Windows error code when the system has no such folder.
uint32_t ShortcutPath(const std::string& name, std::string& path);

/// Writes (or replaces) the shortcut file at `path`, making its folder when missing. 0, or the
/// Windows error code.
uint32_t WriteShortcut(const std::string& path, const Shortcut& shortcut);

/// Reads a shortcut WriteShortcut wrote. 0, or the Windows error code.
uint32_t ReadShortcut(const std::string& path, Shortcut& shortcut);

}  // namespace platform
