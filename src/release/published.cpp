// What a published release says of one file.
#include "release/published.h"

#include "platform/paths.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

// One minute in FILETIME ticks: 60 * 10^7 = 600000000.
constexpr int64_t kOneMinute = int64_t{60} * 10000000;

bool WithinAMinute(int64_t a, int64_t b) { return (a > b ? a - b : b - a) < kOneMinute; }

}  // namespace

const platform::Sha256Digest* PublishedHash(const Manifest* release,
                                            const std::string& releaseFolder,
                                            const std::string& source) {
  // Only a source directly in the release folder, compared without regard to case, has a published
  // hash.
  if (release == nullptr || !EqualsNoCase(platform::FolderPart(source), releaseFolder))
    return nullptr;
  const ManifestEntry* entry = release->Find(platform::FileNamePart(source));
  return entry == nullptr ? nullptr : &entry->Hash;
}

InstalledAnswer CompareWithRelease(const ManifestEntry& published, const ManifestEntry* known,
                                   const platform::FoundFile& installed, bool timeSaysUpdate) {
  const auto answer = [](bool update) {
    return update ? InstalledAnswer::OutOfDate : InstalledAnswer::Current;
  };
  const bool sameSizeAndMinute = installed.size == published.Size &&
                                 WithinAMinute(installed.lastWriteTime, published.LastWriteTime);
  // The record vouches for the installed bytes only when both size and time match its entry
  // exactly.
  if (known != nullptr && known->Size == installed.size &&
      known->LastWriteTime == installed.lastWriteTime) {
    // The installed bytes are known: the same as published, or another version.
    if (known->Hash == published.Hash) return InstalledAnswer::Current;
    // Known different bytes that agree with the published size within a minute are still out of
    // date; otherwise the time comparison decides.
    return answer(timeSaysUpdate || sameSizeAndMinute);
  }
  if (timeSaysUpdate || !sameSizeAndMinute) return answer(timeSaysUpdate);
  // Example: same size, times 30 seconds apart, no known entry, time says current: only the hash
  // can tell.
  return InstalledAnswer::HashNeeded;
}

}  // namespace kestrun
