// The check of an update script, shared by its parts: the checker's state (the scripts read,
// the source folder, its release) and its steps, each part in a file of its own: the source
// folder (check_source.cpp), the keys of each section (check_keys.cpp), the constants
// (check_constants.cpp) and what one item does to another (check_items.cpp).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/run_context.h"
#include "engine/records.h"
#include "platform/files.h"
#include "release/manifest.h"
#include "release/trust.h"
#include "script/ini_scan.h"
#include "script/script_check.h"
#include "util/text_utils.h"

namespace kestrun::checking {

/// One script as the check read it.
struct ScriptFile {
  std::string Name;  // as shown in findings
  std::string Path;
  IniScan Scan;
  bool Main = false;
};

/// An item key parsed against the kinds table: {Stem}{N}, {Stem}{N}{ItemField} or
/// {Stem}{N}{EntryInfix}{M}{EntryField}.
struct ParsedKey {
  const KindSpec* Kind = nullptr;
  int Item = 0;
  int Entry = 0;
  std::string Field;  // empty for the item key itself
};

/// The file's text as the run reads it; false when there is no file.
bool ReadBytes(const std::string& path, std::string& bytes);
bool IsDigit(char c);
/// Reads a decimal number without leading zeros at `at`; 0 when there is none.
int NumberAt(const std::string& text, size_t& at);
bool StartsWithNoCase(const std::string& text, size_t at, const std::string& word);
/// The key of [Options] in `file`; nullptr when it has none.
const IniKey* OptionKey(const ScriptFile& file, const std::string& key);
/// The value of that key; empty when it has none.
std::string OptionValue(const ScriptFile& file, const std::string& key);
bool IsConstant(const RunContext& ctx, const std::string& name);
/// The names of the %name% references of a text.
std::vector<std::string> References(const std::string& text);
/// Parses an item key against the kinds table; false when it is none of the keys an item has.
bool ParseItemKey(const std::string& key, ParsedKey& parsed);
/// The registry roots a script may name, as a list for a message.
std::string RootList();

/// The check of one update script with its settings file and includes.
class Checker {
 public:
  Checker(RunContext& ctx, ReleaseCheck release) : ctx_(ctx), releaseCheck_(release) {}

  std::vector<Finding> findings;

  /// Runs every step; the findings come by file, in the order the run reads the files, and by
  /// line.
  void Check(const std::string& scriptName);

 private:
  RunContext& ctx_;
  ReleaseCheck releaseCheck_;
  std::vector<ScriptFile> files_;  // the update script first, then the includes depth first
  std::map<std::string, std::pair<std::string, int>> definedAt_;  // upper name -> file, line
  std::string source_;
  bool sourceReachable_ = false;
  bool remote_ = false;              // the source folder is on a web server
  std::optional<Manifest> release_;  // the source folder's published release, when it has one

  // The check's steps at each included script (script_check.cpp).
  class CheckIncludes;
  friend class CheckIncludes;

  // Reading the scripts (script_check.cpp).
  /// Records a finding at `line` of `file` (0: the whole file).
  void Add(const ScriptFile& file, int line, bool error, const std::string& text);
  /// Reads the settings file's constants and checks their texts; a missing file is no finding.
  void LoadSettings(const std::string& name);
  /// Reads the included scripts, depth first, into files_.
  void LoadIncludes();
  /// Checks every section of one script.
  void CheckFile(const ScriptFile& file);

  // The source folder and its published release (check_source.cpp).
  void FindSourceFolder(const ScriptFile& main);
  /// A source folder on a web server is what its manifest names: false when the server cannot
  /// be reached; a server without a manifest, or one that cannot be read, is an error.
  bool FetchRemoteRelease(const ScriptFile& main);
  /// A source folder with a manifest is a published release: runs see only the files it names,
  /// and refuse the whole release when one of them is missing or differs from its record.
  void CheckRelease(const ScriptFile& main);
  static int SourcePathLine(const ScriptFile& main);
  static std::vector<std::string> PublisherKeys(const ScriptFile& main);
  ReleaseVerdict JudgeAsTheRunDoes(const ScriptFile& main, bool hasManifest,
                                   const std::string* manifest,
                                   const platform::FolderListing& listing);
  static bool PlainFile(const platform::FoundFile& found);
  /// With a published release: whether it names a file matching `name` (wildcards allowed). The
  /// file being in the folder is asked separately, so that each absence has its own message.
  bool ReleaseHas(const std::string& name) const;
  std::string NotInRelease() const;
  /// True when the source folder holds a normal file matching the name (wildcards allowed), as
  /// the File action's search finds it.
  bool SourceHas(const std::string& name) const;
  void CheckRun(const ScriptFile& file, const IniKey& key);
  /// The self-check replaces the installed script only when the shared one differs in size or
  /// in time by a minute or more: a script edited on the share within a minute of the installed
  /// one, to the same size, is not taken.
  void CheckSharedScript(const ScriptFile& main);
  void CheckOwnFiles(const ScriptFile& main);

