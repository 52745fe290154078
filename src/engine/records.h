// The vocabulary of the action part of a script: the action sections with their letters and
// default item orders, and the item kinds with their key stems, headers and fields. The
// dispatcher runs on these tables and the script check reads them.
#pragma once

namespace kestrun {

/// Keys that order the run: SectionOrder in [Options], ItemOrder in each action section.
inline constexpr char kSectionOrderKey[] = "SectionOrder";
inline constexpr char kDefaultSectionOrder[] = "IUD";
inline constexpr char kItemOrderKey[] = "ItemOrder";

struct SectionSpec {
  char Letter;                   // ActionMode letter and SectionOrder letter
  const char* Name;
  const char* Header;
  const char* DefaultItemOrder;
};

inline constexpr SectionSpec kActionSections[] = {
    {'I', "Insert", "=> Inserting", "DFRIBT"},
    {'U', "Update", "=> Updating", "FRIB"},
    {'D', "Delete", "=> Deleting", "FDRIB"},
};

struct KindSpec {
  char Letter;                     // ItemOrder letter
  const char* Stem;                // item keys are {Stem}{N}
  const char* Header;
  const char* ItemField;           // a further key {Stem}{N}{ItemField}, or nullptr
  const char* EntryInfix;          // entries are {Stem}{N}{EntryInfix}{M}{field}, or nullptr
  const char* EntryFields[3];      // the first one leads: the list ends where it is missing
};

/// The item kinds in the order of the item procedures (B, D, F, I, R, T).
inline constexpr KindSpec kItemKinds[] = {
    {'B', "BDEAlias", "   BDE aliases:", "Params", nullptr, {}},
    {'D', "Dir", "   directories:", nullptr, nullptr, {}},
    {'F', "File", "   files:", "Flags", nullptr, {}},
    {'I', "Ini", "   ini-files:", nullptr, "Val", {"Name", "Section", "Value"}},
    {'R', "Reg", "   registry keys:", nullptr, "Val", {"Name", "Type", "Value"}},
    {'T', "Text", "   text files:", nullptr, "Str", {"Prefix", "Full"}},
};

}  // namespace kestrun
