// The release store's commands. A store holds each distinct file once, named by its SHA-256
// (content/ab/abcd...), each release's manifest under releases/N/, and one file per channel under
// channels/. Files are written under a temporary name and renamed: content before the manifest
// that names it, the manifest last, so a killed command leaves no release that is half there.
#include "cli/store.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cli/release_folder.h"
#include "cli/store_files.h"
#include "console/screen.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/release_io.h"
#include "platform/run_lock.h"
#include "platform/system.h"
#include "release/channel.h"
#include "release/channel_change.h"
#include "release/manifest.h"
#include "release/release_signature.h"
#include "script/ini_scan.h"
#include "script/options.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

// This is the upper bound for /expires:DAYS. Any value from 0 to 3650 is accepted.
constexpr uint32_t kMostDays = 3650;

// A refusal or failure: nothing was changed. `what` is "added" for /add, else "changed".
int Refuse(const std::string& why, const char* what = "changed") {
  // Every refusal prints a closing sentence, such as "Nothing was added." for /add, and returns
  // kExitFailure.
  Write("=> " + why + " Nothing was " + what + ".\n");
  Flush();
  return kExitFailure;
}

// The store's root from /store:STORE; false with the reason when it is no folder this program
// writes (a web server's copy is made from the store on a share).
bool StoreRoot(const CommandLine& line, Store& store, std::string& why) {
  const std::string given = line.Value(Switch::Store);
  // The commands write files and rename them, so a store given as a web address is refused before
  // anything else.
  if (platform::IsUrl(given)) {
    why = "The store " + given +
          " is on a web server: the commands work on the store's folder (a share or a local "
          "folder), which is then copied to the server.";
    return false;
  }
  // The root is kept with a trailing separator, so store paths can be built by appending names.
  store.Root = WithSeparator(given);
  return true;
}

std::string ChannelName(const CommandLine& line, std::string& why) {
  // Without /channel the default channel is used.
  std::string name = line.Has(Switch::Channel) ? line.Value(Switch::Channel) : kDefaultChannel;
  // The name is checked as given and only then lowercased, so two names that differ only in letter
  // case reach the same channel. Callers treat the empty result as a refusal and use `why`.
  if (!IsChannelName(name)) {
    why = "The name " + name +
          " is no channel name (1 to 32 letters, digits, - and _; no device name).";
    return std::string();
  }
  for (char& c : name) c = LowerAscii(c);
  return name;
}

// /expires:DAYS; none when not given; false when it is not a number of days.
bool ExpiryDays(const CommandLine& line, std::optional<uint32_t>& days, std::string& why) {
  // When /expires is absent, `days` stays empty and the call succeeds; that is a different case
  // from /expires:0.
  if (!line.Has(Switch::Expires)) return true;
  uint64_t value = 0;
  const std::string text = line.Value(Switch::Expires);
  // For example, "30" gives 30 days, while "3651" and text that is not a number are refused.
  if (!ReadDecimal(text, value) || value > kMostDays) {
    why = "The number of days " + text + " is not one from 0 to " + std::to_string(kMostDays) + ".";
    return false;
  }
  days = static_cast<uint32_t>(value);
  return true;
}

std::string ExpiryText(const Channel& channel) {
  // A channel without an expiry time is shown as never expiring.
  return channel.Expires ? "expires on " + ShortUtcText(*channel.Expires) : "never expires";
}

// ---- /add ----

// The update script of a release folder named by none: its one .ini file whose [Options] name
// SourcePath. Empty with the reason when there is none or more than one.
std::string FindReleaseScript(const std::string& folder, std::string& why) {
  std::vector<std::string> scripts;
  // Only .ini files that count as release files are looked at. A file that cannot be read is
  // skipped without a message.
  for (platform::DirSearch search(folder + "*.ini"); search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    std::string text;
    if (!IsReleaseFile(found) || platform::ReadWholeFile(folder + found.name, text) != 0) continue;
    const IniScan scan = ScanIni(text);
    const IniSection* options = FindSection(scan, "Options");
    if (options != nullptr && FindKey(*options, kSourcePathOption) != nullptr)
      scripts.push_back(found.name);
  }
  // Exactly one script is needed. When there are more, the message names only the first two found.
  if (scripts.size() == 1) return scripts.front();
  why = scripts.empty()
            ? "The folder " + folder +
                  " holds no update script (an .ini file whose [Options] name SourcePath)."
            : "The folder " + folder + " holds more than one update script (" + scripts[0] + ", " +
                  scripts[1] + "): name the release's one, kestrun SCRIPT /store:... /add:...";
  return std::string();
}

