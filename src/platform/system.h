// System information, environment, waits, process start and the system's error texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// Full path of the running program.
std::string OwnProgramPath();

/// True when the program runs under Wine (its registry has HKEY_CURRENT_USER\Software\Wine).
bool RunsUnderWine();

/// The computer's name (at most 259 characters).
std::string ComputerName();

/// This process's id.
uint32_t CurrentProcessId();

/// The Windows folder, without a trailing separator.
std::string WindowsFolder();

/// The system folder, without a trailing separator.
std::string SystemFolder();

/// The temporary folder, with its trailing separator.
std::string TempFolder();

/// True on a system of the NT family (platform identifier 2). Tests may force the answer.
bool IsNtFamily();

/// Makes IsNtFamily answer `nt` (tests); ResetPlatformFamily restores the real answer.
void ForcePlatformFamily(bool nt);
void ResetPlatformFamily();

/// The system's raw text for an error code, as FormatMessageA gives it (ending in CR LF);
/// empty when the system has none.
std::string SystemErrorText(uint32_t code);

/// Replaces %NAME% references to environment variables; undefined ones stay as written. The
/// result is cut to 259 characters.
std::string ExpandEnvironment(const std::string& text);

/// Sets the environment variable `name` of this process to `value` (tests; started programs
/// inherit it).
void SetEnvironmentValue(const std::string& name, const std::string& value);

/// Waits `milliseconds`; zero or negative waits nothing.
void SleepMs(int32_t milliseconds);

/// The process's start-up information, captured once and handed unchanged to every process
/// that StartProcess starts.
void CaptureStartupInfo();

/// Starts a process from a command line split by the Windows rules (the first token is the
/// program), in the program's own environment and current folder, without waiting for it.
/// Returns 0, or the error code of the failed start.
uint32_t StartProcess(const std::string& commandLine);

/// Splits a command line into arguments by the Windows rules (MSVC runtime).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

/// Quotes one argument so that SplitCommandLine (and a Windows program) receives it unchanged.
std::string QuoteArgument(const std::string& argument);

}  // namespace platform
