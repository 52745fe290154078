// The check of each section's keys against the vocabulary the run uses: options, item keys and
// their numbering, order letters, flag words, registry paths and types, numbers and escapes.
#include "script/checker.h"

#include <cctype>
#include "engine/records.h"
#include "platform/key_path.h"
#include "platform/paths.h"
#include "release/channel.h"
#include "release/release_signature.h"
#include "script/constants.h"
#include "script/options.h"
#include "util/text_utils.h"

namespace kestrun::checking {

// What the profile functions make of a section's keys: of two keys of one name only the first
// is read, and a value is read up to 259 characters.
void Checker::CheckKeysAsRead(const ScriptFile& file, const IniSection& section) {
  std::set<std::string> seen;
  for (const IniKey& key : section.Keys) {
    // Names are compared in upper case, so Path and PATH count as one key. A repeated key is only
    // reported, and its length is not checked.
    if (!seen.insert(UpperAscii(key.Name)).second) {
      Add(file, key.Line, false,
          key.Name + " appears again in [" + section.Name + "]: only its first appearance is read");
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
bool Checker::ComputerSectionCanRun(const ScriptFile& file, const IniSection& section) {
  // Only the text after the first dot is the computer name, so [Insert.PC01] gives PC01. A name
  // without a dot is no computer section and always runs.
  const size_t dot = section.Name.find('.');
  if (dot == std::string::npos) return true;
  const std::string name = section.Name.substr(dot + 1);
  // A name of 16 characters, or one holding a colon, fails.
  if (!name.empty() && name.size() <= 15 &&
      name.find_first_of("\\/:*?\"<>|") == std::string::npos) {
    return true;
  }
  Add(file, section.Line, false,
      "[" + section.Name + "] never runs: " + name +
          " can never be a computer name (1 to 15 characters, none of \\ / : * ? \" < > |)");
  return false;
}

// Matches a table name ignoring case, or that name followed by a dot and at least one more
// character. With a table entry named Insert, "insert.PC1" maps to it and "Insert." maps to none.
// The first match in table order wins.
const SectionSpec* Checker::ActionSection(const std::string& name) {
  for (const SectionSpec& spec : kActionSections) {
    if (EqualsNoCase(name, spec.Name)) return &spec;
    // A computer twin: [Insert.NAME].
    const std::string prefix = std::string(spec.Name) + ".";
    if (name.size() > prefix.size() && StartsWithNoCase(name, 0, prefix)) return &spec;
  }
  return nullptr;
}

void Checker::CheckOptions(const ScriptFile& file, const IniSection& section) {
  std::set<int> includes;
  for (const IniKey& key : section.Keys) {
    const OptionSpec* spec = nullptr;
    int number = 0;
    // A plain option matches by its whole name. A numbered key K matches only when a nonzero
    // number and nothing more follow it, as the check of at against the name's length requires, so
    // K0 and K2x do not match. A later table row overrides an earlier match.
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
    // Only numbers above 1 qualify here, so PublisherKey3 maps to the PublisherKey row while
    // PublisherKey1 is not taken by this rule.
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
    // Only non-empty values are reported, so an empty main-only option in an include passes.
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
      // Settings and Language values are not scanned for %references%, and SectionOrder is checked
      // as letters instead.
      CheckReferences(file, key, key.Value);
    }
    // Every numbered option with a value adds its number here, and the gap report names keys after
    // kIncludeOption. With numbers 1 and 3, the gap lies at 2.
    if (spec->Numbered && !key.Value.empty()) includes.insert(number);
    // Run is checked in the main script only.
    if (spec->Key == kRunOption && file.Main) CheckRun(file, key);
  }
  ReportGap(
      file, section, includes, [](int n) { return kIncludeOption + std::to_string(n); },
      "the includes stop at the first missing number");
}

void Checker::CheckKeyPath(const ScriptFile& file, const IniKey& key, const std::string& raw) {
  const std::string path = ExpandConstants(ctx_, raw, false);
  if (path.empty() || platform::ParseKeyPath(path).Recognized) return;
  // The root is the text before the first backslash. A head starting with HK in any case counts as
  // a wrong root and is an error. Any other head, such as Software in "Software\App", is a path
  // with no root and only a warning.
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

void Checker::CheckEscapes(const ScriptFile& file, const IniKey& key) {
  const std::string& text = key.Value;
  // The bound i + 1 < size means a backslash that ends the text is ignored. The whole run of
  // digits after a backslash forms one escape.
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

void Checker::CheckFlags(const ScriptFile& file, const IniKey& key) {
  std::string word;
  // The appended space flushes the last word.
  const std::string flags = key.Value + " ";
  bool inReference = false;
  for (char c : flags) {
    // Each % toggles reference mode, so in "A %B% C" the words A and C are checked. B is flushed
    // by its closing % and is not checked.
    if (c == '%') inReference = !inReference;
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    // Words are runs of letters, digits and underscores, compared with the table in exact case.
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
std::string Checker::OrderLetters(const IniSection* section, const char* key,
                                  const char* fallback) {
  // No section, a missing key or an empty value gives the fallback. Otherwise the value is
  // upper-cased, so "iu" reads as IU.
  const IniKey* found = section == nullptr ? nullptr : FindKey(*section, key);
  return found == nullptr || found->Value.empty() ? std::string(fallback)
                                                  : UpperAscii(found->Value);
}

// A section that the script's SectionOrder leaves out never runs: one warning says so, and
// nothing in it is checked further.
bool Checker::SectionRuns(const ScriptFile& file, const IniSection& section,
                          const SectionSpec& spec) {
  const std::string order =
      OrderLetters(FindSection(file.Scan, "Options"), kSectionOrderKey, kDefaultSectionOrder);
  // spec.Letter is looked up in the upper-case order, so an order of IU leaves out a section whose
  // letter is D.
  if (order.find(spec.Letter) != std::string::npos) return true;
  Add(file, section.Line, false,
      "[" + section.Name + "] never runs: SectionOrder leaves out " + std::string(1, spec.Letter));
  return false;
}

// An item whose kind the section's ItemOrder leaves out never runs: one warning on its key.
bool Checker::KindRuns(const ScriptFile& file, const IniSection& section,
                       const std::string& itemOrder, const IniKey& key, const ParsedKey& parsed) {
  if (itemOrder.find(parsed.Kind->Letter) != std::string::npos) return true;
  // Only an item's main key with a value is reported, so a left-out item gets one warning. Its
  // field keys also return false, but silently.
  if (parsed.Field.empty() && !key.Value.empty()) {
    Add(file, key.Line, false,
        key.Name + " never runs: the ItemOrder of [" + section.Name + "] leaves out " +
            std::string(1, parsed.Kind->Letter));
  }
  return false;
}

void Checker::CheckActionSection(const ScriptFile& file, const IniSection& section,
                                 const SectionSpec& spec) {
  // SectionRuns comes first, so a section left out of SectionOrder gets only that warning and no
  // computer-name check.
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
    // The ItemOrder key itself is checked as letters and is never parsed as an item.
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
    // Keys of a kind left out of ItemOrder skip every check below and stay out of the gap reports.
    if (!KindRuns(file, section, itemOrder, key, parsed)) continue;
    const KindSpec& kind = *parsed.Kind;
    const std::string field = parsed.Field;
    if (field.empty()) {
      // Only a main key with a value counts as a present item, but CheckItemValue still runs on an
      // empty one.
      if (!key.Value.empty()) items[&kind].insert(parsed.Item);
      CheckItemValue(file, key, kind, spec);
    } else if (parsed.Entry != 0 && field == kind.EntryFields[0] && !key.Value.empty()) {
      entries[{&kind, parsed.Item}].insert(parsed.Entry);
    } else if (parsed.Entry == 1 && field == "Section" && !key.Value.empty()) {
      iniSections.insert({&kind, parsed.Item});
    }
    if (field == "Flags") CheckFlags(file, key);
    // Type is checked only outside Delete sections, once for its letter and once for the number
    // that its Value must hold.
    if (field == "Type" && spec.Mode != ActionMode::Delete) CheckType(file, key);
    if (field == "Type" && spec.Mode != ActionMode::Delete) CheckNumber(file, section, key);
    if (field == "Value" || field == "Params" || field == "Prefix" || field == "Full")
      CheckEscapes(file, key);
    // Type values are not scanned for references, and neither is a Name of %default% in any case.
    if (field != "Type" && !(field == "Name" && EqualsNoCase(key.Value, "%default%"))) {
      CheckReferences(file, key, key.Value);
    }
  }
  for (const auto& [kind, numbers] : items) {
    const std::string stem = kind->Stem;
    // With items 1, 2 and 4 of one kind, the gap lies at 3, where the message says the items stop.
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
      // This covers Text items only. m runs from 1 up to the first missing number, and FindKey
      // looks up the name that each entry number was recorded under.
      CheckTextEntry(file, section, *FindKey(section, prefix + std::to_string(m) + lead));
    }
    // An Ini item with an entry 1 but no Section for entry 1 is reported at entry 1's lead key.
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
void Checker::CheckTextEntry(const ScriptFile& file, const IniSection& section,
                             const IniKey& prefix) {
  // The Full key's name is the lead key's name with its last six characters, Prefix, replaced by
  // Full.
  const std::string full =
      prefix.Name.substr(0, prefix.Name.size() - std::string("Prefix").size()) + "Full";
  const IniKey* key = FindKey(section, full);
  if (key != nullptr && !key->Value.empty()) return;
  Add(file, prefix.Line, true,
      prefix.Name + " has no " + full + ": nothing is added when no line begins with the prefix");
}

// A value of type I is read as a number; any other text writes 0.
void Checker::CheckNumber(const ScriptFile& file, const IniSection& section, const IniKey& type) {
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

void Checker::CheckType(const ScriptFile& file, const IniKey& key) {
  if (key.Value.empty()) return;
  // Only the first letter, upper-cased, is compared with the table. For an unknown letter, the
  // message lists every table letter, joined by commas.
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

void Checker::CheckItemValue(const ScriptFile& file, const IniKey& key, const KindSpec& kind,
                             const SectionSpec& spec) {
  const std::string stem = kind.Stem;
  // A Reg item's value is itself checked as a registry key path.
  if (stem == "Reg") CheckKeyPath(file, key, key.Value);
  if (stem == "Text" && spec.Mode != ActionMode::Insert) {
    Add(file, key.Line, true, key.Name + " fails: Text items work in [Insert] sections only");
  }
  // File items are looked up only outside Delete sections and only when the source folder could be
  // reached. The value is expanded, and only its file-name part is sought.
  if (stem == "File" && spec.Mode != ActionMode::Delete && sourceReachable_ && !key.Value.empty()) {
    const std::string name = platform::FileNamePart(ExpandConstants(ctx_, key.Value, true));
    // Absence from the folder is reported before absence from the release, so each has its own
    // message, and a file missing from both gets only the first.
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

}  // namespace kestrun::checking