// Every check happens before the store is touched. The folder must exist and must not be a store,
// the key must sign, the script must pass its check, and every file must be hashed. Only after
// that is the store created if needed, opened and locked.
int Add(const CommandLine& line, const Store& store) {
  const std::string folder = WithSeparator(line.Value(Switch::Add));
  Write("=> Adding " + folder + " to the store " + store.Root + "...\n");
  std::string why;
  if (!IsFolder(folder)) return Refuse("The folder " + folder + " cannot be found.", "added");
  // A folder holding the store marker is refused, so a store cannot be added as a release of
  // itself or of another store.
  if (platform::FindFileEntry(folder + kStoreMarkerName))
    return Refuse("The folder " + folder + " is a release store, not a release.", "added");
  bool make = false;
  // StoreToMake sets `make` when the store is to be created. The store is only made later, after
  // every file has been hashed.
  if (!StoreToMake(store, make, why)) return Refuse(why, "added");
  std::string pem;
  if (line.Has(Switch::Sign) && !ReadSigningKey(line.Value(Switch::Sign), pem, why))
    return Refuse(why, "added");
  const std::string script =
      line.Script.empty() ? FindReleaseScript(folder, why) : platform::FileNamePart(line.Script);
  if (script.empty()) return Refuse(why, "added");
  const std::string self = platform::OwnProgramPath();
  if (!CheckReleaseScript(folder, script, platform::FileNamePart(self), platform::ComputerName(),
                          ReleaseCheck::InProgramFolder)) {
    return Refuse("The release's script " + folder + script + " has errors.", "added");
  }

  // Every file is read and hashed before the store is touched.
  Manifest manifest;
  uint64_t bytes = 0;
  platform::DirSearch search(folder + "*");
  for (; search.Status() == 0; search.Next()) {
    const platform::FoundFile& found = search.Current();
    if (!IsReleaseFile(found)) continue;
    ManifestEntry entry;
    if (!DescribeFile(folder, found, entry, why)) return Refuse(why, "added");
    bytes += entry.Size;
    manifest.Files.push_back(std::move(entry));
  }
  // A search ends normally with "no more files", or with "file not found" when the folder is
  // empty; an empty folder yields a release with no files. Any other status is a read error.
  if (search.Status() != util::kErrorNoMoreFiles && search.Status() != util::kErrorFileNotFound) {
    return Refuse(
        "The folder " + folder + " cannot be read: " + ErrorCodeText(search.Status()) + ".",
        "added");
  }

  if (make && !MakeStore(store, why)) return Refuse(why, "added");
  // The store is locked before the release numbers are read, so the number below is chosen while
  // the lock is held.
  if (!OpenStore(store, why) || !LockStore(store, why)) return Refuse(why, "added");
  // The next number is one above the last release whose manifest is there, readable or not; a
  // folder a killed /add left above it is taken again.
  std::vector<uint64_t> numbers;
  if (!ReleaseNumbers(store, numbers, why)) return Refuse(why, "added");
  manifest.Release = 1;
  // The numbers are walked from last to first, and the first folder that has a manifest decides
  // the number. For example, folders 1, 2 and 3 where only 3 lacks a manifest give release 3
  // again. With no manifest at all, the number is 1.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
    if (platform::FindFileEntry(store.ReleaseFolder(*it) + kManifestName)) {
      manifest.Release = *it + 1;
      break;
    }
  }
  const std::string releaseFolder = store.ReleaseFolder(manifest.Release);
  // The chosen folder may hold what an earlier, unfinished /add left there. It must be cleared
  // before any content is stored for the new release.
  if (!ClearUnfinished(releaseFolder, why)) return Refuse(why, "added");

  size_t added = 0;
  std::set<platform::Sha256Digest> seen;
  for (const ManifestEntry& entry : manifest.Files) {
    // Two files with the same content are stored once; the manifest still lists both names.
    if (!seen.insert(entry.Hash).second) continue;
    bool stored = false;
    if (!StoreContent(store, folder, entry, stored, why)) return Refuse(why, "added");
    // `stored` is false when the store already held that content, so `added` counts only content
    // new to the store.
    if (stored) {
      ++added;
      Write("    -> " + entry.Name + " " + std::to_string(entry.Size) + " bytes sha256 " +
            platform::DigestText(entry.Hash) + "\n");
    }
  }

  // The signature goes first: the release exists from the moment its manifest appears.
  manifest.Computer = platform::ComputerName();
  manifest.Published = platform::UtcNow();
  const std::string text = ManifestText(manifest);
  // Without /sign, no signature is written for the release.
  if (!pem.empty()) {
    std::string signature, fingerprint;
    if (!SignText(pem, text, signature, fingerprint))
      return Refuse("The manifest cannot be signed.", "added");
    if (const uint32_t code = platform::ReplaceWholeFile(releaseFolder + kSignatureName, signature);
        code != 0) {
      return Refuse("The signature " + releaseFolder + kSignatureName +
                        " cannot be written: " + ErrorCodeText(code) + ".",
                    "added");
    }
    Write("=> Signed with the key " + fingerprint + ".\n");
  }
  // The manifest is written last; until it appears, the release number is still free for the next
  // /add.
  if (const uint32_t code = platform::ReplaceWholeFile(releaseFolder + kManifestName, text);
      code != 0) {
    return Refuse("The manifest " + releaseFolder + kManifestName +
                      " cannot be written: " + ErrorCodeText(code) + ".",
                  "added");
  }
  Write("=> Added release " + std::to_string(manifest.Release) + ": " +
        std::to_string(manifest.Files.size()) + " files, " + std::to_string(bytes) + " bytes, " +
        std::to_string(added) + " new.\n");
  Flush();
  return kExitDone;
}

