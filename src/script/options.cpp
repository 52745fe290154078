// The [Options] section of the update script and the settings file it names.
#include "script/options.h"

#include "console/report.h"
#include "console/screen.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "run/context.h"
#include "script/constants.h"
#include "script/text_utils.h"

namespace kestrun {
namespace {

int32_t IntegerOption(const std::string& text, int32_t fallback) {
  int32_t value = 0;
  return ParseInteger(ExpandConstants(text, false), value) ? value : fallback;
}

}  // namespace

std::string ReadOption(const std::string& scriptPath, const std::string& key) {
  return platform::ReadProfileString(scriptPath, "Options", key);
}

int64_t ReadLockWait(const std::string& scriptPath) {
  constexpr int32_t kDefault = 300;
  const std::string text = ReadOption(scriptPath, kLockWaitOption);
  const int32_t seconds = text.empty() ? kDefault : IntegerOption(text, kDefault);
  return seconds < 0 ? 0 : seconds;
}

void ReadOptions(const std::string& scriptPath) {
  RunContext& ctx = Ctx();

  ctx.SettingsFileName = ReadOption(scriptPath, kSettingsOption);
  if (!ctx.SettingsFileName.empty()) LoadConstants(ctx.ProgramFolder + ctx.SettingsFileName);

  const std::string header = ReadOption(scriptPath, kWinHeaderOption);
  if (!header.empty()) {
    SetTitle(ExpandConstants(platform::IsNtFamily() ? OemText(header) : header, false));
  }

  std::string source = ReadOption(scriptPath, kSourcePathOption);
  if (source.empty()) {
    source = ctx.ProgramFolder;
  } else if (!platform::EndsWithSeparator(source)) {
    source += platform::kPathSeparator;
  }
  ctx.SourcePath = ExpandConstants(source, false);
  std::string srcdir = ctx.SourcePath;
  if (platform::EndsWithSeparator(srcdir)) srcdir.pop_back();
  SetConstantValue("srcdir", srcdir);

  const std::string language = ReadOption(scriptPath, kLanguageOption);
  ctx.LanguageFileName.clear();
  if (!language.empty()) {
    const std::string& program = ctx.ProgramFileName;
    const size_t dot = program.rfind('.');
    ctx.LanguageFileName = (dot == std::string::npos ? program : program.substr(0, dot)) + language;
  }

  const std::string pause = ReadOption(scriptPath, kPauseOption);
  if (!pause.empty()) ctx.Pause = IntegerOption(pause, 0);
  const std::string selfPause = ReadOption(scriptPath, kSelfPauseOption);
  if (!selfPause.empty()) ctx.SelfPause = IntegerOption(selfPause, 500);
}

}  // namespace kestrun
