// The [Options] section of the update script and the settings file it names.
#include "script/options.h"

#include "platform/paths.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "console/screen.h"
#include <algorithm>

#include "platform/http.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "script/constants.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

// Constants are substituted first, so "%n%" with n=5 parses as 5; a text that ParseInteger
// rejects, such as "abc", gives the fallback instead.
int32_t IntegerOption(RunContext& ctx, const std::string& text, int32_t fallback) {
  int32_t value = 0;
  return ParseInteger(ExpandConstants(ctx, text, false), value) ? value : fallback;
}

}  // namespace

std::string ReadOption(const std::string& scriptPath, const std::string& key) {
  return platform::ReadProfileString(scriptPath, "Options", key);
}

int64_t ReadLockWait(RunContext& ctx, const std::string& scriptPath) {
  constexpr int32_t kDefault = 300;
  const std::string text = ReadOption(scriptPath, kLockWaitOption);
  // An empty value and a non-number both give 300; a negative number such as -5 is raised to 0,
  // while "$10" parses as 16.
  const int32_t seconds = text.empty() ? kDefault : IntegerOption(ctx, text, kDefault);
  return seconds < 0 ? 0 : seconds;
}

bool ReadStartOffline(RunContext& ctx, const std::string& scriptPath) {
  const std::string text = ReadOption(scriptPath, kStartOfflineOption);
  // "yes" fails to parse and takes the fallback 0, so it is off; any other number, -1 included, is
  // on.
  return !text.empty() && IntegerOption(ctx, text, 0) != 0;
}

std::string ReadLogFile(RunContext& ctx, const std::string& scriptPath) {
  // Substituted without the check for a name moved to the root: the log never stops a run.
  const std::string text = ReadOption(scriptPath, kLogFileOption);
  // With no key the option stays empty instead of naming the program folder itself.
  if (text.empty()) return text;
  const std::string path = ExpandConstants(ctx, text, false);
  return path.empty() ? path : InProgramFolder(ctx, path);
}

void ReadOptions(RunContext& ctx, const std::string& scriptPath) {
  // The settings file's constants are loaded before any other option is expanded, so WinHeader,
  // SourcePath and the rest may use them.
  ctx.SettingsFileName = ReadOption(scriptPath, kSettingsOption);
  if (!ctx.SettingsFileName.empty()) LoadConstants(ctx, ctx.ProgramFolder + ctx.SettingsFileName);

  const std::string header = ReadOption(scriptPath, kWinHeaderOption);
  if (!header.empty()) {
    SetTitle(ExpandConstants(ctx, platform::IsNtFamily() ? OemText(header) : header, false));
  }

  std::string source = ReadOption(scriptPath, kSourcePathOption);
  // The separator is appended before substitution, so a value like %share% that expands to a
  // folder without one still ends in a separator.
  if (source.empty()) {
    source = ctx.ProgramFolder;
  } else if (!platform::EndsWithSeparator(source)) {
    source += platform::kPathSeparator;
  }
  ctx.SourcePath = ExpandConstants(ctx, source, false);
  // A URL's folders end in "/", also where a constant made the value one.
  if (platform::IsUrl(ctx.SourcePath) && ctx.SourcePath.back() == '\\') ctx.SourcePath.back() = '/';
  std::string srcdir = ctx.SourcePath;
  if (platform::EndsWithSeparator(srcdir)) srcdir.pop_back();
  SetConstantValue(ctx, "srcdir", srcdir);

  const std::string language = ReadOption(scriptPath, kLanguageOption);
  ctx.LanguageFileName.clear();
  // The program name loses its extension and takes the value as it is: kestrun.exe with .rus gives
  // kestrun.rus, and kestrun with lng gives kestrunlng.
  if (!language.empty()) {
    const std::string& program = ctx.ProgramFileName;
    const size_t dot = program.rfind('.');
    ctx.LanguageFileName = (dot == std::string::npos ? program : program.substr(0, dot)) + language;
  }

  const std::string pause = ReadOption(scriptPath, kPauseOption);
  // A missing key leaves the value from an earlier read or the context's start value; only a
  // present non-number falls back, to 0 or 500.
  if (!pause.empty()) ctx.Pause = IntegerOption(ctx, pause, 0);
  const std::string selfPause = ReadOption(scriptPath, kSelfPauseOption);
  if (!selfPause.empty()) ctx.SelfPause = IntegerOption(ctx, selfPause, 500);
  ctx.LogFileOption = ReadLogFile(ctx, scriptPath);

  platform::HttpSettings http;
  const std::string retries = ReadOption(scriptPath, kRetriesOption);
  // Retries below 0 become 0. Proxy is expanded and passed even when its key is missing, as an
  // empty text.
  if (!retries.empty()) http.Retries = std::max(0, IntegerOption(ctx, retries, 3));
  http.Proxy = ExpandConstants(ctx, ReadOption(scriptPath, kProxyOption), false);
  platform::SetHttpSettings(http);
}

}  // namespace kestrun
