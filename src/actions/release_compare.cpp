// The file comparison over a published release. A no-op run reads no installed file: the
// record answers for every file whose size and time it holds; only a file it does not hold yet
// is hashed, once.
#include "actions/release_compare.h"

#include "platform/hash.h"
#include "machine/machine.h"
#include "release/manifest.h"
#include "release/published.h"

namespace kestrun {

bool ReleaseNeedsUpdate(RunContext& ctx, const ManifestEntry& published, const std::string& target,
                        const std::optional<platform::FoundFile>& targetEntry,
                        bool timeSaysUpdate) {
  if (!targetEntry || ctx.Installed == nullptr) return timeSaysUpdate;
  const InstalledAnswer answer =
      CompareWithRelease(published, ctx.Installed->Find(target), *targetEntry, timeSaysUpdate);
  if (answer != InstalledAnswer::HashNeeded) return answer == InstalledAnswer::OutOfDate;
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
  if (ctx.Installed == nullptr) return;
  const auto now = Installation(ctx).FindFile(target);
  if (!now || now->size != published.Size || now->lastWriteTime != published.LastWriteTime) return;
  ManifestEntry installed = published;
  installed.Name = target;
  installed.Version.clear();
  ctx.Installed->Put(installed);
}

}  // namespace kestrun
