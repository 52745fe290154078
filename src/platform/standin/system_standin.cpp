// System information, waits and process start on Linux, with the English Windows texts of the
// error codes the stand-ins produce.
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "util/text_utils.h"
#include "case_path_standin.h"
#include "platform/log_io.h"
#include "machine_standin.h"
#include "platform/system.h"

extern char** environ;

namespace platform {

bool NativeIsNtFamily() { return true; }

std::string OwnProgramPath() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return "kestrun";
  return std::string(buffer, static_cast<size_t>(n));
}

// COMPUTERNAME, when the session sets it, names the computer everywhere (log file, log header,
// status record, computer sections), as on Windows; a value that could not be a computer name
// (it would make a status record's file name a path) falls back to the host name.
std::string ComputerName() {
  if (const char* env = std::getenv("COMPUTERNAME"); env != nullptr && *env != '\0') {
    const std::string name = env;
    const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
    });
    if (plain && name != "." && name != "..") return name;
  }
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  return PosixNetBiosName(buffer);
}

std::string WindowsFolder() { return PosixMachineRoot() + "windows"; }

std::string SystemFolder() { return PosixMachineRoot() + "windows/system32"; }

std::string TempFolder() {
  std::string folder = "/tmp/";
  if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env != '\0') folder = env;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string SystemErrorText(uint32_t code) {
  static const std::map<uint32_t, const char*> kTexts = {
      {0, "The operation completed successfully."},
      {1, "Incorrect function."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {4, "The system cannot open the file."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {18, "There are no more files."},
      {31, "A device attached to the system is not functioning."},
      {32, "The process cannot access the file because it is being used by another process."},
      {80, "The file exists."},
      {87, "The parameter is incorrect."},
      {112, "There is not enough space on the disk."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {145, "The directory is not empty."},
      {161, "The specified path is invalid."},
      {183, "Cannot create a file when that file already exists."},
      {193, "%1 is not a valid Win32 application."},
      {206, "The filename or extension is too long."},
      {223, "The file size exceeds the limit allowed and cannot be saved."},
      {234, "More data is available."},
      {267, "The directory name is invalid."},
      {1009, "The configuration registry database is corrupt."},
      {1010, "The configuration registry key is invalid."},
      {1011, "The configuration registry key could not be opened."},
      {1012, "The configuration registry key could not be read."},
      {1013, "The configuration registry key could not be written."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1117, "The request could not be performed because of an I/O device error."},
      {1224,
       "The requested operation cannot be performed on a file with a user-mapped section open."},
      {1392, "The file or directory is corrupted and unreadable."},
  };
  const auto it = kTexts.find(code);
  if (it == kTexts.end()) return std::string();
  return std::string(it->second) + "\r\n";
}

namespace {

// The user's home folder: $HOME, else the one of the password entry.
std::string PosixHomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

// A variable of the process environment; those that every Windows session has are made up
// when the environment lacks them (their names, as on Windows, in any case), so that scripts
// naming them read the same on both builds.
const char* PosixEnvironmentValue(const std::string& name, std::string& madeUp) {
  if (const char* value = std::getenv(name.c_str()); value != nullptr) return value;
  const std::string upper = kestrun::UpperAscii(name);
  if (upper == "COMPUTERNAME") {
    madeUp = ComputerName();
  } else if (upper == "USERNAME") {
    madeUp = UserName();
  } else if (upper == "USERPROFILE") {
    madeUp = PosixHomeFolder();
  } else if (upper == "APPDATA") {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    madeUp = config != nullptr && *config == '/' ? config : PosixHomeFolder() + "/.config";
  } else if (upper == "TEMP") {
    madeUp = TempFolder();
    if (madeUp.size() > 1) madeUp.pop_back();
  } else {
    return nullptr;
  }
  return madeUp.c_str();
}

}  // namespace

std::string ExpandEnvironment(const std::string& text) {
  std::string result;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    if (open == std::string::npos) {
      result.append(text, i, std::string::npos);
      break;
    }
    result.append(text, i, open - i);
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) {
      result.append(text, open, std::string::npos);
      break;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    std::string madeUp;
    const char* value = name.empty() ? nullptr : PosixEnvironmentValue(name, madeUp);
    if (value != nullptr) {
      result += value;
      i = close + 1;
    } else {
      // Left as written; the closing "%" may open the next reference.
      result.append(text, open, close - open);
      i = close;
    }
  }
  if (result.size() > 259) result.resize(259);
  return result;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void SleepMs(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void CaptureStartupInfo() {}

uint32_t StartProcess(const std::string& commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty() || args[0].empty()) return 2;
  args[0] = PosixPath(args[0]);
  struct stat st {};
  if (PosixStatCase(args[0], st) != 0) return PosixErrorCode(errno, args[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The started program gets the default action for SIGPIPE back, which this one ignores.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int rc = ::posix_spawn(&pid, args[0].c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return rc == 0 ? 0 : PosixErrorCode(rc, args[0]);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace platform
