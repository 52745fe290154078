// The check's look at the source folder: whether it can be reached, its published release (on a
// share or a web server), and the files the run needs from it.
#include "script/checker.h"

#include <cctype>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/release_io.h"
#include "release/install_record.h"
#include "release/manifest.h"
#include "release/trust.h"
#include "release/release_signature.h"
#include "script/constants.h"
#include "script/options.h"
#include "util/errors.h"
#include "util/text_utils.h"

namespace kestrun::checking {

void Checker::FindSourceFolder(const ScriptFile& main) {
  std::string source = OptionValue(main, kSourcePathOption);
  if (source.empty() || releaseCheck_ == ReleaseCheck::InProgramFolder) {
    source = ctx_.ProgramFolder;
  } else if (!platform::EndsWithSeparator(source)) {
    source += platform::kPathSeparator;
  }
  source_ = ExpandConstants(ctx_, source, false);
  uint32_t attributes = 0;
  if (platform::IsUrl(source_)) {
    if (source_.back() != '/') source_.back() = '/';
    sourceReachable_ = FetchRemoteRelease(main);
  } else {
    sourceReachable_ = platform::QueryAttributes(source_, attributes) == 0 &&
                       (attributes & platform::kAttrDirectory) != 0;
  }
  SetConstantValue(ctx_, "srcdir", source_.substr(0, source_.size() - 1));
  if (!sourceReachable_) {
    const IniKey* key = OptionKey(main, kSourcePathOption);
    Add(main, key == nullptr ? 0 : key->Line, false,
        "the source folder " + source_ + " cannot be reached: its files are not checked");
  }
}

// A source folder on a web server is what its manifest names: false when the server cannot
// be reached; a server without a manifest, or one that cannot be read, is an error.
bool Checker::FetchRemoteRelease(const ScriptFile& main) {
  remote_ = true;
  const IniKey* key = OptionKey(main, kSourcePathOption);
  const int line = key == nullptr ? 0 : key->Line;
  std::string text, why;
  platform::HttpValidators validators;
  bool notModified = false;
  const uint32_t code = platform::FetchFile(source_ + kManifestName, std::nullopt, text, validators,
                                            notModified, why);
  if (code == util::kErrorNetworkUnreachable) return false;
  Manifest release;
  if (code == util::kErrorFileNotFound) {
    Add(main, line, true,
        std::string("the release on the web server is incomplete: ") + kManifestName +
            " is missing: runs change nothing");
    return true;
  }
  if (code != 0 || !ParseManifest(text, release, why)) {
    Add(main, line, true,
        std::string("the release on the web server cannot be read: ") + why +
            ": runs change nothing");
    return true;
  }
  const std::vector<platform::RemoteFile> files = RemoteFiles(release);
  platform::ServeRemoteFolder(source_, files);
  std::vector<platform::FoundFile> entries;
  for (const platform::RemoteFile& file : files) entries.push_back(file.Entry);
  if (releaseCheck_ == ReleaseCheck::Held)
    JudgeAsTheRunDoes(main, true, &text, platform::FolderListing(source_, entries, 0));
  release_ = std::move(release);
  return true;
}

// A source folder with a manifest is a published release: runs see only the files it names,
// and refuse the whole release when one of them is missing or differs from its record, or
// (with publisher keys) when the release is not signed or older than the one installed.
void Checker::CheckRelease(const ScriptFile& main) {
  if (remote_ || releaseCheck_ != ReleaseCheck::Held || !sourceReachable_) return;
  const bool hasManifest = SourceHas(kManifestName);
  if (!hasManifest && PublisherKeys(main).empty()) return;
  std::string text;
  const bool read = hasManifest && platform::ReadWholeFile(source_ + kManifestName, text,
                                                            platform::kLargestReleaseFile) == 0;
  const ReleaseVerdict verdict = JudgeAsTheRunDoes(main, hasManifest, read ? &text : nullptr,
                                                   platform::FolderListing(source_));
  if (verdict.Release == nullptr) return;
  const std::string number = std::to_string(verdict.Release->Release);
  for (platform::DirSearch search(source_ + "*"); search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    if (PlainFile(found) && !EqualsNoCase(found.name, kManifestName) &&
        !EqualsNoCase(found.name, kSignatureName) &&
        verdict.Release->Find(found.name) == nullptr) {
      Add(main, SourcePathLine(main), false,
          found.name + " is in the source folder but not in the published release " + number +
              ": runs ignore it");
    }
  }
  release_ = *verdict.Release;
}

int Checker::SourcePathLine(const ScriptFile& main) {
  const IniKey* key = OptionKey(main, kSourcePathOption);
  return key == nullptr ? 0 : key->Line;
}

// The keys of the installed script, as the run reads them: PublisherKey, then PublisherKey2,
// ... up to the first missing number.
std::vector<std::string> Checker::PublisherKeys(const ScriptFile& main) {
  std::vector<std::string> keys;
  for (int n = 1;; ++n) {
    const std::string text =
        OptionValue(main, kPublisherKeyOption + (n == 1 ? std::string() : std::to_string(n)));
    if (text.empty()) break;
    keys.push_back(PublisherKeyOf(text));
  }
  return keys;
}

// The run's own decision over the source folder's release (the manifest's bytes, or null when
// they cannot be read), reported as an error on the SourcePath line when it refuses.
ReleaseVerdict Checker::JudgeAsTheRunDoes(const ScriptFile& main, bool hasManifest,
                                          const std::string* manifest,
                                          const platform::FolderListing& listing) {
  ReleaseEvidence evidence;
  evidence.Keys = PublisherKeys(main);
  evidence.HasManifest = hasManifest;
  evidence.Manifest = manifest;
  evidence.Listing = &listing;
  const Manifest record = LoadInstallRecord(ctx_.ProgramFolder);
  evidence.Installed = &record;
  std::string signature;
  if (!evidence.Keys.empty() && ReadSignatureFile(source_, signature))
    evidence.Signature = &signature;
  ReleaseVerdict verdict = JudgeRelease(evidence);
  std::string text;
  if (verdict.Kind == Trust::Incomplete && verdict.File == kManifestName) {
    text = std::string("the release on the share is incomplete: ") + kManifestName +
           " cannot be read" + (verdict.Why.empty() ? std::string() : " (" + verdict.Why + ")");
  } else if (verdict.Kind == Trust::Incomplete) {
    text = "the release on the share is incomplete: " + verdict.File +
           " differs from the published release " + std::to_string(verdict.Release->Release);
  } else if (verdict.Kind != Trust::Trusted && verdict.Kind != Trust::NoRelease) {
    text = RefusalText(verdict);
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    text.pop_back();  // its full stop
  }
  if (!text.empty()) Add(main, SourcePathLine(main), true, text + ": runs change nothing");
  return verdict;
}

bool Checker::PlainFile(const platform::FoundFile& found) {
  return (found.attributes &
          (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem)) == 0;
}

// With a published release: whether it names a file matching `name` (wildcards allowed). The
// file being in the folder is asked separately, so that each absence has its own message.
bool Checker::ReleaseHas(const std::string& name) const {
  if (!release_) return true;
  for (const ManifestEntry& entry : release_->Files) {
    if (platform::MatchesPattern(name, entry.Name)) return true;
  }
  return false;
}

std::string Checker::NotInRelease() const {
  return " is in the source folder but not in the published release " +
         std::to_string(release_->Release) + ": runs do not see it";
}

// True when the source folder holds a normal file matching the name (wildcards allowed), as
// the File action's search finds it.
bool Checker::SourceHas(const std::string& name) const {
  if (remote_) return ReleaseHas(name);
  platform::DirSearch search(source_ + name);
  for (; search.Status() == 0; search.Next()) {
    const uint32_t a = search.Current().attributes;
    if ((a & (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem)) == 0)
      return true;
  }
  return false;
}

void Checker::CheckRun(const ScriptFile& file, const IniKey& key) {
  const std::string command = ExpandConstants(ctx_, key.Value, false);
  if (command.empty()) return;
  std::string name;
  if (command[0] == '"') {
    name = command.substr(1, command.find('"', 1) - 1);
  } else {
    name = command.substr(0, command.find_first_of(" \t"));
  }
  uint32_t attributes = 0;
  if (platform::QueryAttributes(ctx_.ProgramFolder + name, attributes) == 0) return;
  if (sourceReachable_ && SourceHas(platform::FileNamePart(name))) {
    if (!BroughtByFileItem(name)) {
      Add(file, key.Line, true,
          "the Run program " + name +
              " is in the source folder, but no File item of "
              "[Insert] or [Update] brings it into the program folder: the run cannot start it "
              "(exit code 2)");
    }
    return;
  }
  Add(file, key.Line, true,
      "the Run program " + name + " is neither in the program folder nor in the source folder");
}

// The self-check replaces the installed script only when the shared one differs in size or
// in time by a minute or more: a script edited on the share within a minute of the installed
// one, to the same size, is not taken.
void Checker::CheckSharedScript(const ScriptFile& main) {
  const std::string shared = source_ + platform::FileNamePart(main.Name);
  const auto installedEntry = platform::FindFileEntry(main.Path);
  const auto sharedEntry = platform::FindFileEntry(shared);
  if (!installedEntry || !sharedEntry || installedEntry->size != sharedEntry->size) return;
  constexpr int64_t kOneMinute = 60LL * 10000000;  // in 100-nanosecond steps
  const int64_t apart = sharedEntry->lastWriteTime - installedEntry->lastWriteTime;
  if (apart >= kOneMinute || apart <= -kOneMinute) return;
  std::string installedBytes, sharedBytes;
  if (!ReadBytes(main.Path, installedBytes) || !ReadBytes(shared, sharedBytes) ||
      installedBytes == sharedBytes)
    return;
  Add(main, 0, false,
      "the script in the source folder differs from the installed one, but their sizes are the "
      "same "
      "and their times within a minute: the run keeps the installed one");
}

void Checker::CheckOwnFiles(const ScriptFile& main) {
  if (!sourceReachable_) return;
  CheckSharedScript(main);
  const RunContext& ctx = ctx_;
  std::string language = OptionValue(main, kLanguageOption);
  if (!language.empty()) {
    const size_t dot = ctx.ProgramFileName.rfind('.');
    language = ctx.ProgramFileName.substr(0, dot) + language;
  }
  for (const std::string& name : {ctx.ProgramFileName, language, OptionValue(main, kSettingsOption),
                                  platform::FileNamePart(main.Name)}) {
    if (!name.empty() && !SourceHas(name)) {
      const IniKey* key = OptionKey(main, kSourcePathOption);
      Add(main, key == nullptr ? 0 : key->Line, true,
          "the program's own file " + name + " is not in the source folder " + source_);
    } else if (!name.empty() && !ReleaseHas(name)) {
      const IniKey* key = OptionKey(main, kSourcePathOption);
      Add(main, key == nullptr ? 0 : key->Line, true,
          "the program's own file " + name + NotInRelease());
    }
  }
}

}  // namespace kestrun::checking
