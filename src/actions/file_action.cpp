// The File action: the copy branch (Insert, Update) over a directory search of the flat source
// folder, the delete branch over a search of the target folder, and the File item procedure.
#include "actions/file_action.h"
#include "util/errors.h"
#include "machine/machine.h"

#include "actions/file_compare.h"
#include "actions/release_compare.h"
#include "release/published.h"
#include "actions/restart.h"
#include "platform/paths.h"
#include "base/run_context.h"
#include "console/report.h"
#include "console/screen.h"
#include "platform/files.h"
#include "platform/system.h"
#include "script/constants.h"
#include "util/name_rules.h"
#include "source/source.h"

namespace kestrun {
namespace {

// Entries the copy branch never takes from the source folder; the delete branch skips folders
// only.
constexpr uint32_t kCopySkipped =
    platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
constexpr uint32_t kDeleteSkipped = platform::kAttrDirectory;

// Whether a name a folder listing gave can be joined to its folder. On Linux a file may be
// called "..\..\keep.dat", which the Windows path rules of this build read as a path out of the
// folder: joined, it would make the item copy or delete a file that it never named.
bool IsListedName(const std::string& name) {
  return name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
}

// Takes a listed entry that is not skipped for its attributes: false, with a warning line that
// names it, when its name is no file name.
bool TakesListedName(RunContext& ctx, const std::string& folder, const std::string& name) {
  if (IsListedName(name)) return true;
  ReportWarning(ctx, Format(kNotANameMessage, folder) + " \"" + name + "\"" + kNotANameEnd);
  return false;
}

// Takes a source file to install, as TakesListedName does; also false, with a warning line, for
// the name of one of the program's own state files (a journal taken from the share would be
// undone by the next run) and for a name that Windows reads as another object than a file of
// that name ("CON", "x.", "a.dat:ads"), on both builds alike.
bool TakesSourceName(RunContext& ctx, const std::string& folder, const std::string& name) {
  if (!TakesListedName(ctx, folder, name)) return false;
  const std::string quoted = Format(kNotANameMessage, folder) + " \"" + name + "\"";
  if (IsOwnStateName(name)) {
    ReportWarning(ctx, quoted + kOwnStateEnd);
    return false;
  }
  const std::string reason = ForeignNameReason(name);
  if (reason.empty()) return true;
  ReportWarning(ctx, quoted + kForeignNameMiddle + reason + kForeignNameEnd);
  return false;
}

// Moves the search to its next entry without the skipped attributes and with a name that
// TakesSourceName takes (the current one counts); returns the search's status. With a published
// release, a file it does not name is not there.
int32_t SkipTo(RunContext& ctx, platform::DirSearch& search, uint32_t skipped,
               const std::string& folder, const Manifest* release = nullptr) {
  while (search.Status() == 0 &&
         ((search.Current().attributes & skipped) != 0 ||
          (release != nullptr && release->Find(search.Current().name) == nullptr) ||
          !TakesSourceName(ctx, folder, search.Current().name))) {
    search.Next();
  }
  return static_cast<int32_t>(search.Status());
}

int32_t Advance(RunContext& ctx, platform::DirSearch& search, uint32_t skipped,
                const std::string& folder, const Manifest* release = nullptr) {
  search.Next();
  return SkipTo(ctx, search, skipped, folder, release);
}

// What became of one file that needed work.
struct FileOutcome {
  bool result = false;
  bool restartScheduled = false;
  bool abort = false;
  uint32_t error = 0;  // the error of the call that failed
};

FileOutcome CopyOne(RunContext& ctx, const std::string& source, const std::string& target,
                    bool targetExists, const std::string& flags, ActionMode mode) {
  FileOutcome out;
  if (ctx.OwnFiles.Update != nullptr &&
      ctx.OwnFiles.Update(ctx, target, source, out.result, out.abort, out.error)) {
    return out;
  }
  if (mode == ActionMode::Update) {
    // Archive alone clears a read-only, hidden or system attribute, which would make the copy
    // fail with access denied.
    if (targetExists)
      out.error = Installation(ctx).ChangeAttributes(target, platform::kAttrArchive);
    if (out.error == 0) {
      out.error =
          Sources(ctx).CopyInto(Installation(ctx), source, target, PublishedHash(ctx.Release.get(), ctx.SourcePath, source));
    }
    const bool copied = out.error == 0;
    if (copied) out.error = WithdrawRestart(ctx, target);
    out.result = out.error == 0;
    // Bytes other than the published ones are never installed, not at the restart either.
    if (!copied && out.error != util::kErrorReleaseMismatch && HasFlag(flags, kFlagUntilReboot)) {
      const uint32_t error = ScheduleReplaceAtRestart(ctx, source, target);
      out.restartScheduled = error == 0;
      if (error != 0) out.error = error;
    }
    return out;
  }
  // Insert adds missing files only; an installed file stays as it is, even when it differs.
  if (targetExists) {
    out.result = true;
    return out;
  }
  out.error = Sources(ctx).CopyInto(Installation(ctx), source, target, PublishedHash(ctx.Release.get(), ctx.SourcePath, source));
  if (out.error == 0) out.error = WithdrawRestart(ctx, target);
  out.result = out.error == 0;
  return out;
}

void ReportOutcome(RunContext& ctx, const FileOutcome& out, const std::string& path,
                   const std::string& source = std::string()) {
  if (out.result) {
    ReportOk(ctx);
  } else if (out.restartScheduled) {
    ReportFailure(ctx, Format(kRestartMessage, path));
  } else if (out.error == util::kErrorReleaseMismatch) {
    ctx.LastErrorCode = static_cast<int32_t>(out.error);
    ReportFailure(ctx, Format(kReleaseMismatchMessage, source));
  } else {
    ctx.LastErrorCode = static_cast<int32_t>(out.error);
    ReportFailure(ctx, out.error);
  }
}

}  // namespace

bool SourceUnreachable(uint32_t code) {
  switch (code) {
    case util::kErrorFileNotFound:
    case util::kErrorPathNotFound:
    case util::kErrorAccessDenied:
    case util::kErrorDirectory:
    case util::kErrorInvalidName:  // Wine's answer for a folder path that names a file
    case util::kErrorRemoteNotListening:
    case util::kErrorBadNetPath:
    case util::kErrorUnexpectedNetError:
    case util::kErrorNetNameDeleted:
    case util::kErrorBadNetName:
    case util::kErrorNoNetwork:
    case util::kErrorNetworkUnreachable:
    case util::kErrorLogonFailure: return true;
    default: return false;
  }
}

std::string ShownSourceFolder(const std::string& sourcePath) {
  std::string folder = sourcePath;
  if (folder.size() > 1 && platform::EndsWithSeparator(folder) &&
      folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

namespace {

bool CopyBranch(RunContext& ctx, const std::string& name, const std::string& flags,
                ActionMode mode) {
  const std::string folder = platform::FolderPart(name);
  const std::string pattern = platform::FileNamePart(name);
  // The source folder is flat: only the file-name part is looked up in it, in the listing the
  // run read of it (on a share every search would cost round trips to the server).
  platform::DirSearch search(Sources(ctx).Listing(ctx.SourcePath), pattern);
  const Manifest* release = ctx.Release.get();
  ctx.LastErrorCode = SkipTo(ctx, search, kCopySkipped, ctx.SourcePath, release);
  if (ctx.LastErrorCode != 0) {
    ReportItem(ctx, Format(kItemLabel, pattern));
    // A source folder that cannot be read at all is the failure to name, not its file.
    if (SourceUnreachable(Sources(ctx).Listing(ctx.SourcePath).Status())) {
      ReportFailure(ctx, Format(kUnreachableMessage, ShownSourceFolder(ctx.SourcePath)));
    } else {
      ReportFailure(ctx, Format(kNotFoundMessage, ctx.SourcePath + pattern));
    }
    return false;
  }
  // A match reported FAILED fails the item, whatever the later matches bring.
  bool result = false;
  bool failed = false;
  while (ctx.LastErrorCode == 0) {
    const platform::FoundFile& match = search.Current();
    const std::string target = folder + match.name;
    const auto targetEntry = Installation(ctx).FindFile(target);
    const ManifestEntry* published = release != nullptr ? release->Find(match.name) : nullptr;
    bool needed = NeedsUpdate(ctx, match, target, targetEntry, flags);
    if (published != nullptr)
      needed = ReleaseNeedsUpdate(ctx, *published, target, targetEntry, needed);
    if (!needed) {
      if (ctx.OwnFiles.UpToDate == nullptr || !ctx.OwnFiles.UpToDate(ctx, target, result))
        result = true;
    } else {
      ReportItem(ctx, Format(kItemLabel, match.name));
      // The label stands on the screen or in the log while the file is copied.
      FlushGathered();
      const FileOutcome out =
          CopyOne(ctx, ctx.SourcePath + match.name, target, targetEntry.has_value(), flags, mode);
      if (out.abort) return false;
      if (out.result && published != nullptr) RecordInstalled(ctx, *published, target);
      result = out.result;
      if (!out.result) failed = true;
      ReportOutcome(ctx, out, target, ctx.SourcePath + match.name);
    }
    // A failure that left an error code ends the item; a scheduled replacement does not.
    if (ctx.LastErrorCode == 0)
      ctx.LastErrorCode = Advance(ctx, search, kCopySkipped, ctx.SourcePath, release);
  }
  return result && !failed;
}

bool DeleteBranch(RunContext& ctx, const std::string& name, const std::string& flags) {
  const std::string folder = platform::FolderPart(name);
  Machine& machine = Installation(ctx);
  std::vector<platform::FoundFile> matches;
  ctx.LastErrorCode = static_cast<int32_t>(machine.FindFiles(name, matches));
  std::erase_if(matches, [&](const platform::FoundFile& entry) {
    return (entry.attributes & kDeleteSkipped) != 0 || !TakesListedName(ctx, folder, entry.name);
  });
  if (ctx.LastErrorCode == 0 && matches.empty()) {
    ctx.LastErrorCode = static_cast<int32_t>(util::kErrorNoMoreFiles);
  }
  if (ctx.LastErrorCode != 0) return true;
  // Files matched: the item succeeds when every file that was tried is gone.
  bool failed = false;
  for (size_t next = 0; ctx.LastErrorCode == 0;) {
    const std::string matchName = matches[next].name;
    const std::string path = folder + matchName;
    ReportItem(ctx, Format(kItemLabel, matchName));
    FileOutcome out;
    out.error = machine.ChangeAttributes(path, platform::kAttrArchive);
    if (out.error == 0) out.error = machine.RemoveFile(path);
    const bool removed = out.error == 0;
    if (removed) out.error = WithdrawRestart(ctx, path);
    out.result = out.error == 0;
    if (!removed && HasFlag(flags, kFlagUntilReboot)) {
      const uint32_t error = ScheduleDeleteAtRestart(ctx, path);
      out.restartScheduled = error == 0;
      if (error != 0) out.error = error;
    }
    if (!out.result) failed = true;
    ReportOutcome(ctx, out, path);
    if (ctx.LastErrorCode == 0 && ++next == matches.size()) {
      ctx.LastErrorCode = static_cast<int32_t>(util::kErrorNoMoreFiles);
    }
  }
  return !failed;
}

}  // namespace

bool FileAction(RunContext& ctx, const std::string& fileName, const std::string& flags,
                ActionMode mode) {
  if (fileName.empty()) return true;
  std::string written = fileName;
  if (mode != ActionMode::Delete && ctx.OwnFiles.Entry != nullptr) ctx.OwnFiles.Entry(ctx, written);
  const std::string name = ExpandConstants(ctx, written, true);
  return mode == ActionMode::Delete ? DeleteBranch(ctx, name, flags)
                                    : CopyBranch(ctx, name, flags, mode);
}

void FileItem(RunContext& ctx, const ItemRef& item) {
  const std::string flags = ExpandConstants(ctx, ReadItemField(item, "Flags"), false);
  const bool nt = platform::IsNtFamily();
  if ((HasFlag(flags, kFlag9xOnly) && nt) || (HasFlag(flags, kFlagNtOnly) && !nt)) return;
  if (ctx.Success) ctx.Success = FileAction(ctx, item.Value, flags, item.Mode);
}

}  // namespace kestrun
