// What one item does to another: an object put in place and deleted again on every run, and
// whether a File item brings a given file into the program folder.
#include "script/checker.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "script/constants.h"
#include "util/text_utils.h"

namespace kestrun::checking {

// An object that one section puts in place and a [Delete] section takes away is made and
// removed again on every run. Items of kinds with entries count as deleting the object only
// without entries: with them they delete those entries.
void Checker::CheckInsertedAndDeleted() {
  struct Made {
    const ScriptFile* file;
    const IniKey* key;
  };
  std::map<std::pair<const KindSpec*, std::string>, Made> made;
  std::vector<std::tuple<const ScriptFile*, const IniSection*, const IniKey*, const KindSpec*>>
      deleted;
  for (const ScriptFile& file : files_) {
    for (const IniSection& section : file.Scan.Sections) {
      const SectionSpec* spec = ActionSection(section.Name);
      if (section.Shadowed || spec == nullptr) continue;
      for (const IniKey& key : section.Keys) {
        ParsedKey parsed;
        if (!ParseItemKey(key.Name, parsed) || !parsed.Field.empty() || key.Value.empty()) continue;
        if (spec->Mode == ActionMode::Delete) {
          deleted.emplace_back(&file, &section, &key, parsed.Kind);
        } else {
          made.try_emplace({parsed.Kind, ObjectName(key.Value)}, Made{&file, &key});
        }
      }
    }
  }
  for (const auto& [file, section, key, kind] : deleted) {
    const auto found = made.find({kind, ObjectName(key->Value)});
    if (found == made.end()) continue;
    if (kind->EntryInfix != nullptr &&
        FindKey(*section, key->Name + kind->EntryInfix + "1" + kind->EntryFields[0]) != nullptr) {
      continue;
    }
    Add(*file, key->Line, false,
        key->Name + " deletes " + key->Value + ", which " + found->second.key->Name + " (" +
            found->second.file->Name + " line " + std::to_string(found->second.key->Line) +
            ") puts in place: it is made and deleted again on every run");
  }
}

// An item's object as the run names it, for comparing two items.
std::string Checker::ObjectName(const std::string& value) {
  return UpperAscii(ExpandConstants(ctx_, value, true));
}

// Whether a File item of an [Insert] or [Update] section of any script copies `name` into the
// program folder.
bool Checker::BroughtByFileItem(const std::string& name) {
  const std::string wanted = platform::FileNamePart(name);
  for (const ScriptFile& file : files_) {
    for (const IniSection& section : file.Scan.Sections) {
      const SectionSpec* spec = ActionSection(section.Name);
      if (section.Shadowed || spec == nullptr || spec->Mode == ActionMode::Delete) continue;
      for (const IniKey& key : section.Keys) {
        ParsedKey parsed;
        if (!ParseItemKey(key.Name, parsed) || std::string(parsed.Kind->Stem) != "File" ||
            !parsed.Field.empty() || key.Value.empty()) {
          continue;
        }
        const std::string target = ExpandConstants(ctx_, key.Value, true);
        if (EqualsNoCase(platform::FolderPart(target),
                         platform::FolderPart(ctx_.ProgramFolder + name)) &&
            platform::MatchesPattern(platform::FileNamePart(target), wanted)) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace kestrun::checking
