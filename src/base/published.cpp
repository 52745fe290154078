// What the run knows of the published release it installs from.
#include "base/published.h"

#include "platform/paths.h"
#include "util/text_utils.h"
#include "release/manifest.h"

namespace kestrun {

const platform::Sha256Digest* PublishedHash(const RunContext& ctx, const std::string& source) {
  if (ctx.Release == nullptr || !EqualsNoCase(platform::FolderPart(source), ctx.SourcePath))
    return nullptr;
  const ManifestEntry* entry = ctx.Release->Find(platform::FileNamePart(source));
  return entry == nullptr ? nullptr : &entry->Hash;
}

}  // namespace kestrun
