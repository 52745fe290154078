// A line scanner for ini files with the private-profile reading rules.
#include "script/ini_scan.h"

#include "base/text_utils.h"

namespace kestrun {
namespace {

constexpr size_t kValueLimit = 259;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Characters of a UTF-16LE file as single bytes: the scripts' vocabulary is ASCII.
std::string FromUtf16(const std::string& bytes) {
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += bytes[i + 1] == 0 ? bytes[i] : '?';
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

IniScan ScanIni(const std::string& bytes) {
  IniScan scan;
  const bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  scan.Utf8Bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
  const std::vector<std::string> lines = Lines(utf16 ? FromUtf16(bytes) : bytes);
  IniSection* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string line = TrimBlanks(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      IniSection section;
      section.Line = number;
      section.Name = TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      section.Shadowed = FindSection(scan, section.Name) != nullptr;
      scan.Sections.push_back(section);
      current = &scan.Sections.back();
      continue;
    }
    if (scan.Utf8Bom && i == 0 && line.size() > 3 && line[3] == '[') {
      const size_t close = line.find(']');
      scan.LostSection = TrimBlanks(line.substr(4, close == std::string::npos ? std::string::npos : close - 4));
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (current == nullptr) {
      scan.KeysOutside.push_back(number);
      continue;
    }
    IniKey key;
    key.Line = number;
    key.Name = TrimBlanks(line.substr(0, equals));
    key.Value = Unquote(TrimBlanks(line.substr(equals + 1)));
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
