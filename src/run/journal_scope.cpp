// The objects a journal may touch, read from the script's items as the run reads them.
#include "run/journal_scope.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "actions/restart.h"
#include "engine/dispatcher.h"
#include "platform/key_path.h"
#include "platform/paths.h"
#include "util/name_rules.h"
#include "util/text_utils.h"
#include "script/constants.h"
#include "script/options.h"
#include "platform/files.h"

namespace kestrun {
namespace {

// Deep enough for any include chain a run accepts; a cycle stops here too.
constexpr int kMaxIncludeDepth = 32;

// The root of a path with "/" separators: "X:", "//server/share" or "/"; empty for a relative
// path.
size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.compare(0, 2, "//") == 0) {
    const size_t server = path.find('/', 2);
    if (server == std::string::npos) return path.size();
    const size_t share = path.find('/', server + 1);
    return share == std::string::npos ? path.size() : share;
  }
  return path.empty() || path[0] != '/' ? 0 : 1;
}

// A path as Windows resolves it before it reaches a file: letter case ignored, either separator,
// "." and ".." folded away (".." never above the root), no trailing separator. None when a part
// of it is no name Windows takes as written ("x.", "a:b", "CON", "..."): the system would touch
// another object than the one compared.
std::optional<std::string> FoldPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t root = RootLength(path);
  std::vector<std::string> parts;
  for (size_t at = root; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!ForeignNameReason(part).empty()) return std::nullopt;
    parts.push_back(part);
  }
  // Built a character at a time: an assignment of "/" trips a false restrict warning of mingw
  // g++ 12 at -O3.
  std::string folded = path.substr(0, root == 1 ? 0 : root);
  for (const std::string& part : parts) {
    folded.push_back('/');
    folded.append(part);
  }
  if (folded.empty() && root != 0) folded.push_back('/');
  return UpperAscii(folded);
}

std::string ParentOf(const std::string& folded) {
  const size_t slash = folded.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : folded.substr(0, slash);
}

// Registry keys are compared by their names alone: ".." is a key name like any other there.
std::string KeyName(platform::RegRoot root, std::string subkey) {
  std::replace(subkey.begin(), subkey.end(), '\\', '/');
  while (subkey.size() > 1 && subkey.back() == '/') subkey.pop_back();
  return std::to_string(static_cast<int>(root)) + ":" + UpperAscii(subkey);
}

struct Scope {
  std::string programFolder;                                  // folded, with its "/"
  std::set<std::string> files;                                // folded full paths
  std::vector<std::pair<std::string, std::string>> patterns;  // folded folder, wildcard name
  std::set<std::string> folders;
  std::set<std::string> folderParents;
  std::set<std::string> edited;  // ini and text files
  std::set<std::string> keys;
  std::set<std::string> keyParents;

  bool NamesFile(const std::string& folded) const {
    if (files.count(folded) != 0) return true;
    const std::string folder = ParentOf(folded);
    const std::string name = folded.substr(folder.size() + (folder.empty() ? 0 : 1));
    for (const auto& [patternFolder, expression] : patterns) {
      if (patternFolder == folder && platform::MatchesPattern(expression, name)) return true;
    }
    return false;
  }

  // A file item's file or the copy staged beside it for the restart.
  bool NamesFileOrStaged(const std::string& folded) const {
    if (NamesFile(folded)) return true;
    const std::string folder = ParentOf(folded);
    const std::string name = folded.substr(folder.size() + (folder.empty() ? 0 : 1));
    return name.size() > 1 && name[0] == '_' &&
           NamesFile(folder.empty() ? name.substr(1) : folder + "/" + name.substr(1));
  }

  // Below the program folder, not the folder itself: whoever can write the journal there can
  // change these files anyway, so a roll-back of them gives nobody more than they have.
  bool InProgramFolder(const std::string& folded) const {
    return !programFolder.empty() && folded.size() > programFolder.size() &&
           folded.compare(0, programFolder.size(), programFolder) == 0;
  }

  bool Permits(const JournalRecord& record) const {
    switch (record.kind) {
      case RecordKind::AddedKey:
        return keys.count(KeyName(record.root, record.path)) != 0 ||
               keyParents.count(KeyName(record.root, record.path)) != 0;
      case RecordKind::RemovedKey:
      case RecordKind::Value: return keys.count(KeyName(record.root, record.path)) != 0;
      default: break;
    }
    const std::optional<std::string> path = FoldPath(record.path);
    std::optional<std::string> other;
    if (!record.other.empty()) other = FoldPath(record.other);
    if (!path || (!record.other.empty() && !other)) return false;
    if (InProgramFolder(*path) && (!other || InProgramFolder(*other))) return true;
    switch (record.kind) {
      case RecordKind::Attributes:
      case RecordKind::Copy:
      case RecordKind::Delete: return NamesFileOrStaged(*path);
      case RecordKind::SavedFile: return edited.count(*path) != 0;
      case RecordKind::MadeFolder:
        return folders.count(*path) != 0 || folderParents.count(*path) != 0;
      case RecordKind::RemovedFolder: return folders.count(*path) != 0;
      case RecordKind::Restart:
      case RecordKind::Unqueued: return NamesFileOrStaged(*path) && (!other || NamesFile(*other));
      default: return false;
    }
  }
};

