// The Linux environment seen through the Windows rules: the variables every Windows session has
// are there when the process environment lacks them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/log_io.h"
#include "platform/system.h"

namespace platform {
namespace {

// Sets (or with none, removes) environment variables for one test and puts them back after it.
class EnvironmentGuard {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~EnvironmentGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PosixEnvironment, ProvidesTheWindowsSessionVariablesWhenMissing) {
  EnvironmentGuard env;
  for (const char* name :
       {"COMPUTERNAME", "USERNAME", "USERPROFILE", "APPDATA", "TEMP", "XDG_CONFIG_HOME"}) {
    env.Set(name, std::nullopt);
  }
  env.Set("HOME", "/home/someone");
  env.Set("TMPDIR", "/var/tmp");
  struct Row {
    const char* text;
    std::string expanded;
  };
  const Row rows[] = {
      {"%COMPUTERNAME%", ComputerName()},
      {"\\\\server\\logs\\%ComputerName%.log", "\\\\server\\logs\\" + ComputerName() + ".log"},
      {"%USERNAME%", UserName()},
      {"%USERPROFILE%", "/home/someone"},
      {"%APPDATA%\\app", "/home/someone/.config\\app"},
      {"%temp%", "/var/tmp"},
      // Other names stay as written.
      {"%NOT_A_WINDOWS_NAME%", "%NOT_A_WINDOWS_NAME%"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ExpandEnvironment(row.text), row.expanded);
  }
  EXPECT_FALSE(ComputerName().empty());
  // The base folder of the user's configuration stands for APPDATA when it is set.
  env.Set("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(ExpandEnvironment("%APPDATA%"), "/cfg");
}

TEST(PosixEnvironment, VariablesOfTheProcessWin) {
  EnvironmentGuard env;
  env.Set("COMPUTERNAME", "FROM-ENV");
  env.Set("USERNAME", "alice");
  env.Set("TEMP", "/scratch");
  EXPECT_EQ(ExpandEnvironment("%COMPUTERNAME% %USERNAME% %TEMP%"), "FROM-ENV alice /scratch");
  // The computer's name is the session's too: the log header, the status record and the computer
  // sections read the name the log file was named after.
  EXPECT_EQ(ComputerName(), "FROM-ENV");
}

TEST(PosixEnvironment, ComputerNameFallsBackToTheHostName) {
  EnvironmentGuard env;
  env.Set("COMPUTERNAME", std::nullopt);
  const std::string host = ComputerName();
  ASSERT_FALSE(host.empty());
  // A value that could not name a computer would make the status record's file name a path.
  for (const char* value : {"", "../PC01", "PC/01", "PC\\01", "..", "PC\n01"}) {
    SCOPED_TRACE(value);
    env.Set("COMPUTERNAME", value);
    EXPECT_EQ(ComputerName(), host);
  }
}

}  // namespace
}  // namespace platform
