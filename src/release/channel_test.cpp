// The channel file, the ring rule and what a workstation may act on: a file is read only as it
// was written, rings only grow with the percentage, and a replayed or expired file is refused.
#include "release/channel.h"

#include <gtest/gtest.h>

#include "release/manifest.h"
#include "release/release_signature.h"
#include "platform/signature.h"

namespace kestrun {
namespace {

// ParseUtcTime turns the text into a FILETIME. A failed parse fails the test and yields 0.
int64_t Time(const char* text) {
  int64_t time = 0;
  EXPECT_TRUE(ParseUtcTime(text, time)) << text;
  return time;
}

// The digest is filled with the number's low byte, the same rule channel_change_test.cpp uses, so
// distinct releases differ in both fields.
OfferedRelease Release(uint64_t number) {
  OfferedRelease offered;
  offered.Release = number;
  offered.Manifest.fill(static_cast<uint8_t>(number));
  return offered;
}

// The fixture has sequence 4, base 11, candidate 12 at `percent`, withdrawn 9 and 10, and an
// expiry after its write time. The ring tests vary only the percentage.
Channel Rolling(int percent) {
  Channel channel;
  channel.Name = "stable";
  channel.Sequence = 4;
  channel.Written = Time("2026-12-17T15:03:49.1234567Z");
  channel.Expires = Time("2027-01-16T15:03:49.1234567Z");
  channel.Base = Release(11);
  channel.Rollout = Candidate{Release(12), percent};
  channel.Withdrawn = {9, 10};
  return channel;
}

// The exact bytes are signed with the private key, and SignatureText wraps the public key and
// signature into the text ChannelText appends after the end line.
std::string Sign(const platform::SigningKeyPair& key, const std::string& text) {
  std::string signature, publicKey;
  EXPECT_TRUE(platform::SignBytes(key.PrivatePem, text, signature, publicKey));
  return SignatureText(publicKey, signature);
}

TEST(ChannelFile, ReadsBackWhatItWrites) {
  // plain has no expiry, rollout or withdrawn releases, so the round trip covers the optional
  // lines both absent and present.
  Channel plain;
  plain.Name = "pilot";
  plain.Sequence = 1;
  plain.Base = Release(3);
  const platform::SigningKeyPair key = platform::GenerateSigningKey();
  for (const Channel& channel : {plain, Rolling(10)}) {
    SCOPED_TRACE(channel.Name);
    const std::string unsignedText = ChannelText(channel);
    ChannelFile file;
    std::string why;
    ASSERT_TRUE(ParseChannel(unsignedText, file, why)) << why;
    EXPECT_EQ(file.Content, channel);
    // Signed is the whole unsigned text, its end line included, and that is the span the signature
    // must cover.
    EXPECT_EQ(file.Signed, unsignedText);
    EXPECT_TRUE(file.Signature.empty());

    // The signature follows the end line and covers every byte above it.
    const std::string signature = Sign(key, unsignedText);
    ASSERT_TRUE(ParseChannel(ChannelText(channel, signature), file, why)) << why;
    EXPECT_EQ(file.Content, channel);
    EXPECT_EQ(file.Signed, unsignedText);
    EXPECT_EQ(file.Signature, signature);
    // The parsed Signed and Signature verify against the publisher's key, so parsing neither adds
    // nor drops a byte.
    EXPECT_TRUE(SignedByOneOf({key.PublicKey}, file.Signed, file.Signature));
  }
  const std::string text = ChannelText(Rolling(10));
  // Everything before the end line is compared: the format line, then the channel, sequence,
  // written, expires, base, candidate with its percentage, and one withdrawn line per release. The
  // end line's digest depends on these bytes, so it is left out.
  EXPECT_EQ(text.substr(0, text.find("end ")),
            "kestrun channel 1\nchannel stable\nsequence 4\n"
            "written 2026-12-17T15:03:49.1234567Z\nexpires 2027-01-16T15:03:49.1234567Z\n"
            "base 11 " +
                platform::DigestText(Release(11).Manifest) + "\ncandidate 12 " +
                platform::DigestText(Release(12).Manifest) + " 10\nwithdrawn 9\nwithdrawn 10\n");
}

TEST(ChannelFile, RefusesAnythingButTheWrittenForm) {
  const std::string good = ChannelText(Rolling(10));
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    // Only the first occurrence is replaced.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Resealing recomputes the end line's digest over the edited body, so those cases fail on form
  // rather than on a digest mismatch.
  const auto resealed = [](std::string body) {
    body = body.substr(0, body.find("end "));
    return body + "end " + platform::DigestText(platform::HashBytes(body.data(), body.size())) +
           "\n";
  };
  const std::pair<const char*, std::string> cases[] = {
      {"cut short", good.substr(0, good.size() - 1)},
      {"no end line", good.substr(0, good.find("end "))},
      {"a percentage edited", replaced(" 10\n", " 90\n")},
      {"carriage returns", replaced("\n", "\r\n")},
      {"another format", replaced("channel 1", "channel 2")},
      {"a sequence with a leading zero", resealed(replaced("sequence 4", "sequence 04"))},
      {"a full ring as candidate", resealed(replaced(" 10\n", " 100\n"))},
      {"no ring", resealed(replaced(" 10\n", " 0\n"))},
      {"the base as candidate", resealed(replaced("candidate 12", "candidate 11"))},
      {"a name in upper case", resealed(replaced("channel stable", "channel Stable"))},
      {"a device's name", resealed(replaced("channel stable", "channel nul"))},
      {"the base missing", resealed(replaced("base 11", "bass 11"))},
      {"candidate after withdrawn",
       [&] {
         // The candidate line is moved to just before the end line, after the withdrawn lines, and
         // then resealed: line order is part of the form.
         const size_t at = good.find("candidate ");
         const size_t end = good.find('\n', at) + 1;
         std::string text = good;
         const std::string line = text.substr(at, end - at);
         text.erase(at, end - at);
         return resealed(text.insert(text.find("end "), line));
       }()},
      {"junk after the end line", good + "more\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ChannelFile file;
    std::string why;
    // Every case must be refused with a reason.
    EXPECT_FALSE(ParseChannel(text, file, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(ChannelFile, AcceptsOnlyPlainNamesThatAreNoDevice) {
  // Names run up to 32 characters, so the 33-character one fails. com10 passes because only com1
  // to com9 style names are refused, and conin$ would fail on its $ alone.
  const std::pair<const char*, bool> cases[] = {
      {"stable", true},
      {"Pilot-2", true},
      {"a_b", true},
      {"", false},
      {"two words", false},
      {"../x", false},
      {"x.y", false},
      {"nul", false},
      {"COM1", false},
      {"lpt9", false},
      {"com10", true},
      {"conin$", false},
      {"abcdefghijklmnopqrstuvwxyz0123456", false},
  };
  for (const auto& [name, ok] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsChannelName(name), ok);
  }
}

// The channel is lower-cased and the computer upper-cased before hashing, so STABLE with pc042
// lands on the same slot 63 as stable with PC042.
TEST(ChannelRing, IsTheDocumentedHashOfChannelAndComputer) {
  // Worked out apart: SHA-256 of "stable\nPC042" etc., first eight bytes big-endian, modulo 100.
  const struct {
    const char* channel;
    const char* computer;
    int slot;
  } cases[] = {
      {"stable", "PC042", 63}, {"STABLE", "pc042", 63},   {"stable", "PC043", 26},
      {"pilot", "PC042", 47},  {"stable", "admin-pc", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + c.computer);
    EXPECT_EQ(RingSlot(c.channel, c.computer), c.slot);
  }
}

TEST(ChannelRing, WideningKeepsEveryWorkstationOfTheRing) {
  int inHalf = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string computer = "PC" + std::to_string(i);
    bool had = false;
    // As the percentage rises from 1 to 99, a workstation may enter the ring but never leave it.
    for (int percent = 1; percent <= 99; ++percent) {
      const bool has = OfferFor(Rolling(percent), computer).InRing;
      // has || !had fails only on in-then-out.
      ASSERT_TRUE(has || !had) << computer << " left the ring at " << percent << " %";
      had = has;
    }
    if (OfferFor(Rolling(50), computer).InRing) ++inHalf;
  }
  // The slots spread over the fleet: a half ring holds about half of it.
  EXPECT_GT(inHalf, 430);
  EXPECT_LT(inHalf, 570);
}

TEST(ChannelRing, SaysWhoGetsWhat) {
  Channel settled = Rolling(10);
  // Without a rollout, OfferLine prints no ring clause.
  settled.Rollout.reset();
  const struct {
    Channel channel;
    const char* computer;
    uint64_t release;
    const char* line;
  } cases[] = {
      // PC043 has slot 26, PC042 slot 63.
      {Rolling(50), "pc043", 12, "PC043 gets release 12 (in the 50 % ring of release 12)"},
      {Rolling(50), "PC042", 11, "PC042 gets release 11 (outside the 50 % ring of release 12)"},
      {Rolling(26), "PC043", 11, "PC043 gets release 11 (outside the 26 % ring of release 12)"},
      {Rolling(27), "PC043", 12, "PC043 gets release 12 (in the 27 % ring of release 12)"},
      {settled, "PC044", 11, "PC044 gets release 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Offer offer = OfferFor(c.channel, c.computer);
    EXPECT_EQ(offer.Release.Release, c.release);
    // The expected lines show the computer in upper case even when it is passed as pc043.
    EXPECT_EQ(OfferLine(c.computer, offer), c.line);
  }
}

TEST(ChannelTrust, RefusesUnsignedReplayedAndExpiredFiles) {
  const platform::SigningKeyPair publisher = platform::GenerateSigningKey();
  const platform::SigningKeyPair stranger = platform::GenerateSigningKey();
  // Every variant must parse; the refusals below come from JudgeChannel alone.
  const auto read = [](const std::string& text) {
    ChannelFile file;
    std::string why;
    EXPECT_TRUE(ParseChannel(text, file, why)) << why;
    return file;
  };
  const Channel channel = Rolling(10);
  const std::string body = ChannelText(channel);
  const ChannelFile signedFile = read(ChannelText(channel, Sign(publisher, body)));
  const ChannelFile strangers = read(ChannelText(channel, Sign(stranger, body)));
  const ChannelFile unsignedFile = read(body);
  const std::vector<std::string> keys = {publisher.PublicKey};
  const int64_t before = Time("2027-01-01T00:00:00.0000000Z");
  // after is exactly the expiry time and is refused, so a file counts as expired from its expiry
  // onward.
  const int64_t after = Time("2027-01-16T15:03:49.1234567Z");
  const std::string older =
      "The release information on the share is older than the one already seen.";
  // The same sequence with the same digest passes, a lower seen sequence with any digest passes,
  // and a higher seen sequence or a same sequence with other bytes is a replay. An empty key list
  // accepts an unsigned file.
  const struct {
    const char* name;
    const ChannelFile& file;
    std::vector<std::string> keys;
    std::optional<ChannelSeen> seen;
    int64_t now;
    std::string refusal;
  } cases[] = {
      {"signed, first read", signedFile, keys, std::nullopt, before, ""},
      {"the same file again", signedFile, keys, ChannelSeen{4, signedFile.Digest}, before, ""},
      {"a later one", signedFile, keys, ChannelSeen{3, unsignedFile.Digest}, before, ""},
      {"unsigned without keys", unsignedFile, {}, std::nullopt, before, ""},
      {"unsigned", unsignedFile, keys, std::nullopt, before,
       "The release information on the share is not signed by the publisher."},
      {"another key", strangers, keys, std::nullopt, before,
       "The release information on the share is not signed by the publisher."},
      {"a lower sequence", signedFile, keys, ChannelSeen{5, signedFile.Digest}, before, older},
      {"the same sequence, other bytes", signedFile, keys, ChannelSeen{4, unsignedFile.Digest},
       before, older},
      {"expired", signedFile, keys, std::nullopt, after,
       "The release information on the share expired on 2027-01-16 15:03 UTC."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty string means the workstation may act on the file.
    EXPECT_EQ(JudgeChannel(c.file, c.keys, c.seen, c.now), c.refusal);
  }
}

}  // namespace
}  // namespace kestrun
