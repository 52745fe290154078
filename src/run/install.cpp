// The first install of a workstation. The copies keep the source's times, so the self-check of
// the run that follows finds Kestrun's own files current and relaunches nothing.
#include "run/install.h"

#include "util/errors.h"
#include "platform/paths.h"
#include "console/report.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/setup.h"
#include "platform/system.h"
#include "script/options.h"
#include "machine/machine.h"

namespace kestrun {
namespace {

std::string ErrorText(uint32_t code) {
  const std::string text = platform::CleanErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

bool IsFile(const std::string& path) {
  uint32_t attributes = 0;
  return platform::QueryAttributes(path, attributes) == 0 &&
         (attributes & platform::kAttrDirectory) == 0;
}

// Makes `folder` (without its trailing separator) and every missing parent. 0 or the error code
// of the folder that could not be made, which `failed` names.
uint32_t MakeFolders(const std::string& folder, std::string& failed) {
  uint32_t attributes = 0;
  if (platform::QueryAttributes(folder, attributes) == 0) {
    failed = folder;
    return (attributes & platform::kAttrDirectory) != 0 ? 0 : util::kErrorAlreadyExists;
  }
  std::string parent = platform::FolderPart(folder);
  while (!parent.empty() && platform::IsPathDelimiter(parent.back()) && parent.size() > 1)
    parent.pop_back();
  // The root of a drive or share is there or not; it cannot be made.
  if (!parent.empty() && parent.size() < folder.size() &&
      !platform::IsPathDelimiter(parent.back()) && parent.back() != ':') {
    if (const uint32_t code = MakeFolders(parent, failed); code != 0) return code;
  }
  failed = folder;
  const uint32_t code = platform::MakeFolder(folder);
  return code == util::kErrorAlreadyExists ? 0 : code;
}

// Copies one of Kestrun's own files; one that the program folder does not hold is left to the
// run's self-check unless it is `required`.
bool CopyOwnFile(RunContext& ctx, const std::string& from, const std::string& to, bool required) {
  if (!required && !IsFile(from)) return true;
  const uint32_t code = platform::CopyFileOver(from, to);
  if (code == 0) return true;
  ReportFailure(ctx,
                "The file " + from + " cannot be copied to " + to + ": " + ErrorText(code) + ".");
  return false;
}

// The language file's name: the program's, with the extension the script gives.
std::string LanguageFileName(const RunContext& ctx, const std::string& script) {
  const std::string language = ReadOption(script, kLanguageOption);
  if (language.empty()) return language;
  const size_t dot = ctx.ProgramFileName.rfind('.');
  return (dot == std::string::npos ? ctx.ProgramFileName : ctx.ProgramFileName.substr(0, dot)) +
         language;
}

bool AddShortcut(RunContext& ctx, const std::string& folder, const std::string& script,
                 const std::string& name) {
  std::string path;
  uint32_t code = platform::ShortcutPath(name, path);
  if (code != 0) {
    ReportFailure(ctx, "The shortcut " + name +
                           " cannot be made: the menu of programs cannot be found (" +
                           ErrorText(code) + ").");
    return false;
  }
  platform::Shortcut shortcut;
  shortcut.Program = folder + ctx.ProgramFileName;
  shortcut.Arguments = platform::QuoteArgument(script);
  shortcut.Folder = folder;
  shortcut.Description = name;
  code = platform::WriteShortcut(path, shortcut);
  if (code != 0) {
    ReportFailure(ctx, "The shortcut " + path + " cannot be made: " + ErrorText(code) + ".");
    return false;
  }
  PrintLine("=> Shortcut: " + path);
  return true;
}

}  // namespace

bool InstallInto(RunContext& ctx, const std::string& folderText, const std::string& shortcut) {
  std::string folder = platform::FullPath(folderText);
  while (folder.size() > 1 && platform::EndsWithSeparator(folder)) folder.pop_back();
  const std::string script = InProgramFolder(ctx, ctx.ScriptName);
  const std::string scriptName = platform::FileNamePart(ctx.ScriptName);
  const std::string target = folder + platform::kPathSeparator;
  Print("=> Installing in " + target + "...");
  if (IsFile(target + ctx.ProgramFileName)) {
    // Kestrun of another script stays as it is: two scripts sharing one folder would take each
    // other's program and settings.
    if (!IsFile(target + scriptName)) {
      ReportFailure(ctx, "The folder " + target +
                             " holds a Kestrun installation without the script " + scriptName +
                             ": nothing was installed.");
      return false;
    }
    EndLine();
    PrintLine("=> Kestrun and " + scriptName + " are installed in " + target + " already.");
  } else {
    std::string failed;
    if (const uint32_t code = MakeFolders(folder, failed); code != 0) {
      ReportFailure(ctx, "The folder " + failed + " cannot be made: " + ErrorText(code) + ".");
      return false;
    }
    if (!IsFile(script)) {
      ReportFailure(ctx, "The script " + script + " cannot be found.");
      return false;
    }
    const std::string settings = ReadOption(script, kSettingsOption);
    const std::string language = LanguageFileName(ctx, script);
    if (!CopyOwnFile(ctx, ctx.ProgramFolder + ctx.ProgramFileName, target + ctx.ProgramFileName,
                     true) ||
        !CopyOwnFile(ctx, script, target + scriptName, true) ||
        (!settings.empty() &&
         !CopyOwnFile(ctx, ctx.ProgramFolder + settings, target + settings, false)) ||
        (!language.empty() &&
         !CopyOwnFile(ctx, ctx.ProgramFolder + language, target + language, false))) {
      return false;
    }
    EndLine();
  }
  if (!shortcut.empty() && !AddShortcut(ctx, target, scriptName, shortcut)) return false;
  ctx.ProgramFolder = target;
  ctx.ScriptName = scriptName;
  return true;
}

}  // namespace kestrun