// ---- /rollout, /withdraw, /renew ----

// Writes the change to the channel, stamped with the next sequence; prints what it did.
int ApplyChange(const Store& store, const ChannelChange& change,
                const std::optional<ChannelFile>& current, const std::string& pem,
                const std::optional<uint32_t>& days) {
  // A change that is refused returns a failure. A change without a result means the channel
  // already says what was asked, so nothing is written and the exit is a success.
  if (!change.Refusal.empty()) return Refuse(change.Refusal);
  if (!change.Result) {
    Write("=> " + change.Done + " already. Nothing was changed.\n");
    Flush();
    return kExitDone;
  }
  if (!change.Warning.empty()) Write("WARNING: " + change.Warning + "\n");
  Channel channel = *change.Result;
  const std::optional<Channel> previous =
      current ? std::optional<Channel>(current->Content) : std::nullopt;
  // The previous content is passed so that the new stamp follows it, with the current time and the
  // /expires days.
  Restamp(channel, previous, platform::UtcNow(), days);
  // This warning is given when a signed channel file is about to be written without /sign.
  if (pem.empty() && current && !current->Signature.empty()) {
    Write(
        "WARNING: The channel file was signed and is now written without a signature: "
        "workstations whose script names PublisherKey refuse it.\n");
  }
  std::string why;
  if (!WriteChannel(store, channel, pem, why)) return Refuse(why);
  Write("=> " + change.Done + " (sequence " + std::to_string(channel.Sequence) + ", " +
        ExpiryText(channel) + ").\n");
  Flush();
  return kExitDone;
}

// The parts of /rollout:N[:PERCENT]; false when they are no release number and percentage.
bool RolloutValue(const std::string& text, uint64_t& release, int& percent) {
  // The text is split at the first colon; without one, substr takes the whole text and the
  // percentage stays 100. For example, "7:25" gives release 7 at 25 %, while "0", "7:0" and
  // "7:101" are refused.
  const size_t colon = text.find(':');
  uint64_t value = 100;
  if (!ReadDecimal(text.substr(0, colon), release) || release == 0) return false;
  if (colon != std::string::npos &&
      (!ReadDecimal(text.substr(colon + 1), value) || value == 0 || value > 100))
    return false;
  percent = static_cast<int>(value);
  return true;
}