  // The sections and keys of each script (check_keys.cpp).
  /// What the profile functions make of a section's keys: of two keys of one name only the first
  /// is read, and a value is read up to 259 characters.
  void CheckKeysAsRead(const ScriptFile& file, const IniSection& section);
  /// A computer section runs where the computer name is NAME; a computer name has 1 to 15
  /// characters and none of those Windows refuses in it.
  bool ComputerSectionCanRun(const ScriptFile& file, const IniSection& section);
  static const SectionSpec* ActionSection(const std::string& name);
  void CheckOptions(const ScriptFile& file, const IniSection& section);
  void CheckKeyPath(const ScriptFile& file, const IniKey& key, const std::string& raw);
  void CheckEscapes(const ScriptFile& file, const IniKey& key);
  void CheckFlags(const ScriptFile& file, const IniKey& key);
  /// The letters of an order key as the run reads them (upper case), or the default when the key
  /// is missing or empty.
  static std::string OrderLetters(const IniSection* section, const char* key, const char* fallback);
  /// A section that the script's SectionOrder leaves out never runs: one warning says so, and
  /// nothing in it is checked further.
  bool SectionRuns(const ScriptFile& file, const IniSection& section, const SectionSpec& spec);
  /// An item whose kind the section's ItemOrder leaves out never runs: one warning on its key.
  bool KindRuns(const ScriptFile& file, const IniSection& section, const std::string& itemOrder,
                const IniKey& key, const ParsedKey& parsed);
  void CheckActionSection(const ScriptFile& file, const IniSection& section,
                          const SectionSpec& spec);
  /// A Text entry adds its Full line when no line begins with its prefix: without one it adds
  /// nothing.
  void CheckTextEntry(const ScriptFile& file, const IniSection& section, const IniKey& prefix);
  /// A value of type I is read as a number; any other text writes 0.
  void CheckNumber(const ScriptFile& file, const IniSection& section, const IniKey& type);
  void CheckType(const ScriptFile& file, const IniKey& key);
  void CheckItemValue(const ScriptFile& file, const IniKey& key, const KindSpec& kind,
                      const SectionSpec& spec);

  template <typename Known>
  void CheckOrder(const ScriptFile& file, const IniKey& key, const std::string& letters,
                  Known known) {
    for (char c : UpperAscii(key.Value)) {
      if (!known(c)) {
        Add(file, key.Line, true,
            std::string("unknown letter ") + c + " in " + key.Name + " (" + letters + ")");
      }
    }
  }

  // Items, values and includes are read from 1 upwards and end at the first missing number.
  template <typename KeyName>
  void ReportGap(const ScriptFile& file, const IniSection& section, const std::set<int>& present,
                 KeyName keyName, const std::string& why) {
    int expected = 1;
    for (int n : present) {
      if (n != expected) {
        const IniKey* key = FindKey(section, keyName(n));
        Add(file, key == nullptr ? section.Line : key->Line, true,
            keyName(n) + " never runs: " + keyName(expected) + " is missing (" + why + ")");
        return;
      }
      ++expected;
    }
  }

  // The constants (check_constants.cpp).
  void RecordConstants(const ScriptFile& file);
  void CheckReferences(const ScriptFile& file, const IniKey& key, const std::string& text);
  void CheckConstantTexts(const ScriptFile& file);
  void CheckConstantCycles();
  /// Depth-first search from the last name of `path` back to its first one.
  bool FindCycle(const std::string& start, std::vector<std::string>& path);
  const std::string& ConstantValue(const std::string& name);

  // What one item does to another (check_items.cpp).
  /// An object that one section puts in place and a [Delete] section takes away is made and
  /// removed again on every run. Items of kinds with entries count as deleting the object only
  /// without entries: with them they delete those entries.
  void CheckInsertedAndDeleted();
  /// An item's object as the run names it, for comparing two items.
  std::string ObjectName(const std::string& value);
  /// Whether a File item of an [Insert] or [Update] section of any script copies `name` into the
  /// program folder.
  bool BroughtByFileItem(const std::string& name);
};

}  // namespace kestrun::checking
