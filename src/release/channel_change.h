// The administrator's changes to a channel: a rollout (a new base, or a candidate for a ring),
// a withdrawal, and the new sequence and expiry every write carries. Pure: the store's commands
// read and write the files.
#pragma once

#include <optional>
#include <string>

#include "release/channel.h"

namespace kestrun {

/// The outcome of a change: the channel to write, or a refusal; a warning to print either way.
struct ChannelChange {
  std::optional<Channel> Result;  // none when refused or when nothing changes
  std::string Refusal;            // why it is refused; empty when it is not
  std::string Warning;            // what the change takes from workstations; may be empty
  std::string Done;               // what the channel now offers, for the report
};

/// Offers `release` to `percent` % (1 to 100) of `current` (none for a new channel named
/// `name`): 100 makes it the base. Refused: a partial first rollout, a withdrawn release, the
/// base itself at less than 100 %, and without `force` a release below the base or a smaller
/// ring of the same candidate. Offering what is already offered changes nothing.
ChannelChange RolloutChange(const std::optional<Channel>& current, const std::string& name,
                            const OfferedRelease& release, int percent, bool force);

/// Withdraws the candidate of `current`: every workstation goes back to the base. Refused when
/// nothing is being rolled out.
ChannelChange WithdrawChange(const std::optional<Channel>& current, const std::string& name);

/// Gives `channel` the next sequence after `previous`, `now` as its time, and its expiry: `days`
/// from now when given (0: never), else the period the previous file had.
void Restamp(Channel& channel, const std::optional<Channel>& previous, int64_t now,
             std::optional<uint32_t> days);

}  // namespace kestrun
