// A line scanner for ini files that keeps the line numbers the private-profile functions do not
// give: sections, keys and values as those functions see them.
#pragma once

#include <string>
#include <vector>

namespace kestrun {

struct IniKey {
  int Line = 0;
  std::string Name;       // blanks around it removed
  std::string Value;      // blanks and one pair of matching quotes removed, cut to 259 characters
  size_t FullLength = 0;  // the value's length before the cut
};

struct IniSection {
  int Line = 0;
  std::string Name;
  bool Shadowed = false;  // an earlier section of the same name is the one that is read
  std::vector<IniKey> Keys;
  std::vector<int> TextLines;  // lines without "=", which reads pass over
};

struct IniScan {
  bool Utf8Bom = false;     // the first line begins with EF BB BF, which the rules take as text
  std::string LostSection;  // with Utf8Bom: the section whose header the mark hides, if any
  std::vector<int> KeysOutside;  // lines of keys before the first section, never read
  std::vector<IniSection> Sections;
};

/// Scans the text of an ini file as platform::ReadProfileText gives it, by the profile
/// functions' line rules (platform/ini_rules.h).
IniScan ScanIni(const std::string& text);

/// The first section of that name (without regard to ASCII case), or nullptr.
const IniSection* FindSection(const IniScan& scan, const std::string& name);

/// The first key of that name in the section (without regard to ASCII case), or nullptr.
const IniKey* FindKey(const IniSection& section, const std::string& name);

}  // namespace kestrun
