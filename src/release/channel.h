// A release store's channel file: which release a channel offers to whom (a base for every
// workstation, a candidate for a ring of them), numbered by a sequence, with an optional expiry
// and the publisher's signature; the ring rule and the decision of what a workstation gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hash.h"

namespace kestrun {

/// The channel a workstation follows when its script names none.
inline constexpr char kDefaultChannel[] = "stable";

/// A release a channel offers: its number and the SHA-256 of its manifest's exact bytes.
struct OfferedRelease {
  uint64_t Release = 0;
  platform::Sha256Digest Manifest{};

  bool operator==(const OfferedRelease&) const = default;
};

/// The release being rolled out to part of the channel.
struct Candidate {
  OfferedRelease Offered;
  int Percent = 0;  // 1 to 99: the ring that gets it

  bool operator==(const Candidate&) const = default;
};

/// One channel, as its file holds it.
struct Channel {
  std::string Name;       // lower case
  uint64_t Sequence = 0;  // one more at every write; a workstation never accepts a lower one
  int64_t Written = 0;    // a FILETIME, UTC
  std::optional<int64_t> Expires;  // a FILETIME, UTC; none when the file never expires
  OfferedRelease Base;             // what every workstation outside the ring gets
  std::optional<Candidate> Rollout;
  std::vector<uint64_t> Withdrawn;  // releases withdrawn from the channel, oldest first

  bool operator==(const Channel&) const = default;
};

/// A channel file as read: the channel, the bytes its signature covers, the signature's text
/// (empty for an unsigned file) and the SHA-256 of the whole file.
struct ChannelFile {
  Channel Content;
  std::string Signed;
  std::string Signature;
  platform::Sha256Digest Digest{};
};

/// True for a channel name the store accepts: 1 to 32 ASCII letters, digits, "-" and "_",
/// and no name Windows keeps for a device (con, nul, com1, ...).
bool IsChannelName(const std::string& name);

/// The channel's lines, ended by an end line with the SHA-256 of the lines above it; with a
/// non-empty `signature` (a release signature's text over those bytes) that text follows.
std::string ChannelText(const Channel& channel, const std::string& signature = std::string());

/// Reads a channel file. False, with the reason in `why`, for anything but a file ChannelText
/// wrote: another format version, a line out of form, out of order, missing or changed.
bool ParseChannel(const std::string& text, ChannelFile& file, std::string& why);

/// The workstation's slot in the channel's rings, 0 to 99: the first eight bytes of the SHA-256
/// of the channel's name in lower case, a line feed and the computer name with its ASCII
/// letters in upper case, read as a big-endian number, modulo 100.
int RingSlot(const std::string& channel, const std::string& computer);

/// What the channel offers one workstation.
struct Offer {
  OfferedRelease Release;            // what it gets
  std::optional<Candidate> Rollout;  // the rollout under way, if any
  bool InRing = false;               // it is in the rollout's ring
};

/// The release `computer` gets on `channel`: the candidate when its slot is below the
/// candidate's percentage, else the base. Widening a rollout keeps every workstation it had.
Offer OfferFor(const Channel& channel, const std::string& computer);

/// "PC042 gets release 12 (in the 10 % ring of release 12)", "... (outside the 10 % ring of
/// release 12)", or just "PC044 gets release 11" when nothing is being rolled out.
std::string OfferLine(const std::string& computer, const Offer& offer);

/// What a workstation holds of the channel file it accepted last (none on its first read).
struct ChannelSeen {
  uint64_t Sequence = 0;
  platform::Sha256Digest Digest{};
};

/// Whether a workstation may act on a channel file: empty when it may, else the refusal
/// ("The release information on the share ..."). With `publicKeys` the file must be signed by
/// one of them; a sequence below the one seen, or the same sequence with other bytes, is a
/// replay; a file past its expiry at `now` (a FILETIME, UTC) is refused.
std::string JudgeChannel(const ChannelFile& file, const std::vector<std::string>& publicKeys,
                         const std::optional<ChannelSeen>& seen, int64_t now);

/// A FILETIME as "2026-12-17 15:03 UTC", as the store's listing and refusals show times.
std::string ShortUtcText(int64_t fileTime);

}  // namespace kestrun