int Rollout(const CommandLine& line, const Store& store, const std::string& name,
            const std::string& pem, const std::optional<uint32_t>& days) {
  uint64_t number = 0;
  int percent = 100;
  if (!RolloutValue(line.Value(Switch::Rollout), number, percent)) {
    return Refuse("The rollout " + line.Value(Switch::Rollout) +
                  " is not a release number with an optional percentage from 1 to 100 "
                  "(/rollout:N or /rollout:N:PERCENT).");
  }
  std::string why;
  StoredRelease release;
  if (!ReadRelease(store, number, release, why)) {
    // An empty reason means the release is simply not there, which gets its own message.
    return Refuse(why.empty() ? "The store holds no release " + std::to_string(number) + "." : why);
  }
  std::optional<ChannelFile> current;
  if (!ReadChannel(store, name, current, why)) return Refuse(why);
  OfferedRelease offered;
  offered.Release = number;
  // The channel offers the release by its number and by its manifest's digest.
  offered.Manifest = release.Release.Digest;
  const std::optional<Channel> channel =
      current ? std::optional<Channel>(current->Content) : std::nullopt;
  const ChannelChange change =
      RolloutChange(channel, name, offered, percent, line.Has(Switch::Force));
  // An unsigned release is only worth a warning when the channel itself is signed and the change
  // would actually be written.
  if (change.Result && !pem.empty() && release.SignedBy.empty()) {
    Write("WARNING: Release " + std::to_string(number) +
          " is not signed: workstations whose script names PublisherKey refuse it.\n");
  }
  return ApplyChange(store, change, current, pem, days);
}

int Withdraw(const Store& store, const std::string& name, const std::string& pem,
             const std::optional<uint32_t>& days) {
  std::optional<ChannelFile> current;
  std::string why;
  if (!ReadChannel(store, name, current, why)) return Refuse(why);
  const std::optional<Channel> channel =
      current ? std::optional<Channel>(current->Content) : std::nullopt;
  // Withdraw needs no release; the channel's current content alone decides the change.
  return ApplyChange(store, WithdrawChange(channel, name), current, pem, days);
}

int Renew(const CommandLine& line, const Store& store, const std::string& pem,
          const std::optional<uint32_t>& days) {
  std::vector<std::string> names;
  std::string why;
  if (line.Has(Switch::Channel)) {
    // With /channel only that channel is renewed; otherwise every channel in the store is.
    names.push_back(ChannelName(line, why));
    if (names.front().empty()) return Refuse(why);
  } else if (!ChannelNames(store, names, why)) {
    return Refuse(why);
  }
  // Every file is read before the first is written, so that a damaged one changes nothing.
  std::vector<ChannelFile> files;
  for (const std::string& name : names) {
    std::optional<ChannelFile> file;
    if (!ReadChannel(store, name, file, why)) return Refuse(why);
    if (!file) return Refuse("The store has no channel " + name + ".");
    files.push_back(std::move(*file));
  }
  // This covers a store that has no channel files.
  if (files.empty()) return Refuse("The store has no channel yet.");
  for (const ChannelFile& file : files) {
    Channel channel = file.Content;
    // The file's own content is both the channel and the previous state. The offer stays the same,
    // while the sequence and expiry are stamped anew.
    Restamp(channel, file.Content, platform::UtcNow(), days);
    if (!WriteChannel(store, channel, pem, why)) return Refuse(why);
    Write("=> The channel " + channel.Name + " is signed again (sequence " +
          std::to_string(channel.Sequence) + ", " + ExpiryText(channel) + ").\n");
  }
  Flush();
  return kExitDone;
}

// ---- /who, the listing, /prune ----

int Who(const CommandLine& line, const Store& store, const std::string& name) {
  std::optional<ChannelFile> file;
  std::string why;
  if (!ReadChannel(store, name, file, why)) return Refuse(why);
  if (!file) return Refuse("The store has no channel " + name + ".");
  const std::string computer = line.Value(Switch::Who);
  // The computer is the one given with /who. OfferFor works out what the channel offers it, and
  // the line printed shows that offer.
  Write(OfferLine(computer, OfferFor(file->Content, computer)) + "\n");
  // An expired channel is reported from the moment its expiry time is reached, the same instant
  // included.
  if (file->Content.Expires && platform::UtcNow() >= *file->Content.Expires) {
    Write("WARNING: The channel file expired on " + ShortUtcText(*file->Content.Expires) +
          ": workstations refuse it until it is renewed (/renew).\n");
  }
  Flush();
  return kExitDone;
}

