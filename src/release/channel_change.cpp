// A channel only ever moves by these rules: the ring of a candidate grows, never reshuffles, and
// nothing takes a release back from workstations without the administrator saying so.
#include "release/channel_change.h"

#include <algorithm>

namespace kestrun {
namespace {

// A FILETIME counts 100-nanosecond ticks, so a day is 10,000,000 ticks a second times 86,400
// seconds; Restamp multiplies a day count by it.
constexpr int64_t kTicksPerDay = 10000000LL * 86400;

std::string Number(uint64_t release) { return std::to_string(release); }

// A refusal carries only its reason: Result stays empty, and so do Warning and Done.
ChannelChange Refused(const std::string& why) {
  ChannelChange change;
  change.Refusal = why;
  return change;
}

}  // namespace

// The checks run in a fixed order: a new channel, a withdrawn release, a release below the base,
// then the 100 % path, then the partial path. So a withdrawn release is refused even with force,
// and a partial first rollout is refused before anything else is looked at.
ChannelChange RolloutChange(const std::optional<Channel>& current, const std::string& name,
                            const OfferedRelease& release, int percent, bool force) {
  const std::string n = Number(release.Release);
  const std::string everyone =
      "The channel " + name + " offers release " + n + " to every workstation";
  // A channel must have a base for the workstations outside any ring, so a new channel takes only
  // 100 %. Sequence, Written and Expires keep their defaults here; Restamp is what sets them.
  if (!current) {
    if (percent < 100) {
      return Refused("The channel " + name +
                     " offers no release to every workstation yet: its first rollout is "
                     "/rollout:" +
                     n + " (100 %).");
    }
    Channel channel;
    channel.Name = name;
    channel.Base = release;
    ChannelChange change;
    change.Result = channel;
    change.Done = everyone;
    return change;
  }
  const Channel& old = *current;
  const std::string base = Number(old.Base.Release);
  // Only release numbers are compared here. A number once withdrawn stays refused, so the
  // corrected files need a new number.
  if (std::find(old.Withdrawn.begin(), old.Withdrawn.end(), release.Release) !=
      old.Withdrawn.end()) {
    return Refused("Release " + n + " was withdrawn from the channel " + name +
                   ": add its corrected files as a new release.");
  }
  // Only the number is compared against the base, not the manifest digest. With force, an older
  // release can become the base, or a candidate if percent is below 100.
  if (release.Release < old.Base.Release && !force) {
    return Refused("Release " + n + " is older than the channel's base release " + base +
                   " (/force offers it all the same).");
  }
  ChannelChange change;
  Channel channel = old;
  if (percent == 100) {
    change.Done = everyone;
    // OfferedRelease equality covers both the number and the manifest digest. The same number with
    // other manifest bytes is therefore written. A true no-op leaves Result empty but still sets
    // Done for the report.
    if (release == old.Base && !old.Rollout) return change;
    channel.Base = release;
    channel.Rollout.reset();
    // Completing the candidate at 100 % takes nothing from anyone. Ending a rollout of another
    // release takes it from its ring, so it warns; this includes going back to the base itself.
    if (old.Rollout && old.Rollout->Offered.Release != release.Release) {
      change.Warning = "The rollout of release " + Number(old.Rollout->Offered.Release) +
                       " ends: every workstation gets release " + n + ".";
    }
    change.Result = channel;
    return change;
  }
  // Below 100 %, the base cannot be the candidate, because workstations in the ring and outside it
  // would get the same number.
  if (release.Release == old.Base.Release) {
    return Refused("Release " + n + " is the channel's base: every workstation gets it already.");
  }
  change.Done = "The channel " + name + " offers release " + n + " to " + std::to_string(percent) +
                " % of its workstations and release " + base + " to the others";
  // This is the same candidate, number and digest alike. The same percent changes nothing, and a
  // larger percent only widens the ring, since membership is slot below percent. A smaller percent
  // needs force.
  if (old.Rollout && old.Rollout->Offered == release) {
    if (old.Rollout->Percent == percent) return change;
    if (old.Rollout->Percent > percent && !force) {
      return Refused("Release " + n + " is offered to " + std::to_string(old.Rollout->Percent) +
                     " % already: a smaller ring takes it back from workstations that have it "
                     "(/force does it all the same).");
    }
    // This is a forced narrowing, for example from 10 % to 5 %: slots 5 to 9 leave the ring and
    // get the base again.
    if (old.Rollout->Percent > percent) {
      change.Warning = "The ring of release " + n + " shrinks from " +
                       std::to_string(old.Rollout->Percent) + " % to " + std::to_string(percent) +
                       " %: the others go back to release " + base + ".";
    }
  } else if (old.Rollout) {
    // Replacing the candidate always warns, whatever the percentages. Every workstation that had
    // the old candidate loses it: those in the new ring get the new release, and the rest get the
    // base.
    change.Warning = "Release " + Number(old.Rollout->Offered.Release) + " was offered to " +
                     std::to_string(old.Rollout->Percent) +
                     " % of the channel: those outside the ring of release " + n +
                     " go back to release " + base + ".";
  }
  channel.Rollout = Candidate{release, percent};
  change.Result = channel;
  return change;
}

ChannelChange WithdrawChange(const std::optional<Channel>& current, const std::string& name) {
  // A missing channel and a channel with only a base are both refused, because there is no
  // candidate to take back.
  if (!current || !current->Rollout) {
    return Refused("The channel " + name +
                   " is rolling out no release: there is nothing to withdraw.");
  }
  Channel channel = *current;
  const uint64_t withdrawn = channel.Rollout->Offered.Release;
  // Appending keeps Withdrawn oldest first; for example {9} becomes {9, 12}. From then on
  // RolloutChange refuses that number, even with force.
  channel.Withdrawn.push_back(withdrawn);
  channel.Rollout.reset();
  ChannelChange change;
  change.Result = channel;
  change.Done = "Release " + Number(withdrawn) + " is withdrawn from the channel " + name +
                ": every workstation goes back to release " + Number(channel.Base.Release);
  return change;
}

void Restamp(Channel& channel, const std::optional<Channel>& previous, int64_t now,
             std::optional<uint32_t> days) {
  // The sequence counts on from the previous file, for example 7 to 8, and a new channel starts at
  // 1. This keeps the rule that a workstation never accepts a lower sequence.
  channel.Sequence = previous ? previous->Sequence + 1 : 1;
  channel.Written = now;
  if (days) {
    // An explicit day count wins over the previous period. Zero clears the expiry; otherwise 30
    // days written at day 200 expire at day 230.
    channel.Expires =
        *days == 0 ? std::nullopt : std::optional<int64_t>(now + *days * kTicksPerDay);
  } else if (previous && previous->Expires) {
    // The previous period's length is carried over: written at day 100 and expiring at day 107
    // gives 7 days, so a restamp at day 200 expires at day 207. The max with 0 keeps a previous
    // expiry before its write time from putting the new expiry before now.
    channel.Expires = now + std::max<int64_t>(*previous->Expires - previous->Written, 0);
  } else {
    // With no day count and no previous expiry, including a new channel, the file never expires.
    channel.Expires.reset();
  }
}

}  // namespace kestrun
