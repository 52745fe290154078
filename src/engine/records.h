// The vocabulary of the action part of a script: the action sections with their letters and
// default item orders, the item kinds with their key stems, headers and fields, the flag words
// of File items and the type letters of Reg values. The dispatcher and the actions run on these
// tables and the script check reads them.
#pragma once

#include <cstdint>

#include "engine/item.h"
#include "platform/registry.h"

namespace kestrun {

/// Keys that order the run: SectionOrder in [Options], ItemOrder in each action section.
inline constexpr char kSectionOrderKey[] = "SectionOrder";
inline constexpr char kDefaultSectionOrder[] = "IUD";
inline constexpr char kItemOrderKey[] = "ItemOrder";

struct SectionSpec {
  char Letter;                   // its letter in SectionOrder
  ActionMode Mode;
  const char* Name;
  const char* Header;
  const char* DefaultItemOrder;
};

inline constexpr SectionSpec kActionSections[] = {
    {'I', ActionMode::Insert, "Insert", "=> Inserting", "DFRIBT"},
    {'U', ActionMode::Update, "Update", "=> Updating", "FRIB"},
    {'D', ActionMode::Delete, "Delete", "=> Deleting", "FDRIB"},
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

/// Flag words of File items.
inline constexpr char kFlagNotCheckSize[] = "not_check_size";
inline constexpr char kFlagCheckVersion[] = "check_version";
inline constexpr char kFlagKeepNewest[] = "keep_newest";
inline constexpr char kFlagNotCheckDateTime[] = "not_check_datetime";
inline constexpr char kFlagUntilReboot[] = "until_reboot";
inline constexpr char kFlag9xOnly[] = "9x_only";
inline constexpr char kFlagNtOnly[] = "nt_only";

/// Every flag word of File items, in the order of the manual.
inline constexpr const char* kFileFlagWords[] = {
    kFlagCheckVersion, kFlagKeepNewest, kFlagNotCheckSize, kFlagNotCheckDateTime,
    kFlagUntilReboot,  kFlag9xOnly,     kFlagNtOnly,
};


struct RegistryTypeLetter {
  char Letter;
  uint32_t Type;
  const char* Name;
};

/// The type letters of Reg{N}Val{M}Type (its first character in upper case); any other letter
/// writes binary data, as B does.
inline constexpr RegistryTypeLetter kRegistryTypeLetters[] = {
    {'S', platform::kRegSz, "REG_SZ"},
    {'M', platform::kRegMultiSz, "REG_MULTI_SZ"},
    {'I', platform::kRegDword, "REG_DWORD"},
    {'B', platform::kRegBinary, "REG_BINARY"},
};


}  // namespace kestrun