// Text shorter than the width is padded with spaces, on the left when `right` is set; longer text
// is returned as it is, never cut. For example, "12" at width 7, right-aligned, becomes five
// spaces and "12".
std::string Column(std::string text, size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

int List(const Store& store) {
  std::map<uint64_t, StoredRelease> releases;
  std::vector<std::string> names;
  std::string why;
  // The releases come back in a map, so they are listed in ascending order of number.
  if (!ReadReleases(store, releases, why) || !ChannelNames(store, names, why)) return Refuse(why);
  Write("Store " + store.Root + "\n\n");
  if (releases.empty()) {
    Write("No release yet.\n");
  } else {
    Write("Release  Added                 Files           Bytes  Signed by\n");
    for (const auto& [number, release] : releases) {
      Write(Column(std::to_string(number), 7, true) + "  " +
            ShortUtcText(release.Release.Published) + "  " +
            Column(std::to_string(release.Release.Files.size()), 5, true) + "  " +
            Column(std::to_string(release.Bytes), 14, true) + "  " +
            (release.SignedBy.empty() ? "-" : release.SignedBy) + "\n");
    }
  }
  Write("\n");
  if (names.empty()) Write("No channel yet.\n");
  for (const std::string& name : names) {
    std::optional<ChannelFile> file;
    // An unreadable channel is printed with its reason and the listing goes on; Prune stops
    // instead.
    if (!ReadChannel(store, name, file, why)) {
      Write("Channel " + name + ": " + why + "\n");
      continue;
    }
    const Channel& channel = file->Content;
    std::string text = "Channel " + name + ": base " + std::to_string(channel.Base.Release);
    if (channel.Rollout) {
      text += ", candidate " + std::to_string(channel.Rollout->Offered.Release) + " at " +
              std::to_string(channel.Rollout->Percent) + " %";
    }
    text += ", sequence " + std::to_string(channel.Sequence) + ", " + ExpiryText(channel);
    text +=
        file->Signature.empty() ? ", not signed" : ", signed by " + SignatureKey(file->Signature);
    Write(text + "\n");
  }
  Flush();
  return kExitDone;
}

int Prune(const CommandLine& line, const Store& store) {
  uint64_t keep = 0;
  // Keeping 0 releases is refused, so at least the newest readable release always stays.
  if (!ReadDecimal(line.Value(Switch::Prune), keep) || keep == 0) {
    return Refuse("The number of releases to keep " + line.Value(Switch::Prune) +
                  " is not a number above 0.");
  }
  std::string why;
  std::vector<uint64_t> numbers;
  std::map<uint64_t, StoredRelease> releases;
  std::vector<std::string> names;
  if (!ReleaseNumbers(store, numbers, why) || !ReadReleases(store, releases, why) ||
      !ChannelNames(store, names, why)) {
    return Refuse(why);
  }
  // What a channel offers stays, and so does a channel that cannot be read: what it offers is
  // not known, so nothing is removed.
  std::set<uint64_t> offered;
  for (const std::string& name : names) {
    std::optional<ChannelFile> file;
    // Any unreadable channel stops the prune before anything is removed.
    if (!ReadChannel(store, name, file, why)) return Refuse(why);
    offered.insert(file->Content.Base.Release);
    if (file->Content.Rollout) offered.insert(file->Content.Rollout->Offered.Release);
  }
  std::set<uint64_t> kept;
  // The newest `keep` releases with a readable manifest are kept. For example, releases 1 to 5
  // with keep 2 keep 4 and 5.
  for (auto it = releases.rbegin(); it != releases.rend() && kept.size() < keep; ++it)
    kept.insert(it->first);
  size_t removedReleases = 0;
  // `numbers` holds every release folder, including those without a readable manifest, which are
  // absent from `releases`.
  for (const uint64_t number : numbers) {
    if (kept.count(number) != 0 || offered.count(number) != 0) continue;
    // A folder without a manifest newer than every release is an /add under way elsewhere or
    // killed; only those below the last release are surely left-overs.
    if (releases.count(number) == 0 && (releases.empty() || number > releases.rbegin()->first))
      continue;
    if (!RemoveRelease(store.ReleaseFolder(number), why)) return Refuse(why);
    // Only readable releases are counted and printed; a folder without a manifest is removed
    // silently.
    if (releases.erase(number) != 0) {
      ++removedReleases;
      Write("=> Removed release " + std::to_string(number) + ".\n");
    }
  }
  std::set<std::string> referenced;
  // The referenced content is taken from the releases that remain. Content used only by removed
  // releases is therefore no longer referenced and is removed below.
  for (const auto& [number, release] : releases) {
    for (const ManifestEntry& entry : release.Release.Files)
      referenced.insert(platform::DigestText(entry.Hash));
  }
  size_t removedFiles = 0;
  uint64_t removedBytes = 0;
  std::vector<platform::FoundFile> folders;
  uint32_t status = 0;
  if (!ListFolder(store.Content(), folders, status)) {
    return Refuse("The folder " + store.Content() + " cannot be read: " + ErrorCodeText(status) +
                  ".");
  }
  for (const platform::FoundFile& sub : folders) {
    // Content lives in subfolders of the content folder; plain files at its top are skipped.
    if ((sub.attributes & platform::kAttrDirectory) == 0) continue;
    const std::string folder = store.Content() + sub.name + platform::kPathSeparator;
    // What copies of killed commands left under temporary names goes too.
    platform::RemoveStaleTemporaries(folder);
    std::vector<platform::FoundFile> files;
    if (!ListFolder(folder, files, status)) {
      return Refuse("The folder " + folder + " cannot be read: " + ErrorCodeText(status) + ".");
    }
    for (const platform::FoundFile& file : files) {
      platform::Sha256Digest digest{};
      // Only names that are hashes are the store's content; anything else is left alone.
      if ((file.attributes & platform::kAttrDirectory) != 0 ||
          !platform::ParseDigest(file.name, digest) ||
          referenced.count(platform::DigestText(digest)) != 0)
        continue;
      // The attributes are reset first, so a read-only stored file can still be removed.
      platform::ChangeAttributes(folder + file.name, platform::kAttrNormal);
      if (const uint32_t code = platform::RemoveFile(folder + file.name); code != 0) {
        return Refuse("The stored file " + folder + file.name +
                      " cannot be removed: " + ErrorCodeText(code) + ".");
      }
      ++removedFiles;
      removedBytes += file.size;
    }
  }
  Write("=> Pruned " + std::to_string(removedReleases) + " releases and " +
        std::to_string(removedFiles) + " stored files (" + std::to_string(removedBytes) +
        " bytes).\n");
  Flush();
  return kExitDone;
}

// /add is handled before the store is opened, because Add may have to create it. Listing and /who
// run without the lock. The key and /expires are read before the lock is taken, and /prune comes
// before /renew, which comes before /rollout and /withdraw.
int StoreCommand(const CommandLine& line) {
  Store store;
  std::string why;
  if (!StoreRoot(line, store, why)) return Refuse(why, line.Has(Switch::Add) ? "added" : "changed");
  if (line.Has(Switch::Add)) return Add(line, store);
  if (!OpenStore(store, why)) return Refuse(why);
  // The channel name is checked once for every command that names a channel, before a key is read
  // or the lock is taken.
  if (line.Has(Switch::Who) || line.Has(Switch::Rollout) || line.Has(Switch::Withdraw)) {
    const std::string name = ChannelName(line, why);
    if (name.empty()) return Refuse(why);
    if (line.Has(Switch::Who)) return Who(line, store, name);
  }
  // Without any switch that changes the store, the command shows the listing.
  if (!line.Has(Switch::Rollout) && !line.Has(Switch::Withdraw) && !line.Has(Switch::Renew) &&
      !line.Has(Switch::Prune)) {
    return List(store);
  }
  std::string pem;
  std::optional<uint32_t> days;
  if (line.Has(Switch::Sign) && !ReadSigningKey(line.Value(Switch::Sign), pem, why))
    return Refuse(why);
  if (!ExpiryDays(line, days, why) || !LockStore(store, why)) return Refuse(why);
  if (line.Has(Switch::Prune)) return Prune(line, store);
  if (line.Has(Switch::Renew)) return Renew(line, store, pem, days);
  // Reaching this point means /rollout or /withdraw was given, so the name already passed the
  // check above.
  const std::string name = ChannelName(line, why);
  if (line.Has(Switch::Rollout)) return Rollout(line, store, name, pem, days);
  return Withdraw(store, name, pem, days);
}

}  // namespace

int RunStore(const CommandLine& line) {
  try {
    return StoreCommand(line);
  } catch (const std::exception& error) {
    // An exception is reported with the "changed" wording, even during /add.
    return Refuse(std::string(error.what()) + ".");
  }
}

}  // namespace kestrun
