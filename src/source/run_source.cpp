// The run's source: each source folder answered by the kind of source it is.
#include <memory>

#include "platform/http.h"
#include "source/source_kinds.h"

namespace kestrun {
namespace {

// The one place that tells a folder on a web server from one the file system reaches.
class RunSource : public Source {
 public:
  // Only the web source is given the program folder, because the share source keeps nothing for
  // the next run.
  explicit RunSource(const std::string& programFolder) : web_(programFolder) {}

  // Each method below picks its source from the folder or path it is given. A folder's listing,
  // manifest and files therefore reach the same source only while IsUrl answers alike for the
  // folder and for the paths inside it.
  const platform::FolderListing& Listing(const std::string& folder) override {
    return For(folder).Listing(folder);
  }
  void Confine(const std::string& folder, std::vector<platform::FoundFile> entries) override {
    For(folder).Confine(folder, std::move(entries));
  }
  std::optional<platform::FoundFile> Entry(const std::string& path) override {
    return For(path).Entry(path);
  }
  bool ReadVersion(const std::string& path, uint16_t parts[4]) override {
    return For(path).ReadVersion(path, parts);
  }
  uint32_t CopyInto(Machine& machine, const std::string& path, const std::string& target,
                    const platform::Sha256Digest* expected) override {
    return For(path).CopyInto(machine, path, target, expected);
  }
  std::string ReadableCopy(const std::string& path, const platform::Sha256Digest* expected,
                           uint32_t& code) override {
    return For(path).ReadableCopy(path, expected, code);
  }
  bool NeedsManifest(const std::string& folder) override {
    return For(folder).NeedsManifest(folder);
  }
  uint32_t ReadManifest(const std::string& folder, std::string& text, std::string& why) override {
    return For(folder).ReadManifest(folder, text, why);
  }
  bool ReadSignature(const std::string& folder, std::string& signature) override {
    return For(folder).ReadSignature(folder, signature);
  }
  std::string KeptSignature(const std::string& folder, const std::string& manifest) override {
    return For(folder).KeptSignature(folder, manifest);
  }
  void Accepted(const std::string& folder, const std::string& manifest,
                const std::string& signature) override {
    For(folder).Accepted(folder, manifest, signature);
  }
  // Both sources are asked in turn, but the share source's Keep does nothing. Only the web source
  // writes what it kept through machine.
  void Keep(Machine& machine) override {
    share_.Keep(machine);
    web_.Keep(machine);
  }

 private:
  // A URL goes to the web source, and any other path, whether a share or a local folder, goes to
  // the share source.
  Source& For(const std::string& path) {
    if (platform::IsUrl(path)) return web_;
    return share_;
  }

  ShareSource share_;
  WebSource web_;
};

}  // namespace

// The caller owns the returned source, and both of its kinds live as long as it does.
std::unique_ptr<Source> MakeRunSource(const std::string& programFolder) {
  return std::make_unique<RunSource>(programFolder);
}

}  // namespace kestrun