void AddFile(Scope& scope, const std::string& path) {
  const std::string name = platform::FileNamePart(path);
  if (name.find_first_of("*?") == std::string::npos) {
    if (const auto folded = FoldPath(path)) scope.files.insert(*folded);
    return;
  }
  if (const auto folder = FoldPath(platform::FolderPart(path)))
    scope.patterns.emplace_back(*folder, name);
}

void AddEdited(Scope& scope, const std::string& path) {
  if (const auto folded = FoldPath(path)) scope.edited.insert(*folded);
}

void AddFolder(Scope& scope, const std::string& path) {
  const std::optional<std::string> found = FoldPath(path);
  if (!found) return;
  const std::string& folded = *found;
  scope.folders.insert(folded);
  for (std::string parent = ParentOf(folded); !parent.empty(); parent = ParentOf(parent)) {
    scope.folderParents.insert(parent);
  }
}

void AddKey(Scope& scope, const std::string& path) {
  const platform::KeyPath parsed = platform::ParseKeyPath(path);
  if (path.empty() || parsed.Subkey.empty()) return;
  scope.keys.insert(KeyName(parsed.Root, parsed.Subkey));
  for (size_t end = parsed.Subkey.find('\\'); end != std::string::npos;
       end = parsed.Subkey.find('\\', end + 1)) {
    scope.keyParents.insert(KeyName(parsed.Root, parsed.Subkey.substr(0, end)));
  }
}

// What the items of each kind name, for the journal's check.
enum class Named { Nothing, Folder, File, EditedFile, Key };

constexpr auto kNamedByKind = BindToKinds<Named>({
    {ItemKind::BdeAlias, Named::Nothing},
    {ItemKind::Dir, Named::Folder},
    {ItemKind::File, Named::File},
    {ItemKind::Ini, Named::EditedFile},
    {ItemKind::Reg, Named::Key},
    {ItemKind::Text, Named::EditedFile},
});

void Collect(Scope& scope, Named named, RunContext& run, const ItemRef& item) {
  switch (named) {
    case Named::Nothing: return;
    case Named::Folder:
      AddFolder(scope, InProgramFolder(run, ExpandConstants(run, item.Value, true)));
      return;
    case Named::File:
      AddFile(scope, InProgramFolder(run, ExpandConstants(run, item.Value, true)));
      return;
    case Named::EditedFile:
      AddEdited(scope, InProgramFolder(run, ExpandConstants(run, item.Value, true)));
      return;
    case Named::Key: AddKey(scope, ExpandConstants(run, item.Value, false)); return;
  }
}

// The items of the script at `scriptPath`, then those of its includes, depth first.
void CollectScript(RunContext& ctx, Scope& scope, const std::string& scriptPath, int depth) {
  if (depth > kMaxIncludeDepth) return;
  ItemProcedures collectors;
  for (size_t kind = 0; kind < kItemKindCount; ++kind) {
    collectors[kind] = [&scope, named = kNamedByKind[kind]](RunContext& run, const ItemRef& item) {
      Collect(scope, named, run, item);
    };
  }
  for (int n = 1;; ++n) {
    const std::string value = ReadOption(scriptPath, "Include" + std::to_string(n));
    if (value.empty()) break;
    const std::string name = platform::FileNamePart(ExpandConstants(ctx, value, false));
    const std::string path = ctx.ProgramFolder + name;
    AddFile(scope, path);
    LoadConstants(ctx, path);
    CollectScript(ctx, scope, path, depth + 1);
  }
  RunActionSections(ctx, scriptPath, collectors);
}

}  // namespace

RecordPermitted JournalScope(RunContext& ctx, const std::string& scriptPath) {
  auto scope = std::make_shared<Scope>();
  // A program folder at the root of a drive or share would make the whole drive its own.
  const std::optional<std::string> program = FoldPath(ctx.ProgramFolder);
  if (program && program->size() > RootLength(*program)) scope->programFolder = *program + "/";
  // The walk reads the script as a run does, but must leave the run record as it found it.
  const std::vector<TConst> constants = ctx.ConstTable;
  const bool success = ctx.Success;
  const int32_t pause = ctx.Pause;
  ctx.Pause = 0;
  LoadConstants(ctx, scriptPath);
  CollectScript(ctx, *scope, scriptPath, 0);
  // The 9x family queues replacements at the restart in wininit.ini.
  if (!scope->files.empty() || !scope->patterns.empty()) AddEdited(*scope, WininitPath(ctx));
  ctx.ConstTable = constants;
  ctx.Success = success;
  ctx.Pause = pause;
  ctx.PendingSectionHeader.clear();
  ctx.PendingKindHeader.clear();
  return [scope](const JournalRecord& record) { return scope->Permits(record); };
}

}  // namespace kestrun
