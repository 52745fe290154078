// One ini file parsed by the rules of the Windows private-profile functions, and the edits
// WritePrivateProfileStringA makes to its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_rules.h"
#include "platform/name_index.h"

namespace platform {

/// One line of the file: `raw` is its text with its line end, `end` where the line end begins;
/// the parts are offsets into `raw`.
struct IniLine : IniLineParts {
  std::string raw;
  size_t end = 0;
  bool removed = false;  ///< deleted by a write; kept so that positions stay
};

/// A section: its header (none for the lines before the first header) and its lines.
struct IniSection {
  IniLine header;
  bool removed = false;
  std::vector<IniLine> lines;
  NameIndex keys;  ///< the key of each entry that is not removed -> its line
};

/// A parsed ini file that writes edit in place. Reading is linear in the size of the text;
/// look-ups and writes of one value take time independent of the size of the file.
class IniFile {
 public:
  explicit IniFile(const std::string& text);

  /// The file's text with every write so far.
  std::string Text() const;

  /// GetPrivateProfileStringA with a buffer of `bufferSize`: the value of the key, empty when
  /// the section or the key is missing.
  std::string Value(const std::string& section, const std::string& key, size_t bufferSize) const;

  /// The key names of the section, each followed by a zero byte, cut to `bufferSize`.
  std::string KeyNames(const std::string& section, size_t bufferSize) const;

  /// GetPrivateProfileSectionA: the section's lines, each followed by a zero byte, cut to
  /// `bufferSize`.
  std::string SectionLines(const std::string& section, size_t bufferSize) const;

  /// WritePrivateProfileStringA(section, key, value) on the text, names already trimmed; every
  /// byte the write does not concern stays. False when the text stays as it was.
  bool Write(const std::string& section, const std::optional<std::string>& key,
             const std::optional<std::string>& value);

  /// The text after such a write, this file unchanged.
  std::string Written(const std::string& section, const std::optional<std::string>& key,
                      const std::optional<std::string>& value) const;

 private:
  void Parse(const std::string& text);
  void AddLine(IniLine line);
  const IniSection* FindSection(const std::string& section) const;
  const IniLine* FindEntry(const IniSection& section, const std::string& key) const;
  bool SectionLine(const IniLine& line, std::string& out) const;
  bool RemoveSection(size_t index);
  bool SetValue(IniSection& section, const std::string& key, const std::string& value);
  void AddSection(const std::string& section, const std::string& key, const std::string& value);

  std::optional<size_t> FindSectionIndex(const std::string& section) const;
  std::optional<size_t> FindEntryLine(const IniSection& section, const std::string& key) const;

  std::vector<IniSection> sections_;  ///< [0] holds the lines before the first header
  NameIndex sectionIndex_;            ///< the name of each section that is not removed
};

/// A list of zero-terminated strings as Windows cuts it into a buffer of `bufferSize` bytes: a
/// list that does not leave room for two zero bytes is cut to bufferSize - 2 bytes, and the last
/// string, cut or not, keeps its terminating zero.
std::string CutProfileList(std::string list, size_t bufferSize);

}  // namespace platform
