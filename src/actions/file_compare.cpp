// The out-of-date decision of File items and its measurements. Times are compared in whole
// milliseconds, so the one-minute threshold is exact whatever the rounding of day fractions.
#include "actions/file_compare.h"
#include "machine/machine.h"

#include <cstdlib>

#include "util/errors.h"
#include "base/run_context.h"
#include "util/text_utils.h"
#include "platform/files.h"
#include "platform/system.h"
#include "source/source.h"

namespace kestrun {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kOneMinuteMs = 60000;
// Days from 1899-12-30, the day zero of the program's date-times, to 1970-01-01.
constexpr int64_t kEpochOffsetDays = 25569;

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t ToMilliseconds(int year, int month, int day, int hour, int minute, int second, int ms) {
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kEpochOffsetDays;
  return days * kMsPerDay + ((hour * 60 + minute) * 60 + second) * int64_t{1000} + ms;
}

double ToDays(int64_t milliseconds) { return static_cast<double>(milliseconds) / kMsPerDay; }

std::optional<int64_t> LocalWriteTimeMs(const platform::FoundFile& entry) {
  platform::LocalTime t;
  if (!platform::FileTimeToLocal(entry.lastWriteTime, t)) return std::nullopt;
  return ToMilliseconds(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

// The source time as the directory search of the source folder reports it: a DOS date-time.
// A time that has none (before 1980, after 2107) is taken on its full time stamp, so such a
// file is compared by the same one-minute rule instead of ending the run.
int64_t SourceDateTimeMs(const platform::FoundFile& source) {
  uint16_t date = 0, time = 0;
  const bool converted = platform::FileTimeToDos(source.lastWriteTime, date, time);
  const int year = (date >> 9) + 1980, month = (date >> 5) & 15, day = date & 31;
  const int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (!converted || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    if (const auto full = LocalWriteTimeMs(source)) return *full;
    throw util::RunError("Invalid argument to date encode");
  }
  return ToMilliseconds(year, month, day, hour, minute, second, 0);
}

int CountVersionWords(const std::string& text) {
  int words = 0;
  bool inWord = false;
  for (char c : text) {
    const bool wordChar = c != '.';
    if (wordChar && !inWord) ++words;
    inWord = wordChar;
  }
  return words;
}

}  // namespace

bool HasFlag(const std::string& flags, const char* word) {
  return flags.find(word) != std::string::npos;
}

int64_t FileSizeOf(const std::string& path) {
  const auto entry = platform::FindFileEntry(path);
  return entry ? static_cast<int64_t>(entry->size) : -1;
}

std::optional<double> FileWriteTime(const std::string& path) {
  const auto entry = platform::FindFileEntry(path);
  if (!entry) return std::nullopt;
  const auto ms = LocalWriteTimeMs(*entry);
  if (!ms) return std::nullopt;
  return ToDays(*ms);
}

namespace {

// "a.b.c.d", or empty when the file has no version.
std::string VersionText(bool found, const uint16_t parts[4]) {
  if (!found) return std::string();
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

std::string OrOwnProgram(const std::string& path) {
  return path.empty() ? platform::OwnProgramPath() : path;
}

}  // namespace

std::string FileVersionText(const std::string& path) {
  uint16_t parts[4] = {};
  return VersionText(platform::ReadFileVersion(OrOwnProgram(path), parts), parts);
}

std::string FileVersionText(Machine& machine, const std::string& path) {
  uint16_t parts[4] = {};
  return VersionText(machine.ReadFileVersion(OrOwnProgram(path), parts), parts);
}

bool ParseVersion(const std::string& text, uint32_t& high, uint32_t& low) {
  high = 0;
  low = 0;
  const int words = CountVersionWords(text);
  if (words > 4) return false;
  uint32_t parts[4] = {};
  for (int i = 1; i <= words; ++i) {
    int32_t value = 0;
    if (!ParseInteger(FieldAt(i, text, "."), value)) return false;
    parts[i - 1] = static_cast<uint32_t>(value);
  }
  // Components beyond 16 bits wrap when packed, as 32-bit arithmetic does.
  high = parts[0] * 65536u + parts[1];
  low = parts[2] * 65536u + parts[3];
  return true;
}

int CompareVersions(const std::string& a, const std::string& b) {
  uint32_t highA = 0, lowA = 0, highB = 0, lowB = 0;
  ParseVersion(a, highA, lowA);
  ParseVersion(b, highB, lowB);
  if (highA != highB) return highA < highB ? -1 : 1;
  if (lowA != lowB) return lowA < lowB ? -1 : 1;
  return 0;
}

double SourceDateTime(const platform::FoundFile& source) {
  return ToDays(SourceDateTimeMs(source));
}

bool NeedsUpdate(RunContext& ctx, const platform::FoundFile& source, const std::string& target,
                 const std::string& flags) {
  return NeedsUpdate(ctx, source, target, Installation(ctx).FindFile(target), flags);
}

bool NeedsUpdate(RunContext& ctx, const platform::FoundFile& source, const std::string& target,
                 const std::optional<platform::FoundFile>& targetEntry, const std::string& flags) {
  const bool keep = HasFlag(flags, kFlagKeepNewest);
  const bool checkVersion = HasFlag(flags, kFlagCheckVersion);
  // A missing target counts as older in every respect.
  int ver = 1;
  int64_t ageMs = kMsPerDay;
  const std::optional<int64_t> targetMs =
      targetEntry ? LocalWriteTimeMs(*targetEntry) : std::optional<int64_t>();
  if (targetMs) {
    // Version resources are read only when the version counts: reading them costs two file
    // opens per item on a check that runs at every start of the application.
    // The source answers for its own files: a file on a web server has the version its
    // manifest gives.
    uint16_t parts[4] = {};
    const bool sourceVersion =
        checkVersion && Sources(ctx).ReadVersion(ctx.SourcePath + source.name, parts);
    ver = checkVersion ? CompareVersions(VersionText(sourceVersion, parts),
                                         FileVersionText(Installation(ctx), target))
                       : 0;
    ageMs = SourceDateTimeMs(source) - *targetMs;
  }
  if (!HasFlag(flags, kFlagNotCheckSize)) {
    const int64_t targetSize = targetEntry ? static_cast<int64_t>(targetEntry->size) : -1;
    if (static_cast<int64_t>(source.size) != targetSize) return true;
  }
  if (checkVersion && (keep ? ver > 0 : ver != 0)) return true;
  if (!HasFlag(flags, kFlagNotCheckDateTime)) {
    if (keep ? ageMs >= kOneMinuteMs : std::llabs(ageMs) >= kOneMinuteMs) return true;
  }
  return false;
}

}  // namespace kestrun
