// The vocabulary of the action part of a script: the action sections with their letters and
// default item orders, the item kinds with their key stems, headers and fields, the flag words
// of File items and the type letters of Reg values. The dispatcher and the actions run on these
// tables and the script check reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/item.h"
#include "platform/registry.h"

namespace kestrun {

/// Keys that order the run: SectionOrder in [Options], ItemOrder in each action section.
inline constexpr char kSectionOrderKey[] = "SectionOrder";
inline constexpr char kDefaultSectionOrder[] = "IUD";
inline constexpr char kItemOrderKey[] = "ItemOrder";

struct SectionSpec {
  char Letter;  // its letter in SectionOrder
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
  ItemKind Kind;
  char Letter;       // ItemOrder letter
  const char* Stem;  // item keys are {Stem}{N}
  const char* Header;
  const char* ItemField;       // a further key {Stem}{N}{ItemField}, or nullptr
  const char* EntryInfix;      // entries are {Stem}{N}{EntryInfix}{M}{field}, or nullptr
  const char* EntryFields[3];  // the first one leads: the list ends where it is missing
  size_t DeleteReads;          // how many of the entry fields an item of the Delete section reads
  int CarriedField;            // a field an entry without it takes from the entry before, or -1
};

/// Every item kind: its letter, keys, header and record shape. The run binds one procedure to
/// each (BindItemProcedures).
inline constexpr KindSpec kItemKinds[] = {
    {ItemKind::BdeAlias, 'B', "BDEAlias", "   BDE aliases:", "Params", nullptr, {}, 0, -1},
    {ItemKind::Dir, 'D', "Dir", "   directories:", nullptr, nullptr, {}, 0, -1},
    {ItemKind::File, 'F', "File", "   files:", "Flags", nullptr, {}, 0, -1},
    {ItemKind::Ini,
     'I',
     "Ini",
     "   ini-files:",
     nullptr,
     "Val",
     {"Name", "Section", "Value"},
     2,
     1},
    {ItemKind::Reg,
     'R',
     "Reg",
     "   registry keys:",
     nullptr,
     "Val",
     {"Name", "Type", "Value"},
     1,
     -1},
    {ItemKind::Text, 'T', "Text", "   text files:", nullptr, "Str", {"Prefix", "Full"}, 2, -1},
};

inline constexpr size_t kItemKindCount = std::size(kItemKinds);

// A kind's number is its row: the procedures and look-ups index the table by it.
static_assert(
    [] {
      for (size_t k = 0; k < kItemKindCount; ++k) {
        if (static_cast<size_t>(kItemKinds[k].Kind) != k) return false;
      }
      return true;
    }(),
    "kItemKinds lists the kinds in the order of ItemKind");

/// The row of a kind.
constexpr const KindSpec& KindOf(ItemKind kind) { return kItemKinds[static_cast<size_t>(kind)]; }

/// The kind letters as a manual lists them: "B, D, F, I, R, T".
std::string KindLetterList();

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
