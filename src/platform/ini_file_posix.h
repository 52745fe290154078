// Private to the Linux backend: one ini file parsed by the rules of the Windows private-profile
// functions, and the edits WritePrivateProfileStringA makes to its text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

/// One line of the file: [begin, end) is its text without the line end, `next` where the next
/// line begins. For a header `name` is the section name; for an entry `name` is the key and
/// `value` the text after the first "=", both without the blanks around them.
struct IniLine {
  enum Kind { kBlank, kComment, kHeader, kEntry, kText };
  Kind kind = kBlank;
  size_t begin = 0, end = 0, next = 0;
  size_t nameBegin = 0, nameEnd = 0;
  size_t valueBegin = 0, valueEnd = 0;
};

/// The lines of one section, header excluded: [first, last) indexes into IniFile::lines.
struct IniSection {
  size_t header = 0, first = 0, last = 0;
  std::unordered_map<std::string, size_t> keys;  ///< folded key name -> line of its first entry
};

/// A parsed ini file. Reading is linear in the size of the text; look-ups take constant time.
class IniFile {
 public:
  explicit IniFile(std::string text);

  const std::string& Text() const { return text_; }

  /// GetPrivateProfileStringA with a buffer of `bufferSize`: the value of the key, empty when
  /// the section or the key is missing.
  std::string Value(const std::string& section, const std::string& key, size_t bufferSize) const;

  /// The key names of the section, each followed by a zero byte, cut to `bufferSize`.
  std::string KeyNames(const std::string& section, size_t bufferSize) const;

  /// GetPrivateProfileSectionA: the section's lines, each followed by a zero byte, cut to
  /// `bufferSize`.
  std::string SectionLines(const std::string& section, size_t bufferSize) const;

  /// The text after WritePrivateProfileStringA(section, key, value); names already trimmed.
  std::string Written(const std::string& section, const std::optional<std::string>& key,
                      const std::optional<std::string>& value) const;

 private:
  const IniSection* FindSection(const std::string& section) const;
  const IniLine* FindEntry(const IniSection& section, const std::string& key) const;
  std::string Part(size_t begin, size_t end) const { return text_.substr(begin, end - begin); }
  void Classify(IniLine& line) const;
  bool SectionLine(const IniLine& line, std::string& out) const;
  std::string WithoutSection(const IniSection& section) const;
  std::string WithValue(const IniSection& section, const std::string& key,
                        const std::string& value) const;

  std::string text_;
  std::vector<IniLine> lines_;
  std::vector<IniSection> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  ///< folded name -> first section
};

/// A list of zero-terminated strings as Windows cuts it into a buffer of `bufferSize` bytes: a
/// list that does not leave room for two zero bytes is cut to bufferSize - 2 bytes, and the last
/// string, cut or not, keeps its terminating zero.
std::string CutProfileList(std::string list, size_t bufferSize);

}  // namespace platform
