// A line scanner for ini files with the private-profile reading rules.
#include "script/ini_scan.h"

#include "util/text_utils.h"
#include "platform/ini_rules.h"

namespace kestrun {
namespace {

// Values are cut to this many characters; ScanIni keeps the uncut length in FullLength, so a
// 300-character value is stored as 259 characters with FullLength 300.
constexpr size_t kValueLimit = 259;

// Copies the half-open range [begin, end) of a line, using offsets that ClassifyIniLine gave for
// that same line.
std::string Part(std::string_view line, size_t begin, size_t end) {
  return std::string(line.substr(begin, end - begin));
}

}  // namespace

IniScan ScanIni(const std::string& text) {
  IniScan scan;
  // rfind starting at position 0 can only match at the start, so this tests for the three marker
  // bytes as a prefix.
  scan.Utf8Bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
  IniSection* current = nullptr;
  int number = 0;
  for (size_t pos = 0, end = 0, next = 0; pos < text.size(); pos = next) {
    platform::IniLineBounds(text, pos, end, next);
    ++number;
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    const platform::IniLineParts parts = platform::ClassifyIniLine(line);
    if (parts.kind == platform::IniLineParts::kHeader) {
      IniSection section;
      section.Line = number;
      section.Name = Part(line, parts.nameBegin, parts.nameEnd);
      // The search runs before the push, so it sees only earlier sections: the first section with
      // this name, ignoring ASCII case, marks every later one as shadowed.
      section.Shadowed = FindSection(scan, section.Name) != nullptr;
      scan.Sections.push_back(section);
      // current points into Sections and is reset right after each push_back, so a reallocation
      // caused by a later header is always followed by a fresh pointer.
      current = &scan.Sections.back();
      continue;
    }
    // A line beginning with the marker was not taken as a header above; classifying it again
    // without the three bytes gives the section that the marker hides.
    if (scan.Utf8Bom && number == 1 && line.size() > 3) {
      const platform::IniLineParts hidden = platform::ClassifyIniLine(line.substr(3));
      if (hidden.kind == platform::IniLineParts::kHeader) {
        scan.LostSection = Part(line.substr(3), hidden.nameBegin, hidden.nameEnd);
      }
    }
    if (parts.kind == platform::IniLineParts::kText && current != nullptr)
      current->TextLines.push_back(number);
    if (parts.kind != platform::IniLineParts::kEntry) continue;
    // When a marker hides the first header, the keys below it land here too, because current is
    // still null.
    if (current == nullptr) {
      scan.KeysOutside.push_back(number);
      continue;
    }
    IniKey key;
    key.Line = number;
    key.Name = Part(line, parts.nameBegin, parts.nameEnd);
    key.Value = std::string(platform::UnquotedIniValue(
        line.substr(parts.valueBegin, parts.valueEnd - parts.valueBegin)));
    key.FullLength = key.Value.size();
    if (key.Value.size() > kValueLimit) key.Value.resize(kValueLimit);
    current->Keys.push_back(key);
  }
  return scan;
}

const IniSection* FindSection(const IniScan& scan, const std::string& name) {
  for (const IniSection& section : scan.Sections) {
    if (EqualsNoCase(section.Name, name)) return &section;
  }
  return nullptr;
}

const IniKey* FindKey(const IniSection& section, const std::string& name) {
  for (const IniKey& key : section.Keys) {
    if (EqualsNoCase(key.Name, name)) return &key;
  }
  return nullptr;
}

}  // namespace kestrun
