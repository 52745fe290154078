// The manifest's text format. Every field is checked, and the end line carries the hash of the
// lines above it, so that a manifest cut short or changed by hand is refused as a whole rather
// than half believed.
#include "release/manifest.h"

#include <charconv>
#include <string_view>

#include "util/text_utils.h"

namespace kestrun {
namespace {

// Ticks are the 100 ns unit of a FILETIME: 10^7 per second and 864000000000 per day.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 0000-03-01 (the start of the civil calendar below) to 1601-01-01.
constexpr int64_t kDaysTo1601 = 584694;

// The proleptic Gregorian calendar counted from 0000-03-01, so that the leap day ends a year.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // January and February count as months of the year before, so a leap day ends its counted year;
  // for 2000-01-01 the year becomes 1999.
  year -= month <= 2 ? 1 : 0;
  // Eras are 400-year cycles of 146097 days; ParseUtcTime passes only years from 1601, so year
  // stays positive and era is a plain quotient.
  const int64_t era = year / 400;
  const int64_t yearOfEra = year - era * 400;
  // Day offsets from March 1: March gives 0, and January (month 1, index 10) gives (153*10+2)/5 =
  // 306.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  // A leap day every 4 years, dropped every 100 and kept every 400; 2000-03-01 has yearOfEra 0 and
  // dayOfEra 0, giving 5*146097 = 730485.
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  const int64_t era = days / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // The corrections take out the era's leap days so far: the leap day ending year 3, dayOfEra
  // 1460, gives (1460-1)/365 = 3, not 4.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string Digits(int64_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, '0') +
         text;
}

// A run of exactly `width` decimal digits at `at`.
bool ReadDigits(std::string_view text, size_t at, size_t width, int64_t& value) {
  // Refuses a run reaching past the text; seven digits at most are read here, far inside int64_t.
  if (at + width > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// A decimal number without sign, blanks or leading zeros.
bool ReadNumber(std::string_view text, uint64_t& value) {
  // Refusing leading zeros gives each number one spelling; a lone "0" still passes.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  // from_chars takes no plus sign or blanks, no minus for an unsigned type, and reports a value
  // beyond uint64_t as an error; the end check refuses trailing text.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "a.b.c.d", each part 0 to 65535 as the version resource holds it.
bool IsVersionText(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  // The <= gives a trailing dot an empty last part, which ReadNumber refuses; "2.0.1" reads but
  // fails on its count of three parts.
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    uint64_t part = 0;
    if (!ReadNumber(text.substr(start, dot - start), part) || part > 65535) return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

bool HasControl(std::string_view text) {
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up, such as UTF-8 letters, out of the control range.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Takes the next blank-ended field off `rest`.
std::string_view NextField(std::string_view& rest) {
  const size_t blank = rest.find(' ');
  const std::string_view field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return field;
}

std::string FormatLine(ManifestKind kind) {
  return std::string(kind == ManifestKind::Release ? "kestrun manifest " : "kestrun installed ") +
         std::to_string(kManifestFormat);
}

bool ParseFileLine(std::string_view rest, ManifestEntry& entry, ManifestKind kind) {
  uint64_t size = 0;
  int64_t time = 0;
  if (!platform::ParseDigest(std::string(NextField(rest)), entry.Hash)) return false;
  if (!ReadNumber(NextField(rest), size)) return false;
  entry.Size = size;
  if (!ParseUtcTime(std::string(NextField(rest)), time)) return false;
  entry.LastWriteTime = time;
  const std::string_view version = NextField(rest);
  // A "-" stands for no version resource and reads back as an empty Version, as ManifestText
  // writes it.
  if (version != "-" && !IsVersionText(version)) return false;
  entry.Version = version == "-" ? std::string() : std::string(version);
  if (rest.empty() || HasControl(rest)) return false;
  // Only a release manifest refuses path separators, since it names files of one folder; install
  // record names are full paths.
  if (kind == ManifestKind::Release && rest.find_first_of("\\/") != std::string_view::npos)
    return false;
  entry.Name = std::string(rest);
  return true;
}

}  // namespace

std::string UtcTimeText(int64_t fileTime) {
  // Splits into whole days and leftover ticks; a fileTime of 0 gives day 0, shifted to 584694,
  // which reads 1601-01-01T00:00:00.0000000Z.
  const int64_t days = fileTime / kTicksPerDay;
  const int64_t ticks = fileTime % kTicksPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days + kDaysTo1601, year, month, day);
  const int64_t seconds = ticks / kTicksPerSecond;
  return Digits(year, 4) + "-" + Digits(month, 2) + "-" + Digits(day, 2) + "T" +
         Digits(seconds / 3600, 2) + ":" + Digits(seconds / 60 % 60, 2) + ":" +
         Digits(seconds % 60, 2) + "." + Digits(ticks % kTicksPerSecond, 7) + "Z";
}

// Accepts only the 28-character form with fixed separators and all seven fraction digits; a
// six-digit fraction or a blank for T fails here.
bool ParseUtcTime(const std::string& text, int64_t& fileTime) {
  // 2026-12-17T15:03:49.1234567Z
  if (text.size() != 28 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[27] != 'Z') {
    return false;
  }
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) ||
      !ReadDigits(text, 8, 2, day) || !ReadDigits(text, 11, 2, hour) ||
      !ReadDigits(text, 14, 2, minute) || !ReadDigits(text, 17, 2, second) ||
      !ReadDigits(text, 20, 7, fraction)) {
    return false;
  }
  // The checks the digit reads cannot make: 2023-02-29 fails through DaysInMonth, hour 24 and
  // second 60 fail, and a year before 1601 would give negative ticks.
  if (year < 1601 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, static_cast<int>(month)) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  // For 1970-01-01 this is 134774 days, times 864000000000 ticks: 116444736000000000.
  const int64_t days =
      DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) - kDaysTo1601;
  fileTime =
      days * kTicksPerDay + ((hour * 60 + minute) * 60 + second) * kTicksPerSecond + fraction;
  return true;
}

// Looks up the upper-case key Index or Put stored, so "APP.EXE" finds "app.exe"; entries changed
// in Files directly are only seen after Index runs again.
const ManifestEntry* Manifest::Find(const std::string& name) const {
  const auto found = byName_.find(UpperAscii(name));
  return found == byName_.end() ? nullptr : &Files[found->second];
}

bool Manifest::Index() {
  byName_.clear();
  byName_.reserve(Files.size());
  bool unique = true;
  for (size_t i = 0; i < Files.size(); ++i)
    unique = byName_.emplace(UpperAscii(Files[i].Name), i).second && unique;
  return unique;
}

void Manifest::Put(const ManifestEntry& entry) {
  const auto found = byName_.find(UpperAscii(entry.Name));
  if (found != byName_.end()) {
    // An identical entry leaves Edited alone; a same-named entry, in any letter case, replaces the
    // old one in its position.
    if (Files[found->second] == entry) return;
    Files[found->second] = entry;
    Edited = true;
    return;
  }
  byName_.emplace(UpperAscii(entry.Name), Files.size());
  Files.push_back(entry);
  Edited = true;
}

std::string ManifestText(const Manifest& manifest, ManifestKind kind) {
  std::string text = FormatLine(kind) + "\n";
  text += "release " + std::to_string(manifest.Release) + "\n";
  text += "published " + UtcTimeText(manifest.Published) + "\n";
  text += "computer " + manifest.Computer + "\n";
  // Written only for an install record that knows its installed release; ParseManifest treats the
  // line as optional there.
  if (kind == ManifestKind::InstallRecord && manifest.InstalledManifest) {
    text += "manifest " + platform::DigestText(*manifest.InstalledManifest) + "\n";
  }
  for (const ManifestEntry& entry : manifest.Files) {
    text += "file " + platform::DigestText(entry.Hash) + " " + std::to_string(entry.Size) + " " +
            UtcTimeText(entry.LastWriteTime) + " " + (entry.Version.empty() ? "-" : entry.Version) +
            " " + entry.Name + "\n";
  }
  // The seal covers every byte before the end line, line ends included, but not the end line
  // itself.
  const platform::Sha256Digest sealed = platform::HashBytes(text.data(), text.size());
  text +=
      "end " + std::to_string(manifest.Files.size()) + " " + platform::DigestText(sealed) + "\n";
  return text;
}

bool ParseManifest(const std::string& text, Manifest& manifest, std::string& why,
                   ManifestKind kind) {
  manifest = Manifest();
  std::string_view rest(text);
  size_t lineNumber = 0;
  size_t lineStart = 0;
  bool ended = false;
  const auto fail = [&](const std::string& reason) {
    why = "line " + std::to_string(lineNumber) + ": " + reason;
    return false;
  };
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // A last line without its line end is refused, so text cut inside any line never parses.
    if (end == std::string_view::npos)
      return fail("the line has no line end (the file is cut short)");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    ++lineNumber;
    // Tested after the line is taken, so any complete line after the end line is refused.
    if (ended) return fail("text after the end line");
    std::string_view fields = line;
    const std::string_view word = NextField(fields);
    if (lineNumber == 1) {
      const std::string format = FormatLine(kind);
      if (line != format) {
        const std::string_view prefix = std::string_view(format).substr(0, format.rfind(' ') + 1);
        return fail(line.substr(0, prefix.size()) == prefix
                        ? "a format version this program does not read"
                        : "not a manifest");
      }
    } else if (lineNumber == 2) {
      if (word != "release" || !ReadNumber(fields, manifest.Release))
        return fail("expected: release N");
    } else if (lineNumber == 3) {
      if (word != "published" || !ParseUtcTime(std::string(fields), manifest.Published)) {
        return fail("expected: published TIME");
      }
    } else if (lineNumber == 4) {
      if (word != "computer" || fields.empty() || HasControl(fields))
        return fail("expected: computer NAME");
      manifest.Computer = std::string(fields);
    } else if (lineNumber == 5 && kind == ManifestKind::InstallRecord && word == "manifest") {
      platform::Sha256Digest digest{};
      if (!platform::ParseDigest(std::string(fields), digest))
        return fail("expected: manifest HASH");
      manifest.InstalledManifest = digest;
    } else if (word == "file") {
      ManifestEntry entry;
      if (!ParseFileLine(fields, entry, kind)) return fail("a file line out of form");
      manifest.Files.push_back(std::move(entry));
    } else if (word == "end") {
      uint64_t count = 0;
      platform::Sha256Digest sealed{};
      if (!ReadNumber(NextField(fields), count)) return fail("expected: end COUNT HASH");
      if (!platform::ParseDigest(std::string(fields), sealed))
        return fail("expected: end COUNT HASH");
      if (count != manifest.Files.size())
        return fail("the count of files does not match the file lines");
      // lineStart is this end line's offset, so the hash covers exactly the bytes ManifestText
      // sealed.
      if (platform::HashBytes(text.data(), lineStart) != sealed)
        return fail("the lines above were changed");
      ended = true;
    } else {
      return fail("an unknown line");
    }
    lineStart = text.size() - rest.size();
  }
  if (!ended) return fail("the end line is missing (the file is cut short)");
  manifest.Digest = platform::HashBytes(text.data(), text.size());
  // Duplicates, compared without regard to case, are found only after all lines; this reason
  // carries no line number.
  if (!manifest.Index()) {
    why = "a file is named twice";
    return false;
  }
  return true;
}

std::vector<platform::RemoteFile> RemoteFiles(const Manifest& manifest) {
  std::vector<platform::RemoteFile> files;
  files.reserve(manifest.Files.size());
  for (const ManifestEntry& entry : manifest.Files) {
    platform::RemoteFile file;
    file.Entry.name = entry.Name;
    file.Entry.size = entry.Size;
    file.Entry.lastWriteTime = entry.LastWriteTime;
    // Every file is listed as archived, whatever attributes the published folder held.
    file.Entry.attributes = platform::kAttrArchive;
    file.Hash = entry.Hash;
    file.Version = entry.Version;
    files.push_back(file);
  }
  return files;
}

}  // namespace kestrun
