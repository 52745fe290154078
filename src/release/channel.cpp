// The channel file's text, read as strictly as the manifest: fixed lines in a fixed order, sealed
// by the hash of the lines above the end line, so that a file cut short or edited by hand is
// refused whole. The signature rides in the same file, which is replaced in one rename: a reader
// never sees new lines under an old signature.
#include "release/channel.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "release/manifest.h"
#include "release/release_signature.h"
#include "util/text_utils.h"

namespace kestrun {
namespace {

constexpr char kFormatLine[] = "kestrun channel 1";
constexpr char kSignatureFormatLine[] = "kestrun signature 1";
constexpr size_t kMaxNameLength = 32;

// A decimal number without sign, blanks or leading zeros.
bool ReadNumber(std::string_view text, uint64_t& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string_view NextField(std::string_view& rest) {
  const size_t blank = rest.find(' ');
  const std::string_view field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return field;
}

// "N HASH", the release and its manifest's digest.
bool ReadOffered(std::string_view& rest, OfferedRelease& offered) {
  return ReadNumber(NextField(rest), offered.Release) && offered.Release > 0 &&
         platform::ParseDigest(std::string(NextField(rest)), offered.Manifest);
}

std::string OfferedText(const OfferedRelease& offered) {
  return std::to_string(offered.Release) + " " + platform::DigestText(offered.Manifest);
}

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

}  // namespace

bool IsChannelName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  // Windows opens the device, not a file, for these names in any folder.
  const std::string lower = LowerName(name);
  static constexpr const char* kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (lower == device) return false;
  }
  if (lower.size() == 4 && (lower.rfind("com", 0) == 0 || lower.rfind("lpt", 0) == 0) &&
      lower[3] >= '0' && lower[3] <= '9') {
    return false;
  }
  return true;
}

std::string ChannelText(const Channel& channel, const std::string& signature) {
  std::string text = std::string(kFormatLine) + "\n";
  text += "channel " + channel.Name + "\n";
  text += "sequence " + std::to_string(channel.Sequence) + "\n";
  text += "written " + UtcTimeText(channel.Written) + "\n";
  text += "expires " + (channel.Expires ? UtcTimeText(*channel.Expires) : "never") + "\n";
  text += "base " + OfferedText(channel.Base) + "\n";
  if (channel.Rollout) {
    text += "candidate " + OfferedText(channel.Rollout->Offered) + " " +
            std::to_string(channel.Rollout->Percent) + "\n";
  }
  for (const uint64_t release : channel.Withdrawn)
    text += "withdrawn " + std::to_string(release) + "\n";
  const platform::Sha256Digest sealed = platform::HashBytes(text.data(), text.size());
  text += "end " + platform::DigestText(sealed) + "\n";
  return text + signature;
}

