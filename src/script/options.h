// The [Options] section of the update script and the settings file it names.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_context.h"
#include "engine/records.h"

namespace kestrun {

/// The keys of [Options] that ReadOptions reads.
inline constexpr char kSettingsOption[] = "Settings";
inline constexpr char kWinHeaderOption[] = "WinHeader";
inline constexpr char kSourcePathOption[] = "SourcePath";
inline constexpr char kLanguageOption[] = "Language";
inline constexpr char kPauseOption[] = "Pause";
inline constexpr char kSelfPauseOption[] = "SelfPause";
inline constexpr char kRunOption[] = "Run";
inline constexpr char kIncludeOption[] = "Include";
inline constexpr char kLockWaitOption[] = "LockWait";
inline constexpr char kLogFileOption[] = "LogFile";
inline constexpr char kStartOfflineOption[] = "StartOffline";
inline constexpr char kRollbackOption[] = "Rollback";
inline constexpr char kStatusFolderOption[] = "StatusFolder";
inline constexpr char kPublisherKeyOption[] = "PublisherKey";
inline constexpr char kRetriesOption[] = "Retries";
inline constexpr char kProxyOption[] = "Proxy";
inline constexpr char kChannelOption[] = "Channel";

struct OptionSpec {
  const char* Key;
  bool Numbered;    // the key is {Key}1, {Key}2, ...
  bool InIncludes;  // an included script's value counts too
};

/// Every key a script may write in [Options].
inline constexpr OptionSpec kOptionKeys[] = {
    {kSettingsOption, false, false},     {kWinHeaderOption, false, false},
    {kSourcePathOption, false, false},   {kLanguageOption, false, false},
    {kPauseOption, false, false},        {kSelfPauseOption, false, false},
    {kRunOption, false, false},          {kIncludeOption, true, true},
    {kSectionOrderKey, false, true},     {kLockWaitOption, false, false},
    {kLogFileOption, false, false},      {kStartOfflineOption, false, false},
    {kRollbackOption, false, false},     {kPublisherKeyOption, false, false},
    {kStatusFolderOption, false, false}, {kRetriesOption, false, false},
    {kProxyOption, false, false},        {kChannelOption, false, false},
};

/// Reads Settings (and loads its constants), WinHeader, SourcePath (and srcdir), Language,
/// Pause, SelfPause and LogFile of the script at `scriptPath` into the run record, and Retries
/// and Proxy into the settings of transfers from a web server.
void ReadOptions(RunContext& ctx, const std::string& scriptPath);

/// LockWait of the script's [Options]: how many seconds a run waits for another run in the same
/// folder; 300 when it is missing or not a number, 0 for a negative number.
int64_t ReadLockWait(RunContext& ctx, const std::string& scriptPath);

/// StartOffline of the script's [Options]: true for a number other than 0.
bool ReadStartOffline(RunContext& ctx, const std::string& scriptPath);

/// LogFile of the script's [Options] with constants and environment substituted, a relative
/// name put in the program folder; empty when the script names none.
std::string ReadLogFile(RunContext& ctx, const std::string& scriptPath);

/// Reads one key of the script's [Options] section.
std::string ReadOption(const std::string& scriptPath, const std::string& key);

}  // namespace kestrun
