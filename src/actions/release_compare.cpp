// The file comparison over a published release. A no-op run reads no installed file: the
// record answers for every file whose size and time it holds; only a file it does not hold yet
// is hashed, once.
#include "actions/release_compare.h"

#include "platform/hash.h"
#include "machine/machine.h"
#include "release/manifest.h"

namespace kestrun {
namespace {

constexpr int64_t kOneMinute = int64_t{60} * 10000000;

bool WithinAMinute(int64_t a, int64_t b) { return (a > b ? a - b : b - a) < kOneMinute; }

}  // namespace

bool ReleaseNeedsUpdate(RunContext& ctx, const ManifestEntry& published, const std::string& target,
                        const std::optional<platform::FoundFile>& targetEntry,
                        bool timeSaysUpdate) {
  if (!targetEntry || ctx.Installed == nullptr) return timeSaysUpdate;
  const bool sameSizeAndMinute = targetEntry->size == published.Size &&
                                 WithinAMinute(targetEntry->lastWriteTime, published.LastWriteTime);
  const ManifestEntry* known = ctx.Installed->Find(target);
  if (known != nullptr && known->Size == targetEntry->size &&
      known->LastWriteTime == targetEntry->lastWriteTime) {
    // The installed bytes are known: the same as published, or another version.
    if (known->Hash == published.Hash) return false;
    return timeSaysUpdate || sameSizeAndMinute;
  }
  if (timeSaysUpdate || !sameSizeAndMinute) return timeSaysUpdate;
  ManifestEntry installed;
  uint64_t size = 0;
  if (platform::HashFile(target, installed.Hash, size) != 0) return timeSaysUpdate;
  installed.Name = target;
  installed.Size = targetEntry->size;
  installed.LastWriteTime = targetEntry->lastWriteTime;
  ctx.Installed->Put(installed);
  return installed.Hash != published.Hash;
}

void RecordInstalled(RunContext& ctx, const ManifestEntry& published, const std::string& target) {
  if (ctx.Installed == nullptr || Installation(ctx).Plans()) return;
  const auto now = Installation(ctx).FindFile(target);
  if (!now || now->size != published.Size || now->lastWriteTime != published.LastWriteTime) return;
  ManifestEntry installed = published;
  installed.Name = target;
  installed.Version.clear();
  ctx.Installed->Put(installed);
}

}  // namespace kestrun
