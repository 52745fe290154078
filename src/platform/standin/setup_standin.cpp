// Setting up a workstation on Linux: full paths against the current folder, and the menu entry
// as a .desktop file, which desktops list among the user's applications.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/release_io.h"
#include "platform/setup.h"
#include "platform/system.h"
#include "machine_standin.h"

namespace platform {
namespace {

// An argument of an Exec line: quoted, with the characters the quoting reserves escaped, and
// "%" doubled, since a single one starts a field code.
std::string ExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + "\"";
}

// The value of a string key: a backslash is written doubled; line ends cannot stand in one.
std::string EntryValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n' || c == '\r') {
      value += ' ';
    } else {
      value += c;
    }
  }
  return value;
}

std::string UnescapeValue(const std::string& value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    text += value[i];
  }
  return text;
}

// Splits an Exec line back into its arguments.
std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i >= exec.size()) break;
    std::string argument;
    const bool quoted = exec[i] == '"';
    if (quoted) ++i;
    for (; i < exec.size() && (quoted ? exec[i] != '"' : exec[i] != ' '); ++i) {
      if (quoted && exec[i] == '\\' && i + 1 < exec.size()) ++i;
      argument += exec[i];
      if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    }
    if (quoted) ++i;
    arguments.push_back(argument);
  }
  return arguments;
}

int MakeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeFolders(path.substr(0, slash)); error != 0) return error;
  }
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

std::string FullPath(const std::string& path) {
  std::string full = PosixPath(path);
  if (!full.empty() && full[0] == '/') return full;
  std::vector<char> cwd(PATH_MAX);
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return full;
  std::string base(cwd.data());
  if (full.empty() || full == ".") return base;
  if (full.rfind("./", 0) == 0) full.erase(0, 2);
  return (base == "/" ? base : base + "/") + full;
}

uint32_t ShortcutPath(const std::string& name, std::string& path) {
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    data = std::string(home) + "/.local/share";
  } else {
    return 3;  // ERROR_PATH_NOT_FOUND: the user has no home folder to hold the menu.
  }
  path = data + "/applications/" + name + ".desktop";
  return 0;
}

uint32_t WriteShortcut(const std::string& path, const Shortcut& shortcut) {
  const std::string file = PosixPath(path);
  const size_t slash = file.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeFolders(file.substr(0, slash)); error != 0)
      return PosixErrorCode(error, file);
  }
  std::string exec = ExecArgument(PosixPath(shortcut.Program));
  // The arguments are split as the program itself will split them; the first word of a command
  // line is a program name, which follows other rules.
  const std::vector<std::string> arguments = SplitCommandLine("kestrun " + shortcut.Arguments);
  for (size_t i = 1; i < arguments.size(); ++i) exec += " " + ExecArgument(arguments[i]);
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=" + EntryValue(shortcut.Description) +
      "\nExec=" + EntryValue(exec) + "\nPath=" + EntryValue(PosixPath(shortcut.Folder)) +
      "\nTerminal=true\n";
  return ReplaceWholeFile(file, entry);
}

uint32_t ReadShortcut(const std::string& path, Shortcut& shortcut) {
  std::string text;
  if (const uint32_t code = ReadWholeFile(path, text); code != 0) return code;
  shortcut = Shortcut();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t mark = line.find('=');
    if (mark == std::string::npos) continue;
    const std::string key = line.substr(0, mark), value = UnescapeValue(line.substr(mark + 1));
    if (key == "Name") {
      shortcut.Description = value;
    } else if (key == "Path") {
      shortcut.Folder = value;
    } else if (key == "Exec") {
      const std::vector<std::string> arguments = ExecArguments(value);
      for (size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0) {
          shortcut.Program = arguments[0];
        } else {
          shortcut.Arguments += (i > 1 ? " " : "") + QuoteArgument(arguments[i]);
        }
      }
    }
  }
  return shortcut.Program.empty() ? 13 : 0;  // ERROR_INVALID_DATA: no Exec line
}

}  // namespace platform
