// The check of the program's own files before a run, and their rules inside the File action.
// A running program file cannot be overwritten, so a new program or language file is put beside
// the installed one under an underscore name and that copy is started instead; the copy drops the
// underscore from its own names, waits for the first process to end and replaces the installed
// files. The script and the settings file are replaced in place.
#include "run/self_update.h"

#include <string>

#include "actions/file_action.h"
#include "util/errors.h"
#include "machine/machine.h"
#include "platform/paths.h"
#include "release/published.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "console/report.h"
#include "platform/files.h"
#include "platform/http.h"
#include "source/source.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "script/constants.h"
#include "script/options.h"

namespace kestrun {
namespace {

// The own-file rules are for the files in the program's folder only; a file elsewhere that
// shares a name with one of them is an ordinary file.
bool IsInProgramFolder(const RunContext& ctx, const std::string& target) {
  return EqualsNoCase(platform::FolderPart(target), ctx.ProgramFolder);
}

bool IsProgramOrLanguageFile(const RunContext& ctx, const std::string& name) {
  return EqualsNoCase(name, ctx.ProgramFileName) ||
         (!ctx.LanguageFileName.empty() && EqualsNoCase(name, ctx.LanguageFileName));
}

bool IsScriptOrSettingsFile(const RunContext& ctx, const std::string& target) {
  return EqualsNoCase(target, ScriptPath(ctx)) ||
         (IsInProgramFolder(ctx, target) && !ctx.SettingsFileName.empty() &&
          EqualsNoCase(platform::FileNamePart(target), ctx.SettingsFileName));
}

// Copies over `target` the file at `source`, a file of the source folder or (`installed`) one of
// the program folder, first resetting the attributes of an existing target to archive only so
// that a read-only file can be overwritten. False with the failed step's code in LastErrorCode.
bool CopyOver(RunContext& ctx, const std::string& source, const std::string& target,
              bool installed = false) {
  Machine& machine = Installation(ctx);
  uint32_t attributes = 0;
  uint32_t error = 0;
  if (machine.QueryAttributes(target, attributes) == 0) {
    error = machine.ChangeAttributes(target, platform::kAttrArchive);
  }
  if (error == 0 && installed) error = machine.CopyFileOver(source, target);
  if (error == 0 && !installed) {
    error = Sources(ctx).CopyInto(machine, source, target, PublishedHash(ctx.Release.get(), ctx.SourcePath, source));
  }
  ctx.LastErrorCode = static_cast<int32_t>(error);
  return error == 0;
}

std::string CopyName(RunContext& ctx, const std::string& fileName) {
  return ctx.ProgramFolder + "_" + fileName;
}

void EntryRule(RunContext& ctx, std::string& fileName) {
  if (fileName.empty() || fileName[0] != '_' || !IsProgramOrLanguageFile(ctx, fileName)) return;
  fileName.erase(0, 1);
  platform::SleepMs(ctx.SelfPause);
}

// The new version of the program or language file goes beside the installed one; the installed
// file stays as it is until the relaunched copy replaces it.
bool ProgramRule(RunContext& ctx, const std::string& fileName, const std::string& source) {
  bool result = CopyOver(ctx, source, CopyName(ctx, fileName));
  if (result && !ctx.RelaunchPending && !EqualsNoCase(fileName, ctx.ProgramFileName)) {
    // Only the language file changed: the running program is copied too, so that there is a
    // program to relaunch.
    result = CopyOver(ctx, ctx.ProgramFolder + ctx.ProgramFileName,
                      CopyName(ctx, ctx.ProgramFileName), true);
  }
  ctx.RelaunchPending = result;
  return result;
}

// A file of the source folder that the run reads before it installs it: read from a private
// copy checked against the published release, so that not a line of other bytes is read. False
// after reporting the difference (LastErrorCode set) when the bytes are not the published ones.
bool ReadFromSource(RunContext& ctx, const std::string& path, std::string& readable) {
  uint32_t code = 0;
  readable = Sources(ctx).ReadableCopy(path, PublishedHash(ctx.Release.get(), ctx.SourcePath, path), code);
  if (code != util::kErrorReleaseMismatch) return true;
  ctx.LastErrorCode = static_cast<int32_t>(code);
  ReportFailure(ctx, Format(kReleaseMismatchMessage, path));
  return false;
}

// The script or the settings file is replaced in place, once the new script names a source
// folder that holds the file.
bool ScriptRule(RunContext& ctx, const std::string& fileName, const std::string& target,
                const std::string& source, bool& abort) {
  std::string newScript;
  if (!ReadFromSource(ctx, ctx.SourcePath + platform::FileNamePart(ctx.ScriptName), newScript)) {
    abort = true;
    return false;
  }
  const std::string newSourcePath =
      newScript.empty() ? std::string()
                        : platform::ReadProfileString(newScript, "Options", "SourcePath");
  if (newSourcePath.empty()) {
    ctx.LastErrorCode = static_cast<int32_t>(util::kErrorFileNotFound);
    return false;
  }
  std::string newSettings;
  if (!ctx.SettingsFileName.empty() &&
      !ReadFromSource(ctx, ctx.SourcePath + ctx.SettingsFileName, newSettings)) {
    abort = true;
    return false;
  }
  LoadConstants(ctx, newScript);
  if (!newSettings.empty()) LoadConstants(ctx, newSettings);
  std::string folder = ExpandConstants(ctx, newSourcePath, false);
  if (platform::IsUrl(folder)) {
    if (folder.back() != '/') folder += '/';
  } else if (!platform::EndsWithSeparator(folder)) {
    folder += platform::kPathSeparator;
  }
  // The new folder is asked whatever its kind: a script may move its release from a share to a
  // web server, between web servers, or back.
  const std::string newVersion = folder + fileName;
  if (!Sources(ctx).Entry(newVersion)) {
    ReportFailure(ctx, Format("New version of file %s not found.", newVersion));
    abort = true;
    return false;
  }
  return CopyOver(ctx, source, target);
}

bool UpdateRule(RunContext& ctx, const std::string& target, const std::string& source, bool& result,
                bool& abort, uint32_t& error) {
  const std::string fileName = platform::FileNamePart(target);
  if (IsInProgramFolder(ctx, target) && IsProgramOrLanguageFile(ctx, fileName)) {
    result = ProgramRule(ctx, fileName, source);
  } else if (IsScriptOrSettingsFile(ctx, target)) {
    result = ScriptRule(ctx, fileName, target, source, abort);
  } else {
    return false;
  }
  if (!result) error = static_cast<uint32_t>(ctx.LastErrorCode);
  return true;
}

bool UpToDateRule(RunContext& ctx, const std::string& target, bool& result) {
  const std::string fileName = platform::FileNamePart(target);
  if (!ctx.RelaunchPending || ctx.LanguageFileName.empty() || !IsInProgramFolder(ctx, target) ||
      !EqualsNoCase(fileName, ctx.LanguageFileName)) {
    return false;
  }
  // The relaunched program looks for a language file named after itself.
  result = CopyOver(ctx, ctx.ProgramFolder + ctx.LanguageFileName,
                    CopyName(ctx, ctx.LanguageFileName), true);
  return true;
}

}  // namespace

bool StartOffline(RunContext& ctx, const std::string& scriptPath) {
  if (!ReadStartOffline(ctx, scriptPath)) return false;
  // The listing is the one the self-check reads the source folder through: no extra trip.
  if (!SourceUnreachable(Sources(ctx).Listing(ctx.SourcePath).Status())) return false;
  const std::string line = "Source folder " + ShownSourceFolder(ctx.SourcePath) + " cannot be reached.";
  ReportRefusal(line + " Starting the installed version.", line);
  ctx.Offline = true;
  return true;
}

std::string ScriptPath(const RunContext& ctx) { return InProgramFolder(ctx, ctx.ScriptName); }

bool SelfCheck(RunContext& ctx) {
  for (const std::string* name :
       {&ctx.ProgramFileName, &ctx.LanguageFileName, &ctx.SettingsFileName, &ctx.ScriptName}) {
    if (!FileAction(ctx, *name, std::string(), ActionMode::Update)) return false;
  }
  return true;
}

void InstallOwnFileRules(RunContext& ctx) {
  OwnFileHooks hooks;
  hooks.Entry = EntryRule;
  hooks.Update = UpdateRule;
  hooks.UpToDate = UpToDateRule;
  ctx.OwnFiles = hooks;
}

}  // namespace kestrun
