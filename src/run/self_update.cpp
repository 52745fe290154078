// The check of the program's own files before a run, and their rules inside the File action.
// A running program file cannot be overwritten, so a new program or language file is put beside
// the installed one under an underscore name and that copy is started instead; the copy drops the
// underscore from its own names, waits for the first process to end and replaces the installed
// files. The script and the settings file are replaced in place.
#include "run/self_update.h"

#include <string>

#include "actions/file_action.h"
#include "console/report.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "run/context.h"
#include "script/constants.h"
#include "script/text_utils.h"

namespace kestrun {
namespace {

// The own-file rules are for the files in the program's folder only; a file elsewhere that
// shares a name with one of them is an ordinary file.
bool InProgramFolder(const std::string& target) {
  return EqualsNoCase(platform::FolderPart(target), Ctx().ProgramFolder);
}

bool IsProgramOrLanguageFile(const std::string& name) {
  const RunContext& ctx = Ctx();
  return EqualsNoCase(name, ctx.ProgramFileName) ||
         (!ctx.LanguageFileName.empty() && EqualsNoCase(name, ctx.LanguageFileName));
}

bool IsScriptOrSettingsFile(const std::string& target) {
  const RunContext& ctx = Ctx();
  return EqualsNoCase(target, ScriptPath()) ||
         (InProgramFolder(target) && !ctx.SettingsFileName.empty() &&
          EqualsNoCase(platform::FileNamePart(target), ctx.SettingsFileName));
}

// Copies over `target`, first resetting the attributes of an existing target to archive only so
// that a read-only file can be overwritten. False with the failed step's code in LastErrorCode.
bool CopyOver(const std::string& source, const std::string& target) {
  uint32_t attributes = 0;
  uint32_t error = 0;
  if (platform::QueryAttributes(target, attributes) == 0) {
    error = platform::ChangeAttributes(target, platform::kAttrArchive);
  }
  if (error == 0) error = platform::CopyFileOver(source, target);
  Ctx().LastErrorCode = static_cast<int32_t>(error);
  return error == 0;
}

std::string CopyName(const std::string& fileName) { return Ctx().ProgramFolder + "_" + fileName; }

void EntryRule(std::string& fileName) {
  if (fileName.empty() || fileName[0] != '_' || !IsProgramOrLanguageFile(fileName)) return;
  fileName.erase(0, 1);
  platform::SleepMs(Ctx().SelfPause);
}

// The new version of the program or language file goes beside the installed one; the installed
// file stays as it is until the relaunched copy replaces it.
bool ProgramRule(const std::string& fileName, const std::string& source) {
  RunContext& ctx = Ctx();
  bool result = CopyOver(source, CopyName(fileName));
  if (result && !ctx.RelaunchPending && !EqualsNoCase(fileName, ctx.ProgramFileName)) {
    // Only the language file changed: the running program is copied too, so that there is a
    // program to relaunch.
    result = CopyOver(ctx.ProgramFolder + ctx.ProgramFileName, CopyName(ctx.ProgramFileName));
  }
  ctx.RelaunchPending = result;
  return result;
}

// The script or the settings file is replaced in place, once the new script names a source
// folder that holds the file.
bool ScriptRule(const std::string& fileName, const std::string& target, const std::string& source,
                bool& abort) {
  RunContext& ctx = Ctx();
  const std::string newScript = ctx.SourcePath + platform::FileNamePart(ctx.ScriptName);
  const std::string newSourcePath = platform::ReadProfileString(newScript, "Options", "SourcePath");
  if (newSourcePath.empty()) {
    ctx.LastErrorCode = static_cast<int32_t>(platform::kErrorFileNotFound);
    return false;
  }
  LoadConstants(newScript);
  if (!ctx.SettingsFileName.empty()) LoadConstants(ctx.SourcePath + ctx.SettingsFileName);
  std::string folder = ExpandConstants(newSourcePath, false);
  if (!platform::EndsWithSeparator(folder)) folder += platform::kPathSeparator;
  const std::string newVersion = folder + fileName;
  uint32_t attributes = 0;
  if (platform::QueryAttributes(newVersion, attributes) != 0 ||
      (attributes & platform::kAttrDirectory) != 0) {
    ReportFailure(Format("New version of file %s not found.", newVersion));
    abort = true;
    return false;
  }
  return CopyOver(source, target);
}

bool UpdateRule(const std::string& target, const std::string& source, bool& result, bool& abort) {
  const std::string fileName = platform::FileNamePart(target);
  if (InProgramFolder(target) && IsProgramOrLanguageFile(fileName)) {
    result = ProgramRule(fileName, source);
    return true;
  }
  if (IsScriptOrSettingsFile(target)) {
    result = ScriptRule(fileName, target, source, abort);
    return true;
  }
  return false;
}

bool UpToDateRule(const std::string& target, bool& result) {
  const RunContext& ctx = Ctx();
  const std::string fileName = platform::FileNamePart(target);
  if (!ctx.RelaunchPending || ctx.LanguageFileName.empty() || !InProgramFolder(target) ||
      !EqualsNoCase(fileName, ctx.LanguageFileName)) {
    return false;
  }
  // The relaunched program looks for a language file named after itself.
  result = CopyOver(ctx.ProgramFolder + ctx.LanguageFileName, CopyName(ctx.LanguageFileName));
  return true;
}

}  // namespace

std::string ScriptPath() {
  const RunContext& ctx = Ctx();
  return platform::IsAbsolutePath(ctx.ScriptName) ? ctx.ScriptName
                                                   : ctx.ProgramFolder + ctx.ScriptName;
}

bool SelfCheck() {
  const RunContext& ctx = Ctx();
  for (const std::string* name :
       {&ctx.ProgramFileName, &ctx.LanguageFileName, &ctx.SettingsFileName, &ctx.ScriptName}) {
    if (!FileAction(*name, std::string(), kUpdate)) return false;
  }
  return true;
}

void InstallOwnFileRules() {
  OwnFileHooks hooks;
  hooks.Entry = EntryRule;
  hooks.Update = UpdateRule;
  hooks.UpToDate = UpToDateRule;
  SetOwnFileHooks(hooks);
}

}  // namespace kestrun
