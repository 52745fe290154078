// The one decision whether a release may be installed, over every kind of evidence a caller can
// gather: each refusal and its line, and the release order held only under publisher keys.
#include "release/trust.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "release/release_signature.h"
#include "platform/signature.h"

namespace kestrun {
namespace {

// Each test signer owns a freshly generated key pair, and Sign returns the signature file's text
// over exactly the bytes it is given. A failed signing marks the test failed but still returns a
// text, which then verifies nothing.
struct Signer {
  platform::SigningKeyPair Pair = platform::GenerateSigningKey();
  std::string Sign(const std::string& manifest) const {
    std::string signature, publicKey;
    EXPECT_TRUE(platform::SignBytes(Pair.PrivatePem, manifest, signature, publicKey));
    return SignatureText(publicKey, signature);
  }
};

// One last-write time shared by every manifest entry and every listed file, so the two agree
// unless a row changes a file's time on purpose.
constexpr int64_t kTime = 134000000000000000;

// Every release names the same two files. The size of app.dll is the length of `content`, so "a"
// gives 1 byte and "bb" gives 2, which is why the rows built on other4 also list app.dll with size
// 2.
Manifest Release(uint64_t number, const std::string& content = "a") {
  Manifest release;
  release.Release = number;
  release.Computer = "ADMIN-PC";
  release.Files.push_back({"app.dll", {}, content.size(), kTime, ""});
  release.Files.push_back({"update.ini", {}, 10, kTime, ""});
  return release;
}

// The install record after `release` was installed: its number and its manifest's hash.
Manifest RecordOf(const std::string& manifestText) {
  // The record keeps only the parsed number and the manifest's digest. Those two are all
  // JudgeRelease compares, for the order check and the reused-number check.
  Manifest release;
  std::string why;
  EXPECT_TRUE(ParseManifest(manifestText, release, why)) << why;
  Manifest record;
  record.Release = release.Release;
  record.InstalledManifest = release.Digest;
  return record;
}

// What a row changes of a complete, signed release 4 over a record of release 4 itself.
struct Gathered {
  // Optionals let a row mark the manifest, the signature or the record as absent; the loop below
  // turns an empty optional into a null pointer in the evidence.
  std::vector<std::string> Keys;
  bool HasManifest = true;
  std::optional<std::string> Manifest;
  std::optional<std::string> Signature;
  std::vector<platform::FoundFile> Files;
  std::optional<kestrun::Manifest> Installed;
};

TEST(ReleaseTrust, JudgesEveryKindOfEvidence) {
  const Signer publisher, stranger;
  const std::string release4 = ManifestText(Release(4));
  const std::string release3 = ManifestText(Release(3));
  const std::string other4 = ManifestText(Release(4, "bb"));
  // APP.DLL in upper case with the archive attribute must still match the manifest's app.dll,
  // because the archive bit is not among the attributes that are never installed. extra.txt is
  // named by no manifest and must never reach Checked.
  const std::vector<platform::FoundFile> files = {{"APP.DLL", 1, kTime, platform::kAttrArchive},
                                                  {"update.ini", 10, kTime, 0},
                                                  {"extra.txt", 5, kTime, 0}};
  // Copies the shared listing and applies one edit, so each row differs from the complete case in
  // a single file.
  const auto listed = [&](std::function<void(std::vector<platform::FoundFile>&)> edit) {
    std::vector<platform::FoundFile> changed = files;
    edit(changed);
    return changed;
  };
  // The baseline judged Trusted: signed by the only key, every file listed as named, and a record
  // of this very release, so both its number and its digest match.
  const Gathered complete{{publisher.Pair.PublicKey}, true,  release4,
                          publisher.Sign(release4),   files, RecordOf(release4)};
  const auto with = [&](std::function<void(Gathered&)> edit) {
    Gathered gathered = complete;
    edit(gathered);
    return gathered;
  };
  struct Row {
    const char* name;
    Gathered in;
    Trust kind;
    std::string line;
  };
  const Row rows[] = {
      {"signed, complete, the release installed", complete, Trust::Trusted, ""},
      {"signed, newer than the record",
       with([&](Gathered& g) { g.Installed = RecordOf(release3); }), Trust::Trusted, ""},
      {"signed over a damaged record: nothing to hold it against",
       with([&](Gathered& g) { g.Installed.reset(); }), Trust::Trusted, ""},
      {"no keys, no manifest: the folder as it always was", with([&](Gathered& g) {
         // Only when there are no keys and no manifest does the verdict become NoRelease; with
         // keys the same folder is NotSigned, as a later row shows.
         g.Keys.clear();
         g.HasManifest = false;
         g.Manifest.reset();
       }),
       Trust::NoRelease, ""},
      {"no keys: an older release goes", with([&](Gathered& g) {
         g.Keys.clear();
         // Without keys the record is never consulted, so release 3 over a record of release 4
         // still goes.
         g.Manifest = release3;
       }),
       Trust::Trusted, ""},
      {"no keys: the same number with other bytes goes", with([&](Gathered& g) {
         g.Keys.clear();
         g.Manifest = other4;
         // other4's app.dll is 2 bytes, so the listing is adjusted to match; otherwise the row
         // would fail on the file rather than test the number.
         g.Files = listed([](auto& f) { f[0].size = 2; });
       }),
       Trust::Trusted, ""},
      {"a file changed on the share",
       with([&](Gathered& g) { g.Files = listed([](auto& f) { f[1].lastWriteTime += 1; }); }),
       Trust::Incomplete,
       "The release on the share is incomplete: update.ini differs from the published release."},
      {"a file missing",
       with([&](Gathered& g) { g.Files = listed([](auto& f) { f.erase(f.begin()); }); }),
       Trust::Incomplete,
       "The release on the share is incomplete: app.dll differs from the published release."},
      {"a file hidden", with([&](Gathered& g) {
         // A hidden file counts as missing even when its size and time match.
         g.Files = listed([](auto& f) { f[0].attributes |= platform::kAttrHidden; });
       }),
       Trust::Incomplete,
       "The release on the share is incomplete: app.dll differs from the published release."},
      {"no keys, a manifest that cannot be read", with([&](Gathered& g) {
         // No keys and unreadable bytes: Incomplete on the manifest's own name, with an empty
         // reason.
         g.Keys.clear();
         g.Manifest.reset();
       }),
       Trust::Incomplete,
       "The release on the share is incomplete: kestrun.manifest differs from the published "
       "release."},
      {"no keys, a manifest cut short", with([&](Gathered& g) {
         g.Keys.clear();
         // 40 bytes of the text fail ParseManifest, which supplies the reason in Why.
         g.Manifest = release4.substr(0, 40);
       }),
       Trust::Incomplete,
       "The release on the share is incomplete: kestrun.manifest differs from the published "
       "release."},
      {"keys, no manifest", with([&](Gathered& g) {
         // With keys, a folder without a manifest is refused as unsigned, not used as before.
         g.HasManifest = false;
         g.Manifest.reset();
       }),
       Trust::NotSigned, "The release on the share is not signed by the publisher."},
      {"keys, a manifest that cannot be read", with([&](Gathered& g) { g.Manifest.reset(); }),
       Trust::NotSigned, "The release on the share is not signed by the publisher."},
      {"no signature", with([&](Gathered& g) { g.Signature.reset(); }), Trust::NotSigned,
       "The release on the share is not signed by the publisher."},
      {"signed by another key", with([&](Gathered& g) { g.Signature = stranger.Sign(release4); }),
       Trust::NotSigned, "The release on the share is not signed by the publisher."},
      {"an edited manifest under the signature", with([&](Gathered& g) { g.Manifest = other4; }),
       Trust::NotSigned, "The release on the share is not signed by the publisher."},
      {"signed, older than the record", with([&](Gathered& g) {
         // Release 3 signed by the trusted key over a record of 4: the number check makes it
         // Older.
         g.Manifest = release3;
         g.Signature = publisher.Sign(release3);
       }),
       Trust::Older, "Release 3 on the share is older than the installed release 4."},
      {"signed, the installed number with other bytes", with([&](Gathered& g) {
         // Same number 4 and validly signed, but its digest differs from the record's, so the
         // verdict is NumberReused.
         g.Manifest = other4;
         g.Signature = publisher.Sign(other4);
         g.Files = listed([](auto& f) { f[0].size = 2; });
       }),
       Trust::NumberReused,
       "Release 4 on the share is not the release 4 installed: a release number is published "
       "once."},
      {"a changed file is found before the release order", with([&](Gathered& g) {
         // The listed size 7 fails the file check, which runs before the order check, so the
         // verdict is Incomplete rather than Older.
         g.Manifest = release3;
         g.Signature = publisher.Sign(release3);
         g.Files = listed([](auto& f) { f[0].size = 7; });
       }),
       Trust::Incomplete,
       "The release on the share is incomplete: app.dll differs from the published release."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own listing rooted at "/share/" over its files; it must outlive
    // JudgeRelease because the evidence only points at it.
    const platform::FolderListing listing("/share/", row.in.Files, 0);
    ReleaseEvidence evidence;
    evidence.Keys = row.in.Keys;
    evidence.HasManifest = row.in.HasManifest;
    // The pointers go into row.in, which lives for the whole iteration, so they stay valid through
    // the judgement and the checks after it.
    evidence.Manifest = row.in.Manifest ? &*row.in.Manifest : nullptr;
    evidence.Signature = row.in.Signature ? &*row.in.Signature : nullptr;
    evidence.Listing = &listing;
    evidence.Installed = row.in.Installed ? &*row.in.Installed : nullptr;
    const ReleaseVerdict verdict = JudgeRelease(evidence);
    EXPECT_EQ(verdict.Kind, row.kind);
    EXPECT_EQ(RefusalText(verdict), row.line);
    // Checked holds only the files the manifest names, in manifest order, with the listed name's
    // case kept; every refusal leaves it empty.
    if (row.kind == Trust::Trusted) {
      // The listing the run goes on with: the release's files, the extra one left out.
      ASSERT_NE(verdict.Release, nullptr);
      ASSERT_EQ(verdict.Checked.size(), 2u);
      EXPECT_EQ(verdict.Checked[0].name, "APP.DLL");
      EXPECT_EQ(verdict.Checked[1].name, "update.ini");
    } else {
      EXPECT_TRUE(verdict.Checked.empty());
    }
  }
}

}  // namespace
}  // namespace kestrun
