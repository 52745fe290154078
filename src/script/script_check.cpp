// The check of an update script. Line numbers come from the script's own text (ini_scan); the
// vocabulary comes from the tables the run itself works with.
#include "script/script_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "release/channel.h"
#include "release/manifest.h"
#include "platform/paths.h"
#include "release/install_record.h"
#include "release/release_signature.h"
#include "release/trust.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "engine/records.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/key_path.h"
#include "platform/system.h"
#include "platform/profile.h"
#include "platform/release_io.h"
#include "script/constants.h"
#include "script/include_walk.h"
#include "script/ini_scan.h"
#include "script/options.h"

namespace kestrun {
namespace {

struct ScriptFile {
  std::string Name;  // as shown in findings
  std::string Path;
  IniScan Scan;
  bool Main = false;
};

// The file's text as the run reads it; false when there is no file.
bool ReadBytes(const std::string& path, std::string& bytes) {
  return platform::ReadProfileText(path, bytes);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number without leading zeros at `at`; 0 when there is none.
int NumberAt(const std::string& text, size_t& at) {
  if (at >= text.size() || !IsDigit(text[at]) || text[at] == '0') return 0;
  long number = 0;
  while (at < text.size() && IsDigit(text[at]) && number < 100000000) {
    number = number * 10 + (text[at++] - '0');
  }
  if (at < text.size() && IsDigit(text[at])) return 0;
  return static_cast<int>(number);
}

bool StartsWithNoCase(const std::string& text, size_t at, const std::string& word) {
  return text.size() >= at + word.size() && EqualsNoCase(text.substr(at, word.size()), word);
}

const IniKey* OptionKey(const ScriptFile& file, const std::string& key) {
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

// An item key parsed against the kinds table: {Stem}{N}, {Stem}{N}{ItemField} or
// {Stem}{N}{EntryInfix}{M}{EntryField}.
struct ParsedKey {
  const KindSpec* Kind = nullptr;
  int Item = 0;
  int Entry = 0;
  std::string Field;  // empty for the item key itself
};

bool ParseItemKey(const std::string& key, ParsedKey& parsed) {
  for (const KindSpec& kind : kItemKinds) {
    if (!StartsWithNoCase(key, 0, kind.Stem)) continue;
    size_t at = std::string(kind.Stem).size();
    parsed = ParsedKey{&kind, NumberAt(key, at), 0, {}};
    if (parsed.Item == 0) return false;
    const std::string rest = key.substr(at);
    if (rest.empty()) return true;
    if (kind.ItemField != nullptr && EqualsNoCase(rest, kind.ItemField)) {
      parsed.Field = kind.ItemField;
      return true;
    }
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
  for (const platform::RegistryRootName& root : platform::kRegistryRoots)
    list += std::string(list.empty() ? "" : ", ") + root.Brief;
  return list;
}

class Checker {
 public:
  Checker(RunContext& ctx, ReleaseCheck release) : ctx_(ctx), releaseCheck_(release) {}

  std::vector<Finding> findings;

  void Check(const std::string& scriptName) {
    RunContext& ctx = ctx_;
    ScriptFile main{scriptName, InProgramFolder(ctx, scriptName), {}, true};
    std::string bytes;
    if (!ReadBytes(main.Path, bytes)) {
      Add(main, 0, true, "the script cannot be read");
      return;
    }
    main.Scan = ScanIni(bytes);
    files_.push_back(main);
    LoadConstants(ctx_, main.Path);
    const std::string settings = OptionValue(main, kSettingsOption);
    if (!settings.empty()) LoadSettings(settings);
    FindSourceFolder(main);
    CheckRelease(main);
    LoadIncludes();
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

 private:
  RunContext& ctx_;
  ReleaseCheck releaseCheck_;
  std::vector<ScriptFile> files_;  // the update script first, then the includes depth first
  std::map<std::string, std::pair<std::string, int>> definedAt_;  // upper name -> file, line
  std::string source_;
  bool sourceReachable_ = false;
  bool remote_ = false;              // the source folder is on a web server
  std::optional<Manifest> release_;  // the source folder's published release, when it has one

  void Add(const ScriptFile& file, int line, bool error, const std::string& text) {
    findings.push_back({file.Name, line, error, text});
  }

  void LoadSettings(const std::string& name) {
    ScriptFile settings{name, ctx_.ProgramFolder + name, {}, false};
    std::string bytes;
    if (!ReadBytes(settings.Path, bytes)) return;  // fetched by the run when the source has it
    settings.Scan = ScanIni(bytes);
    if (settings.Scan.Utf8Bom) {
      Add(settings, 1, true,
          "the file starts with a UTF-8 byte-order mark: its first section is not seen");
    }
    LoadConstants(ctx_, settings.Path);
    RecordConstants(settings);
    CheckConstantTexts(settings);
  }

  void FindSourceFolder(const ScriptFile& main) {
    std::string source = OptionValue(main, kSourcePathOption);
    if (source.empty() || releaseCheck_ == ReleaseCheck::InProgramFolder) {
      source = ctx_.ProgramFolder;
    } else if (!platform::EndsWithSeparator(source)) {
      source += platform::kPathSeparator;
    }
    source_ = ExpandConstants(ctx_, source, false);
    uint32_t attributes = 0;
    if (platform::IsUrl(source_)) {
      if (source_.back() != '/') source_.back() = '/';
      sourceReachable_ = FetchRemoteRelease(main);
    } else {
      sourceReachable_ = platform::QueryAttributes(source_, attributes) == 0 &&
                         (attributes & platform::kAttrDirectory) != 0;
    }
    SetConstantValue(ctx_, "srcdir", source_.substr(0, source_.size() - 1));
    if (!sourceReachable_) {
      const IniKey* key = OptionKey(main, kSourcePathOption);
      Add(main, key == nullptr ? 0 : key->Line, false,
          "the source folder " + source_ + " cannot be reached: its files are not checked");
    }
  }

  // A source folder on a web server is what its manifest names: false when the server cannot
  // be reached; a server without a manifest, or one that cannot be read, is an error.
  bool FetchRemoteRelease(const ScriptFile& main) {
    remote_ = true;
    const IniKey* key = OptionKey(main, kSourcePathOption);
    const int line = key == nullptr ? 0 : key->Line;
    std::string text, why;
    platform::HttpValidators validators;
    bool notModified = false;
    const uint32_t code = platform::FetchFile(source_ + kManifestName, std::nullopt, text,
                                              validators, notModified, why);
    if (code == util::kErrorNetworkUnreachable) return false;
    Manifest release;
    if (code == util::kErrorFileNotFound) {
      Add(main, line, true,
          std::string("the release on the web server is incomplete: ") + kManifestName +
              " is missing: runs change nothing");
      return true;
    }
    if (code != 0 || !ParseManifest(text, release, why)) {
      Add(main, line, true,
          std::string("the release on the web server cannot be read: ") + why +
              ": runs change nothing");
      return true;
    }
    const std::vector<platform::RemoteFile> files = RemoteFiles(release);
    platform::ServeRemoteFolder(source_, files);
    std::vector<platform::FoundFile> entries;
    for (const platform::RemoteFile& file : files) entries.push_back(file.Entry);
    if (releaseCheck_ == ReleaseCheck::Held)
      JudgeAsTheRunDoes(main, true, &text, platform::FolderListing(source_, entries, 0));
    release_ = std::move(release);
    return true;
  }

  // A source folder with a manifest is a published release: runs see only the files it names,
  // and refuse the whole release when one of them is missing or differs from its record, or
  // (with publisher keys) when the release is not signed or older than the one installed.
  void CheckRelease(const ScriptFile& main) {
    if (remote_ || releaseCheck_ != ReleaseCheck::Held || !sourceReachable_) return;
    const bool hasManifest = SourceHas(kManifestName);
    if (!hasManifest && PublisherKeys(main).empty()) return;
    std::string text;
    const bool read = hasManifest && platform::ReadWholeFile(source_ + kManifestName, text,
                                                              platform::kLargestReleaseFile) == 0;
    const ReleaseVerdict verdict = JudgeAsTheRunDoes(main, hasManifest, read ? &text : nullptr,
                                                     platform::FolderListing(source_));
    if (verdict.Release == nullptr) return;
    const std::string number = std::to_string(verdict.Release->Release);
    for (platform::DirSearch search(source_ + "*"); search.Status() == 0; search.Next()) {
      const platform::FoundFile& found = search.Current();
      if (PlainFile(found) && !EqualsNoCase(found.name, kManifestName) &&
          !EqualsNoCase(found.name, kSignatureName) &&
          verdict.Release->Find(found.name) == nullptr) {
        Add(main, SourcePathLine(main), false,
            found.name + " is in the source folder but not in the published release " + number +
                ": runs ignore it");
      }
    }
    release_ = *verdict.Release;
  }

  static int SourcePathLine(const ScriptFile& main) {
    const IniKey* key = OptionKey(main, kSourcePathOption);
    return key == nullptr ? 0 : key->Line;
  }

  // The keys of the installed script, as the run reads them: PublisherKey, then PublisherKey2,
  // ... up to the first missing number.
  static std::vector<std::string> PublisherKeys(const ScriptFile& main) {
    std::vector<std::string> keys;
    for (int n = 1;; ++n) {
      const std::string text =
          OptionValue(main, kPublisherKeyOption + (n == 1 ? std::string() : std::to_string(n)));
      if (text.empty()) break;
      keys.push_back(PublisherKeyOf(text));
    }
    return keys;
  }

  // The run's own decision over the source folder's release (the manifest's bytes, or null when
  // they cannot be read), reported as an error on the SourcePath line when it refuses.
  ReleaseVerdict JudgeAsTheRunDoes(const ScriptFile& main, bool hasManifest,
                                   const std::string* manifest,
                                   const platform::FolderListing& listing) {
    ReleaseEvidence evidence;
    evidence.Keys = PublisherKeys(main);
    evidence.HasManifest = hasManifest;
    evidence.Manifest = manifest;
    evidence.Listing = &listing;
    const Manifest record = LoadInstallRecord(ctx_.ProgramFolder);
    evidence.Installed = &record;
    std::string signature;
    if (!evidence.Keys.empty() && ReadSignatureFile(source_, signature))
      evidence.Signature = &signature;
    ReleaseVerdict verdict = JudgeRelease(evidence);
    std::string text;
    if (verdict.Kind == Trust::Incomplete && verdict.File == kManifestName) {
      text = std::string("the release on the share is incomplete: ") + kManifestName +
             " cannot be read" + (verdict.Why.empty() ? std::string() : " (" + verdict.Why + ")");
    } else if (verdict.Kind == Trust::Incomplete) {
      text = "the release on the share is incomplete: " + verdict.File +
             " differs from the published release " + std::to_string(verdict.Release->Release);
    } else if (verdict.Kind != Trust::Trusted && verdict.Kind != Trust::NoRelease) {
      text = RefusalText(verdict);
      text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      text.pop_back();  // its full stop
    }
    if (!text.empty()) Add(main, SourcePathLine(main), true, text + ": runs change nothing");
    return verdict;
  }

  static bool PlainFile(const platform::FoundFile& found) {
    return (found.attributes &
            (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem)) == 0;
  }

  // With a published release: whether it names a file matching `name` (wildcards allowed). The
  // file being in the folder is asked separately, so that each absence has its own message.
  bool ReleaseHas(const std::string& name) const {
    if (!release_) return true;
    for (const ManifestEntry& entry : release_->Files) {
      if (platform::MatchesPattern(name, entry.Name)) return true;
    }
    return false;
  }

  std::string NotInRelease() const {
    return " is in the source folder but not in the published release " +
           std::to_string(release_->Release) + ": runs do not see it";
  }

  // True when the source folder holds a normal file matching the name (wildcards allowed), as
  // the File action's search finds it.
  bool SourceHas(const std::string& name) const {
    if (remote_) return ReleaseHas(name);
    platform::DirSearch search(source_ + name);
    for (; search.Status() == 0; search.Next()) {
      const uint32_t a = search.Current().attributes;
      if ((a & (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem)) == 0)
        return true;
    }
    return false;
  }

  // The check's steps at each included script: it is read at the source folder when that is
  // reachable, else in the program folder, and scanned; what is missing becomes a finding.
  class CheckIncludes : public IncludeWalk {
   public:
    explicit CheckIncludes(Checker& checker) : checker_(checker) {}

    std::string IncludeValue(const std::string& scriptPath, int n) override {
      const IniKey* key = Key(scriptPath, n);
      return key == nullptr ? std::string() : key->Value;
    }

    void Reached(const std::string&, int, const std::string&) override {}

    void Cycle(const std::string& scriptPath, int n, const std::string&,
               const std::string& cycle) override {
      checker_.Add(Parent(scriptPath), Key(scriptPath, n)->Line, true, "include cycle: " + cycle);
    }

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
      return checker_.files_.front();
    }

    const IniKey* Key(const std::string& scriptPath, int n) const {
      return OptionKey(Parent(scriptPath), kIncludeOption + std::to_string(n));
    }

    Checker& checker_;
  };

  void LoadIncludes() {
    CheckIncludes walk(*this);
    WalkIncludes(ctx_, files_.front().Path, walk);
  }

  void RecordConstants(const ScriptFile& file) {
    const IniSection* constants = FindSection(file.Scan, "Constants");
    if (constants == nullptr) return;
    for (const IniKey& key : constants->Keys) {
      definedAt_.try_emplace(UpperAscii(TrimControl(key.Name)), file.Name, key.Line);
    }
  }

  void CheckFile(const ScriptFile& file) {
    if (file.Scan.Utf8Bom) {
      Add(file, 1, true,
          "the file starts with a UTF-8 byte-order mark: " +
              (file.Scan.LostSection.empty()
                   ? std::string("its first line is not read as written")
                   : "its first section [" + file.Scan.LostSection + "] is not seen"));
    } else {
      for (int line : file.Scan.KeysOutside)
        Add(file, line, false, "a key before the first section is never read");
    }
    RecordConstants(file);
    for (const IniSection& section : file.Scan.Sections) {
      if (!section.Shadowed) CheckKeysAsRead(file, section);
      if (section.Shadowed) {
        Add(file, section.Line, false,
            "section [" + section.Name + "] appears again: only its first appearance is read");
        continue;
      }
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

  // What the profile functions make of a section's keys: of two keys of one name only the first
  // is read, and a value is read up to 259 characters.
  void CheckKeysAsRead(const ScriptFile& file, const IniSection& section) {
    std::set<std::string> seen;
    for (const IniKey& key : section.Keys) {
      if (!seen.insert(UpperAscii(key.Name)).second) {
        Add(file, key.Line, false,
            key.Name + " appears again in [" + section.Name +
                "]: only its first appearance is read");
        continue;
      }
      if (key.FullLength > 259) {
        Add(file, key.Line, true,
            "the value of " + key.Name + " has " + std::to_string(key.FullLength) +
                " characters: the run reads only the first 259");
      }
    }
  }

  // A computer section runs where the computer name is NAME; a computer name has 1 to 15
  // characters and none of those Windows refuses in it.
  bool ComputerSectionCanRun(const ScriptFile& file, const IniSection& section) {
    const size_t dot = section.Name.find('.');
    if (dot == std::string::npos) return true;
    const std::string name = section.Name.substr(dot + 1);
    if (!name.empty() && name.size() <= 15 &&
        name.find_first_of("\\/:*?\"<>|") == std::string::npos) {
      return true;
    }
    Add(file, section.Line, false,
        "[" + section.Name + "] never runs: " + name +
            " can never be a computer name (1 to 15 characters, none of \\ / : * ? \" < > |)");
    return false;
  }

  static const SectionSpec* ActionSection(const std::string& name) {
    for (const SectionSpec& spec : kActionSections) {
      if (EqualsNoCase(name, spec.Name)) return &spec;
      // A computer twin: [Insert.NAME].
      const std::string prefix = std::string(spec.Name) + ".";
      if (name.size() > prefix.size() && StartsWithNoCase(name, 0, prefix)) return &spec;
    }
    return nullptr;
  }

  void CheckReferences(const ScriptFile& file, const IniKey& key, const std::string& text) {
    for (const std::string& name : References(text)) {
      if (IsConstant(ctx_, name) ||
          platform::ExpandEnvironment("%" + name + "%") != "%" + name + "%")
        continue;
      Add(file, key.Line, true,
          "%" + name + "% in " + key.Name +
              " is defined nowhere (no built-in constant, no [Constants] entry, no environment "
              "variable)");
    }
  }

  void CheckOptions(const ScriptFile& file, const IniSection& section) {
    std::set<int> includes;
    for (const IniKey& key : section.Keys) {
      const OptionSpec* spec = nullptr;
      int number = 0;
      for (const OptionSpec& option : kOptionKeys) {
        if (!option.Numbered && EqualsNoCase(key.Name, option.Key)) spec = &option;
        size_t at = std::string(option.Key).size();
        if (option.Numbered && StartsWithNoCase(key.Name, 0, option.Key) &&
            (number = NumberAt(key.Name, at)) != 0 && at == key.Name.size()) {
          spec = &option;
        }
      }
      // PublisherKey2, PublisherKey3, ... are the further keys of a rotation.
      size_t keyAt = std::string(kPublisherKeyOption).size();
      if (spec == nullptr && StartsWithNoCase(key.Name, 0, kPublisherKeyOption) &&
          NumberAt(key.Name, keyAt) > 1 && keyAt == key.Name.size()) {
        for (const OptionSpec& option : kOptionKeys) {
          if (option.Key == kPublisherKeyOption) spec = &option;
        }
      }
      if (spec == nullptr) {
        Add(file, key.Line, true, "unknown key " + key.Name + " in [Options]");
        continue;
      }
      std::string publicKey;
      if (spec->Key == kPublisherKeyOption && !key.Value.empty() &&
          !ParsePublicKey(key.Value, publicKey)) {
        Add(file, key.Line, true,
            key.Name +
                " is not a valid P-256 public key (the one line of a .pub file of "
                "/keygen): it verifies no signature");
      }
      if (spec->Key == kChannelOption && !key.Value.empty() && !IsChannelName(key.Value)) {
        Add(file, key.Line, true,
            "Channel=" + key.Value +
                " is no channel name (1 to 32 letters, digits, - and _; no device name)");
      }
      if (!file.Main && !spec->InIncludes && !key.Value.empty()) {
        Add(file, key.Line, false, key.Name + " has no effect in an included script");
      }
      if (spec->Key == kSectionOrderKey) {
        CheckOrder(file, key, "section letters I, U, D", [](char c) {
          for (const SectionSpec& s : kActionSections)
            if (s.Letter == c) return true;
          return false;
        });
      } else if (spec->Key != kSettingsOption && spec->Key != kLanguageOption) {
        CheckReferences(file, key, key.Value);
      }
      if (spec->Numbered && !key.Value.empty()) includes.insert(number);
      if (spec->Key == kRunOption && file.Main) CheckRun(file, key);
    }
    ReportGap(
        file, section, includes, [](int n) { return kIncludeOption + std::to_string(n); },
        "the includes stop at the first missing number");
  }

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

  void CheckConstantTexts(const ScriptFile& file) {
    const IniSection* constants = FindSection(file.Scan, "Constants");
    if (constants == nullptr) return;
    for (const IniKey& key : constants->Keys) {
      const std::string value = FieldAt(2, key.Name + "=" + key.Value, "=");
      CheckReferences(file, key, value);
      for (const auto& [open, close] : {std::pair<std::string, std::string>{"<Reg>", "</Reg>"},
                                        std::pair<std::string, std::string>{"<Ini>", "</Ini>"}}) {
        const size_t at = value.find(open);
        if (at != std::string::npos && value.find(close, at + open.size()) == std::string::npos) {
          Add(file, key.Line, true,
              "look-up tag " + open + " in " + key.Name + " has no closing " + close);
        }
        if (at == std::string::npos && FindNoCase(value, open) != std::string::npos) {
          Add(file, key.Line, false,
              "the tag words are " + open + " and " + close + ", letter case counts: " + key.Name +
                  " holds no look-up");
        }
        if (open == "<Reg>" && at != std::string::npos) {
          const size_t end = value.find(';', at);
          CheckKeyPath(
              file, key,
              value.substr(at + open.size(),
                           end == std::string::npos ? std::string::npos : end - at - open.size()));
        }
      }
    }
  }

  void CheckConstantCycles() {
    std::set<std::string> reported;
    for (const TConst& entry : ctx_.ConstTable) {
      std::vector<std::string> path{entry.Name};
      if (FindCycle(entry.Name, path) && reported.insert(UpperAscii(entry.Name)).second) {
        std::string text;
        for (const std::string& step : path) text += (text.empty() ? "" : " -> ") + step;
        const auto at = definedAt_.find(UpperAscii(entry.Name));
        Finding finding{at == definedAt_.end() ? files_[0].Name : at->second.first,
                        at == definedAt_.end() ? 0 : at->second.second, true,
                        "constant %" + entry.Name + "% refers to itself: " + text};
        findings.push_back(finding);
      }
    }
  }

  // Depth-first search from the last name of `path` back to its first one.
  bool FindCycle(const std::string& start, std::vector<std::string>& path) {
    const std::string& value = ConstantValue(path.back());
    for (const std::string& name : References(value)) {
      if (!IsConstant(ctx_, name)) continue;
      if (EqualsNoCase(name, start)) {
        path.push_back(name);
        return true;
      }
      bool seen = false;
      for (const std::string& step : path) seen = seen || EqualsNoCase(step, name);
      if (seen) continue;
      path.push_back(name);
      if (FindCycle(start, path)) return true;
      path.pop_back();
    }
    return false;
  }

  const std::string& ConstantValue(const std::string& name) {
    static const std::string kNone;
    const TConst* entry = FindConstant(ctx_, name);
    return entry == nullptr ? kNone : entry->Value;
  }

  void CheckKeyPath(const ScriptFile& file, const IniKey& key, const std::string& raw) {
    const std::string path = ExpandConstants(ctx_, raw, false);
    if (path.empty() || platform::ParseKeyPath(path).Recognized) return;
    const std::string head = path.substr(0, path.find('\\'));
    if (StartsWithNoCase(head, 0, "HK")) {
      Add(file, key.Line, true,
          "unknown registry root " + head + " in " + key.Name +
              ": the key would lie below HKEY_CURRENT_USER (roots, letter case counts: " +
              RootList() + ")");
    } else {
      Add(file, key.Line, false,
          key.Name + " names no registry root: the key lies below HKEY_CURRENT_USER");
    }
  }

  void CheckEscapes(const ScriptFile& file, const IniKey& key) {
    const std::string& text = key.Value;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '\\' || !IsDigit(text[i + 1])) continue;
      size_t end = i + 1;
      while (end < text.size() && IsDigit(text[end])) ++end;
      const std::string digits = text.substr(i + 1, end - i - 1);
      int32_t code = 0;
      if (!ParseInteger(digits, code)) {
        Add(file, key.Line, true,
            "escape \\" + digits + " in " + key.Name + " is beyond 32 bits: it ends the run");
      } else if (code > 255) {
        Add(file, key.Line, false,
            "escape \\" + digits + " in " + key.Name + " gives the character " +
                std::to_string(code % 256) + " (codes count modulo 256)");
      }
      i = end - 1;
    }
  }

  void CheckFlags(const ScriptFile& file, const IniKey& key) {
    std::string word;
    const std::string flags = key.Value + " ";
    bool inReference = false;
    for (char c : flags) {
      if (c == '%') inReference = !inReference;
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        word += c;
        continue;
      }
      if (!word.empty() && !inReference && c != '%') {
        bool known = false;
        for (const char* flag : kFileFlagWords) known = known || word == flag;
        if (!known)
          Add(file, key.Line, true,
              "unknown flag word " + word + " in " + key.Name + " (letter case counts)");
      }
      word.clear();
    }
  }

  // The letters of an order key as the run reads them (upper case), or the default when the key
  // is missing or empty.
  static std::string OrderLetters(const IniSection* section, const char* key,
                                  const char* fallback) {
    const IniKey* found = section == nullptr ? nullptr : FindKey(*section, key);
    return found == nullptr || found->Value.empty() ? std::string(fallback)
                                                    : UpperAscii(found->Value);
  }

  // A section that the script's SectionOrder leaves out never runs: one warning says so, and
  // nothing in it is checked further.
  bool SectionRuns(const ScriptFile& file, const IniSection& section, const SectionSpec& spec) {
    const std::string order =
        OrderLetters(FindSection(file.Scan, "Options"), kSectionOrderKey, kDefaultSectionOrder);
    if (order.find(spec.Letter) != std::string::npos) return true;
    Add(file, section.Line, false,
        "[" + section.Name + "] never runs: SectionOrder leaves out " +
            std::string(1, spec.Letter));
    return false;
  }

  // An item whose kind the section's ItemOrder leaves out never runs: one warning on its key.
  bool KindRuns(const ScriptFile& file, const IniSection& section, const std::string& itemOrder,
                const IniKey& key, const ParsedKey& parsed) {
    if (itemOrder.find(parsed.Kind->Letter) != std::string::npos) return true;
    if (parsed.Field.empty() && !key.Value.empty()) {
      Add(file, key.Line, false,
          key.Name + " never runs: the ItemOrder of [" + section.Name + "] leaves out " +
              std::string(1, parsed.Kind->Letter));
    }
    return false;
  }

  void CheckActionSection(const ScriptFile& file, const IniSection& section,
                          const SectionSpec& spec) {
    if (!SectionRuns(file, section, spec) || !ComputerSectionCanRun(file, section)) return;
    const std::string itemOrder = OrderLetters(&section, kItemOrderKey, spec.DefaultItemOrder);
    // Present item numbers per kind, and present leading entries per item.
    std::map<const KindSpec*, std::set<int>> items;
    std::map<std::pair<const KindSpec*, int>, std::set<int>> entries;
    std::set<std::pair<const KindSpec*, int>> iniSections;  // items with Val1Section
    for (int line : section.TextLines) {
      Add(file, line, true, "a line without \"=\" in [" + section.Name + "]: the run ignores it");
    }
    for (const IniKey& key : section.Keys) {
      if (EqualsNoCase(key.Name, kItemOrderKey)) {
        CheckOrder(file, key, "kind letters " + KindLetterList(), [](char c) {
          for (const KindSpec& k : kItemKinds)
            if (k.Letter == c) return true;
          return false;
        });
        continue;
      }
      ParsedKey parsed;
      if (!ParseItemKey(key.Name, parsed)) {
        Add(file, key.Line, true,
            "unknown key " + key.Name + " in [" + section.Name + "]: it never runs");
        continue;
      }
      if (!KindRuns(file, section, itemOrder, key, parsed)) continue;
      const KindSpec& kind = *parsed.Kind;
      const std::string field = parsed.Field;
      if (field.empty()) {
        if (!key.Value.empty()) items[&kind].insert(parsed.Item);
        CheckItemValue(file, key, kind, spec);
      } else if (parsed.Entry != 0 && field == kind.EntryFields[0] && !key.Value.empty()) {
        entries[{&kind, parsed.Item}].insert(parsed.Entry);
      } else if (parsed.Entry == 1 && field == "Section" && !key.Value.empty()) {
        iniSections.insert({&kind, parsed.Item});
      }
      if (field == "Flags") CheckFlags(file, key);
      if (field == "Type" && spec.Mode != ActionMode::Delete) CheckType(file, key);
      if (field == "Type" && spec.Mode != ActionMode::Delete) CheckNumber(file, section, key);
      if (field == "Value" || field == "Params" || field == "Prefix" || field == "Full")
        CheckEscapes(file, key);
      if (field != "Type" && !(field == "Name" && EqualsNoCase(key.Value, "%default%"))) {
        CheckReferences(file, key, key.Value);
      }
    }
    for (const auto& [kind, numbers] : items) {
      const std::string stem = kind->Stem;
      ReportGap(
          file, section, numbers, [&](int n) { return stem + std::to_string(n); },
          "items stop at the first missing number");
    }
    for (const auto& [item, numbers] : entries) {
      const KindSpec& kind = *item.first;
      const std::string prefix = kind.Stem + std::to_string(item.second) + kind.EntryInfix;
      const std::string lead = kind.EntryFields[0];
      ReportGap(
          file, section, numbers, [&](int m) { return prefix + std::to_string(m) + lead; },
          "the list stops at the first missing number");
      // The entries the list reaches.
      for (int m = 1; std::string(kind.Stem) == "Text" && numbers.count(m) != 0; ++m) {
        CheckTextEntry(file, section, *FindKey(section, prefix + std::to_string(m) + lead));
      }
      if (std::string(kind.Stem) == "Ini" && numbers.count(1) != 0 &&
          iniSections.count({&kind, item.second}) == 0) {
        const IniKey* first = FindKey(section, prefix + "1" + lead);
        Add(file, first->Line, true,
            prefix + "1Section is missing: no value of " + kind.Stem + std::to_string(item.second) +
                " is written");
      }
    }
  }

  // A Text entry adds its Full line when no line begins with its prefix: without one it adds
  // nothing.
  void CheckTextEntry(const ScriptFile& file, const IniSection& section, const IniKey& prefix) {
    const std::string full =
        prefix.Name.substr(0, prefix.Name.size() - std::string("Prefix").size()) + "Full";
    const IniKey* key = FindKey(section, full);
    if (key != nullptr && !key->Value.empty()) return;
    Add(file, prefix.Line, true,
        prefix.Name + " has no " + full + ": nothing is added when no line begins with the prefix");
  }

  // A value of type I is read as a number; any other text writes 0.
  void CheckNumber(const ScriptFile& file, const IniSection& section, const IniKey& type) {
    if (type.Value.empty() || UpperAscii(type.Value.substr(0, 1)) != "I") return;
    const std::string name =
        type.Name.substr(0, type.Name.size() - std::string("Type").size()) + "Value";
    const IniKey* value = FindKey(section, name);
    int32_t number = 0;
    // A value that substitution makes is known only at the run.
    if (value == nullptr || value->Value.empty() || value->Value.find('%') != std::string::npos ||
        ParseInteger(value->Value, number)) {
      return;
    }
    Add(file, value->Line, true, name + " " + value->Value + " is not a number: type I writes 0");
  }

  void CheckType(const ScriptFile& file, const IniKey& key) {
    if (key.Value.empty()) return;
    const char letter = UpperAscii(key.Value.substr(0, 1))[0];
    for (const RegistryTypeLetter& row : kRegistryTypeLetters) {
      if (row.Letter == letter) return;
    }
    std::string letters;
    for (const RegistryTypeLetter& row : kRegistryTypeLetters)
      letters += std::string(letters.empty() ? "" : ", ") + row.Letter;
    Add(file, key.Line, true,
        "type " + key.Value + " in " + key.Name +
            " writes binary data: only its first letter counts (" + letters + ")");
  }

  void CheckItemValue(const ScriptFile& file, const IniKey& key, const KindSpec& kind,
                      const SectionSpec& spec) {
    const std::string stem = kind.Stem;
    if (stem == "Reg") CheckKeyPath(file, key, key.Value);
    if (stem == "Text" && spec.Mode != ActionMode::Insert) {
      Add(file, key.Line, true, key.Name + " fails: Text items work in [Insert] sections only");
    }
    if (stem == "File" && spec.Mode != ActionMode::Delete && sourceReachable_ &&
        !key.Value.empty()) {
      const std::string name = platform::FileNamePart(ExpandConstants(ctx_, key.Value, true));
      if (!SourceHas(name)) {
        const bool wildcard = name.find_first_of("*?") != std::string::npos;
        Add(file, key.Line, true,
            wildcard ? key.Name + ": " + name + " matches no file in the source folder " + source_
                     : key.Name + ": " + name + " is not in the source folder " + source_);
      } else if (!ReleaseHas(name)) {
        Add(file, key.Line, true, key.Name + ": " + name + NotInRelease());
      }
    }
  }

  // An object that one section puts in place and a [Delete] section takes away is made and
  // removed again on every run. Items of kinds with entries count as deleting the object only
  // without entries: with them they delete those entries.
  void CheckInsertedAndDeleted() {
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
          if (!ParseItemKey(key.Name, parsed) || !parsed.Field.empty() || key.Value.empty())
            continue;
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
  std::string ObjectName(const std::string& value) {
    return UpperAscii(ExpandConstants(ctx_, value, true));
  }

  // Whether a File item of an [Insert] or [Update] section of any script copies `name` into the
  // program folder.
  bool BroughtByFileItem(const std::string& name) {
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

  void CheckRun(const ScriptFile& file, const IniKey& key) {
    const std::string command = ExpandConstants(ctx_, key.Value, false);
    if (command.empty()) return;
    std::string name;
    if (command[0] == '"') {
      name = command.substr(1, command.find('"', 1) - 1);
    } else {
      name = command.substr(0, command.find_first_of(" \t"));
    }
    uint32_t attributes = 0;
    if (platform::QueryAttributes(ctx_.ProgramFolder + name, attributes) == 0) return;
    if (sourceReachable_ && SourceHas(platform::FileNamePart(name))) {
      if (!BroughtByFileItem(name)) {
        Add(file, key.Line, true,
            "the Run program " + name +
                " is in the source folder, but no File item of "
                "[Insert] or [Update] brings it into the program folder: the run cannot start it "
                "(exit code 2)");
      }
      return;
    }
    Add(file, key.Line, true,
        "the Run program " + name + " is neither in the program folder nor in the source folder");
  }

  // The self-check replaces the installed script only when the shared one differs in size or
  // in time by a minute or more: a script edited on the share within a minute of the installed
  // one, to the same size, is not taken.
  void CheckSharedScript(const ScriptFile& main) {
    const std::string shared = source_ + platform::FileNamePart(main.Name);
    const auto installedEntry = platform::FindFileEntry(main.Path);
    const auto sharedEntry = platform::FindFileEntry(shared);
    if (!installedEntry || !sharedEntry || installedEntry->size != sharedEntry->size) return;
    constexpr int64_t kOneMinute = 60LL * 10000000;  // in 100-nanosecond steps
    const int64_t apart = sharedEntry->lastWriteTime - installedEntry->lastWriteTime;
    if (apart >= kOneMinute || apart <= -kOneMinute) return;
    std::string installedBytes, sharedBytes;
    if (!ReadBytes(main.Path, installedBytes) || !ReadBytes(shared, sharedBytes) ||
        installedBytes == sharedBytes)
      return;
    Add(main, 0, false,
        "the script in the source folder differs from the installed one, but their sizes are the "
        "same "
        "and their times within a minute: the run keeps the installed one");
  }

  void CheckOwnFiles(const ScriptFile& main) {
    if (!sourceReachable_) return;
    CheckSharedScript(main);
    const RunContext& ctx = ctx_;
    std::string language = OptionValue(main, kLanguageOption);
    if (!language.empty()) {
      const size_t dot = ctx.ProgramFileName.rfind('.');
      language = ctx.ProgramFileName.substr(0, dot) + language;
    }
    for (const std::string& name :
         {ctx.ProgramFileName, language, OptionValue(main, kSettingsOption),
          platform::FileNamePart(main.Name)}) {
      if (!name.empty() && !SourceHas(name)) {
        const IniKey* key = OptionKey(main, kSourcePathOption);
        Add(main, key == nullptr ? 0 : key->Line, true,
            "the program's own file " + name + " is not in the source folder " + source_);
      } else if (!name.empty() && !ReleaseHas(name)) {
        const IniKey* key = OptionKey(main, kSourcePathOption);
        Add(main, key == nullptr ? 0 : key->Line, true,
            "the program's own file " + name + NotInRelease());
      }
    }
  }
};

}  // namespace

std::vector<Finding> CheckScript(RunContext& ctx, const std::string& scriptName,
                                 ReleaseCheck release) {
  Checker checker(ctx, release);
  checker.Check(scriptName);
  return checker.findings;
}

std::string FindingLine(const Finding& finding) {
  return finding.File +
         (finding.Line > 0 ? "(" + std::to_string(finding.Line) + ")" : std::string()) +
         (finding.Error ? ": error: " : ": warning: ") + finding.Text;
}

}  // namespace kestrun