bool ParseChannel(const std::string& text, ChannelFile& file, std::string& why) {
  file = ChannelFile();
  Channel& channel = file.Content;
  std::string_view rest(text);
  size_t lineNumber = 0;
  const auto fail = [&](const std::string& reason) {
    why = "line " + std::to_string(lineNumber) + ": " + reason;
    return false;
  };
  // The fixed lines, then candidate, withdrawn and end; every line must end with a line feed.
  enum Stage { kCandidate, kWithdrawn } stage = kCandidate;
  for (;;) {
    const size_t lineStart = text.size() - rest.size();
    const size_t end = rest.find('\n');
    ++lineNumber;
    if (end == std::string_view::npos) {
      return fail(rest.empty() ? "the end line is missing (the file is cut short)"
                               : "the line has no line end (the file is cut short)");
    }
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    std::string_view fields = line;
    const std::string_view word = NextField(fields);
    uint64_t number = 0;
    if (lineNumber == 1) {
      if (line != kFormatLine) {
        return fail(line.rfind("kestrun channel ", 0) == 0
                        ? "a format version this program does not read"
                        : "not a channel file");
      }
    } else if (lineNumber == 2) {
      if (word != "channel" || !IsChannelName(std::string(fields)) || fields != LowerName(fields))
        return fail("expected: channel NAME");
      channel.Name = std::string(fields);
    } else if (lineNumber == 3) {
      if (word != "sequence" || !ReadNumber(fields, channel.Sequence) || channel.Sequence == 0)
        return fail("expected: sequence N");
    } else if (lineNumber == 4) {
      if (word != "written" || !ParseUtcTime(std::string(fields), channel.Written))
        return fail("expected: written TIME");
    } else if (lineNumber == 5) {
      int64_t expires = 0;
      if (word != "expires") return fail("expected: expires TIME");
      if (fields != "never") {
        if (!ParseUtcTime(std::string(fields), expires)) return fail("expected: expires TIME");
        channel.Expires = expires;
      }
    } else if (lineNumber == 6) {
      if (word != "base" || !ReadOffered(fields, channel.Base) || !fields.empty())
        return fail("expected: base N HASH");
    } else if (word == "candidate" && stage == kCandidate) {
      Candidate candidate;
      if (!ReadOffered(fields, candidate.Offered) || !ReadNumber(fields, number) || number < 1 ||
          number > 99 || candidate.Offered.Release == channel.Base.Release) {
        return fail("expected: candidate N HASH PERCENT (1 to 99)");
      }
      candidate.Percent = static_cast<int>(number);
      channel.Rollout = candidate;
      stage = kWithdrawn;
    } else if (word == "withdrawn") {
      if (!ReadNumber(fields, number) || number == 0) return fail("expected: withdrawn N");
      channel.Withdrawn.push_back(number);
      stage = kWithdrawn;
    } else if (word == "end") {
      platform::Sha256Digest sealed{};
      if (!platform::ParseDigest(std::string(fields), sealed)) return fail("expected: end HASH");
      if (platform::HashBytes(text.data(), lineStart) != sealed)
        return fail("the lines above were changed");
      file.Signed = text.substr(0, text.size() - rest.size());
      break;
    } else {
      return fail(lineNumber <= 6 ? "a line is missing" : "an unknown line");
    }
  }
  // What follows the end line is the signature or nothing; its own form is judged when it is
  // verified.
  file.Signature = std::string(rest);
  if (!file.Signature.empty() &&
      file.Signature.rfind(std::string(kSignatureFormatLine) + "\n", 0) != 0) {
    ++lineNumber;
    return fail("text after the end line that is no signature");
  }
  file.Digest = platform::HashBytes(text.data(), text.size());
  return true;
}

int RingSlot(const std::string& channel, const std::string& computer) {
  const std::string canonical = LowerName(channel) + "\n" + UpperAscii(computer);
  const platform::Sha256Digest digest = platform::HashBytes(canonical.data(), canonical.size());
  uint64_t position = 0;
  for (int i = 0; i < 8; ++i) position = position << 8 | digest[i];
  return static_cast<int>(position % 100);
}

Offer OfferFor(const Channel& channel, const std::string& computer) {
  Offer offer;
  offer.Release = channel.Base;
  offer.Rollout = channel.Rollout;
  if (channel.Rollout && RingSlot(channel.Name, computer) < channel.Rollout->Percent) {
    offer.InRing = true;
    offer.Release = channel.Rollout->Offered;
  }
  return offer;
}

std::string OfferLine(const std::string& computer, const Offer& offer) {
  std::string line =
      UpperAscii(computer) + " gets release " + std::to_string(offer.Release.Release);
  if (offer.Rollout) {
    line += std::string(offer.InRing ? " (in" : " (outside") + " the " +
            std::to_string(offer.Rollout->Percent) + " % ring of release " +
            std::to_string(offer.Rollout->Offered.Release) + ")";
  }
  return line;
}

std::string JudgeChannel(const ChannelFile& file, const std::vector<std::string>& publicKeys,
                         const std::optional<ChannelSeen>& seen, int64_t now) {
  if (!publicKeys.empty() && !SignedByOneOf(publicKeys, file.Signed, file.Signature))
    return "The release information on the share is not signed by the publisher.";
  if (seen && (file.Content.Sequence < seen->Sequence ||
               (file.Content.Sequence == seen->Sequence && file.Digest != seen->Digest))) {
    return "The release information on the share is older than the one already seen.";
  }
  if (file.Content.Expires && now >= *file.Content.Expires) {
    return "The release information on the share expired on " +
           ShortUtcText(*file.Content.Expires) + ".";
  }
  return std::string();
}

std::string ShortUtcText(int64_t fileTime) {
  const std::string text = UtcTimeText(fileTime);
  return text.substr(0, 10) + " " + text.substr(11, 5) + " UTC";
}

}  // namespace kestrun
