// The check of an update script: reading the script, its settings file and its includes, and
// handing each section to the part of the check that knows it. Line numbers come from the
// script's own text (ini_scan); the vocabulary comes from the tables the run itself works with.
#include "script/script_check.h"

#include <algorithm>

#include "engine/records.h"
#include "platform/profile.h"
#include "platform/http.h"
#include "platform/registry.h"
#include "platform/key_path.h"
#include "script/checker.h"
#include "script/constants.h"
#include "script/include_walk.h"
#include "script/ini_scan.h"
#include "script/options.h"
#include "util/text_utils.h"

namespace kestrun {
namespace checking {

// The file's text as the run reads it; false when there is no file.
bool ReadBytes(const std::string& path, std::string& bytes) {
  // Reads through the same routine the run uses, so the bytes scanned are the bytes the run sees.
  return platform::ReadProfileText(path, bytes);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number without leading zeros at `at`; 0 when there is none.
int NumberAt(const std::string& text, size_t& at) {
  // A first digit of 0 gives 0, so Dir01 has no item number. At most nine digits are taken: the
  // loop stops once the number reaches 100000000, and a digit after that gives 0, so 123456789 is
  // read but 1234567890 is not. at moves past the digits it read even when 0 comes back.
  if (at >= text.size() || !IsDigit(text[at]) || text[at] == '0') return 0;
  long number = 0;
  while (at < text.size() && IsDigit(text[at]) && number < 100000000) {
    number = number * 10 + (text[at++] - '0');
  }
  if (at < text.size() && IsDigit(text[at])) return 0;
  return static_cast<int>(number);
}

bool StartsWithNoCase(const std::string& text, size_t at, const std::string& word) {
  // The size test keeps substr within the text.
  return text.size() >= at + word.size() && EqualsNoCase(text.substr(at, word.size()), word);
}

const IniKey* OptionKey(const ScriptFile& file, const std::string& key) {
  // Finds the first [Options] section and its first key of that name, which are the ones the
  // profile functions read.
  const IniSection* options = FindSection(file.Scan, "Options");
  return options == nullptr ? nullptr : FindKey(*options, key);
}

std::string OptionValue(const ScriptFile& file, const std::string& key) {
  const IniKey* found = OptionKey(file, key);
  return found == nullptr ? std::string() : found->Value;
}

bool IsConstant(const RunContext& ctx, const std::string& name) {
  return FindConstant(ctx, name) != nullptr;
}

// The names of the %name% references of a text.
std::vector<std::string> References(const std::string& text) {
  std::vector<std::string> names;
  size_t at = 0;
  // An opening % whose name is rejected is skipped, and its closing % becomes the next opening: in
  // "50% of %x%" the text " of " is rejected for its blanks, and the second % then opens the name
  // x.
  while ((at = text.find('%', at)) != std::string::npos) {
    const size_t end = text.find('%', at + 1);
    if (end == std::string::npos) break;
    const std::string name = text.substr(at + 1, end - at - 1);
    if (name.empty() || name.find_first_of(" \t\\/:;=\"'<>") != std::string::npos) {
      at = end;
      continue;
    }
    names.push_back(name);
    at = end + 1;
  }
  return names;
}

bool ParseItemKey(const std::string& key, ParsedKey& parsed) {
  // Only the first kind whose Stem is a prefix, ignoring case, is tried; a key that starts with
  // that stem but fails to parse is not tried against the later kinds.
  for (const KindSpec& kind : kItemKinds) {
    if (!StartsWithNoCase(key, 0, kind.Stem)) continue;
    size_t at = std::string(kind.Stem).size();
    parsed = ParsedKey{&kind, NumberAt(key, at), 0, {}};
    // A missing item number, or one with a leading zero, makes the key unknown.
    if (parsed.Item == 0) return false;
    const std::string rest = key.substr(at);
    if (rest.empty()) return true;
    if (kind.ItemField != nullptr && EqualsNoCase(rest, kind.ItemField)) {
      parsed.Field = kind.ItemField;
      return true;
    }
    // Otherwise the key must go on with EntryInfix, an entry number and one of the kind's
    // EntryFields, with nothing after the field.
    if (kind.EntryInfix == nullptr || !StartsWithNoCase(rest, 0, kind.EntryInfix)) return false;
    size_t entryAt = std::string(kind.EntryInfix).size();
    parsed.Entry = NumberAt(rest, entryAt);
    if (parsed.Entry == 0) return false;
    for (const char* field : kind.EntryFields) {
      if (field != nullptr && EqualsNoCase(rest.substr(entryAt), field)) {
        parsed.Field = field;
        return true;
      }
    }
    return false;
  }
  return false;
}

std::string RootList() {
  std::string list;
  // Joined with ", " in the order of kRegistryRoots, which is how the registry-root messages print
  // them.
  for (const platform::RegistryRootName& root : platform::kRegistryRoots)
    list += std::string(list.empty() ? "" : ", ") + root.Brief;
  return list;
}

void Checker::Check(const std::string& scriptName) {
  RunContext& ctx = ctx_;
  ScriptFile main{scriptName, InProgramFolder(ctx, scriptName), {}, true};
  std::string bytes;
  if (!ReadBytes(main.Path, bytes)) {
    Add(main, 0, true, "the script cannot be read");
    return;
  }
  main.Scan = ScanIni(bytes);
  files_.push_back(main);
  // The order matters: the script's constants come first, then the settings file's, and the source
  // folder is found before the includes are loaded, because Open reads each include from the
  // source folder when it is reachable.
  LoadConstants(ctx_, main.Path);
  const std::string settings = OptionValue(main, kSettingsOption);
  if (!settings.empty()) LoadSettings(settings);
  FindSourceFolder(main);
  CheckRelease(main);
  LoadIncludes();
  // files_ holds the main script and the included scripts; the settings file is checked only
  // inside LoadSettings.
  for (const ScriptFile& file : files_) CheckFile(file);
  CheckConstantCycles();
  CheckInsertedAndDeleted();
  CheckOwnFiles(files_[0]);
  // By file, in the order the run reads them, and by line.
  auto order = [this](const Finding& f) {
    size_t index = 0;
    while (index < files_.size() && files_[index].Name != f.File) ++index;
    return std::make_pair(index, f.Line);
  };
  std::stable_sort(findings.begin(), findings.end(),
                   [&](const Finding& a, const Finding& b) { return order(a) < order(b); });
}

void Checker::Add(const ScriptFile& file, int line, bool error, const std::string& text) {
  findings.push_back({file.Name, line, error, text});
}

void Checker::LoadSettings(const std::string& name) {
  ScriptFile settings{name, ctx_.ProgramFolder + name, {}, false};
  std::string bytes;
  if (!ReadBytes(settings.Path, bytes)) return;  // fetched by the run when the source has it
  settings.Scan = ScanIni(bytes);
  // This is reported here because the settings file is never passed to CheckFile.
  if (settings.Scan.Utf8Bom) {
    Add(settings, 1, true,
        "the file starts with a UTF-8 byte-order mark: its first section is not seen");
  }
  LoadConstants(ctx_, settings.Path);
  RecordConstants(settings);
  CheckConstantTexts(settings);
}

// The check's steps at each included script: it is read at the source folder when that is
// reachable, else in the program folder, and scanned; what is missing becomes a finding.
class Checker::CheckIncludes : public IncludeWalk {
 public:
  explicit CheckIncludes(Checker& checker) : checker_(checker) {}

  // Values come from the scan, not from a profile read, so the walk sees the same keys and lines
  // that the findings point at.
  std::string IncludeValue(const std::string& scriptPath, int n) override {
    const IniKey* key = Key(scriptPath, n);
    return key == nullptr ? std::string() : key->Value;
  }

  void Reached(const std::string&, int, const std::string&) override {}

  void Cycle(const std::string& scriptPath, int n, const std::string&,
             const std::string& cycle) override {
    // The finding goes on the IncludeN line of the script that includes the cycle's last step.
    checker_.Add(Parent(scriptPath), Key(scriptPath, n)->Line, true, "include cycle: " + cycle);
  }

  // When the source folder is reachable, only its copy counts, and a missing one is an error;
  // otherwise the program folder's copy is read, and a missing one returns an empty path without a
  // finding.
  std::string Open(const std::string& scriptPath, int n, const std::string& name) override {
    ScriptFile file{name, {}, {}, false};
    std::string bytes;
    // An included script on a web server is read from a local copy.
    const std::string shared =
        checker_.sourceReachable_ ? platform::ReadablePath(checker_.source_ + name) : "";
    if (!shared.empty() && ReadBytes(shared, bytes)) {
      file.Path = shared;
    } else if (checker_.sourceReachable_) {
      checker_.Add(Parent(scriptPath), Key(scriptPath, n)->Line, true,
                   "the included script " + name + " is not in the source folder");
      return std::string();
    } else if (ReadBytes(checker_.ctx_.ProgramFolder + name, bytes)) {
      file.Path = checker_.ctx_.ProgramFolder + name;
    } else {
      return std::string();
    }
    file.Scan = ScanIni(bytes);
    // This push may reallocate files_, so references into it taken before the call must not be
    // kept across it.
    checker_.files_.push_back(file);
    return file.Path;
  }

  void Walked(const std::string&) override {}

  bool Stopped() const override { return false; }

 private:
  const ScriptFile& Parent(const std::string& scriptPath) const {
    for (const ScriptFile& file : checker_.files_) {
      if (file.Path == scriptPath) return file;
    }
    // A path that is not among the loaded scripts falls back to the main script.
    return checker_.files_.front();
  }

  const IniKey* Key(const std::string& scriptPath, int n) const {
    // Builds the key name from the number, so 3 looks up Include3.
    return OptionKey(Parent(scriptPath), kIncludeOption + std::to_string(n));
  }

  Checker& checker_;
};

void Checker::LoadIncludes() {
  CheckIncludes walk(*this);
  // A copy: each included script the walk opens is added to files_, which may move them all.
  const std::string mainPath = files_.front().Path;
  WalkIncludes(ctx_, mainPath, walk);
}

void Checker::CheckFile(const ScriptFile& file) {
  if (file.Scan.Utf8Bom) {
    Add(file, 1, true,
        "the file starts with a UTF-8 byte-order mark: " +
            (file.Scan.LostSection.empty()
                 ? std::string("its first line is not read as written")
                 : "its first section [" + file.Scan.LostSection + "] is not seen"));
  } else {
    // These are reported only without a marker: a marker hides the first header, the keys after it
    // land in KeysOutside, and reporting them would repeat the marker's finding.
    for (int line : file.Scan.KeysOutside)
      Add(file, line, false, "a key before the first section is never read");
  }
  RecordConstants(file);
  for (const IniSection& section : file.Scan.Sections) {
    // A shadowed section gets no key check, since the run never reads it; it gets only the
    // warning.
    if (!section.Shadowed) CheckKeysAsRead(file, section);
    if (section.Shadowed) {
      Add(file, section.Line, false,
          "section [" + section.Name + "] appears again: only its first appearance is read");
      continue;
    }
    // Section names match ignoring case; a name that is neither Options, Constants nor an action
    // section is an error.
    if (EqualsNoCase(section.Name, "Options")) {
      CheckOptions(file, section);
    } else if (EqualsNoCase(section.Name, "Constants")) {
      CheckConstantTexts(file);
    } else if (const SectionSpec* spec = ActionSection(section.Name)) {
      CheckActionSection(file, section, *spec);
    } else {
      Add(file, section.Line, true, "unknown section [" + section.Name + "]");
    }
  }
}

}  // namespace checking

std::vector<Finding> CheckScript(RunContext& ctx, const std::string& scriptName,
                                 ReleaseCheck release) {
  checking::Checker checker(ctx, release);
  checker.Check(scriptName);
  return checker.findings;
}

std::string FindingLine(const Finding& finding) {
  // A line of 0 drops the parentheses, giving update.ini: warning: text.
  return finding.File +
         (finding.Line > 0 ? "(" + std::to_string(finding.Line) + ")" : std::string()) +
         (finding.Error ? ": error: " : ": warning: ") + finding.Text;
}

}  // namespace kestrun
