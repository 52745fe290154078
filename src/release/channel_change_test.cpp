// The administrator's moves on a channel: which are refused, which take a release back from
// workstations (a warning, or /force), and what each leaves in the channel.
#include "release/channel_change.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

// The manifest digest is filled with the number's low byte, so releases below 256 differ in digest
// as well as number. OfferedRelease equality then checks both.
OfferedRelease Release(uint64_t number) {
  OfferedRelease offered;
  offered.Release = number;
  offered.Manifest.fill(static_cast<uint8_t>(number));
  return offered;
}

// The fixture has base release 11 at sequence 7, with the rollout and withdrawn list given by each
// test.
Channel Stable(std::optional<Candidate> rollout, std::vector<uint64_t> withdrawn = {}) {
  Channel channel;
  channel.Name = "stable";
  channel.Sequence = 7;
  channel.Base = Release(11);
  channel.Rollout = rollout;
  channel.Withdrawn = withdrawn;
  return channel;
}

TEST(ChannelChange, RolloutFollowsTheRingRules) {
  // settled has no rollout; rolling has candidate 12 in a 10 % ring over base 11.
  const Channel settled = Stable(std::nullopt);
  const Channel rolling = Stable(Candidate{Release(12), 10});
  const struct {
    const char* name;
    std::optional<Channel> current;
    uint64_t release;
    int percent;
    bool force;
    // The outcome: a refusal's start, or the base and candidate (0: none) and whether it warns.
    const char* refusal;
    uint64_t base;
    uint64_t candidate;
    int ringPercent;
    bool warns;
  } cases[] = {
      {"a new channel", std::nullopt, 3, 100, false, "", 3, 0, 0, false},
      {"a new channel, partly", std::nullopt, 3, 10, false,
       "The channel stable offers no release to every workstation yet", 0, 0, 0, false},
      {"a pilot ring", settled, 12, 10, false, "", 11, 12, 10, false},
      {"widened", rolling, 12, 50, false, "", 11, 12, 50, false},
      {"narrowed", rolling, 12, 5, false, "Release 12 is offered to 10 % already", 0, 0, 0, false},
      {"narrowed by force", rolling, 12, 5, true, "", 11, 12, 5, true},
      {"completed", rolling, 12, 100, false, "", 12, 0, 0, false},
      {"replaced by another candidate", rolling, 13, 20, false, "", 11, 13, 20, true},
      {"passed over at 100 %", rolling, 13, 100, false, "", 13, 0, 0, true},
      {"the base at part", rolling, 11, 50, false, "Release 11 is the channel's base", 0, 0, 0,
       false},
      {"the base again ends the rollout", rolling, 11, 100, false, "", 11, 0, 0, true},
      {"an older release", settled, 10, 100, false,
       "Release 10 is older than the channel's base release 11", 0, 0, 0, false},
      {"an older release by force", settled, 10, 100, true, "", 10, 0, 0, false},
      {"a withdrawn release", Stable(std::nullopt, {12}), 12, 10, true,
       "Release 12 was withdrawn from the channel stable", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelChange change =
        RolloutChange(c.current, "stable", Release(c.release), c.percent, c.force);
    // A refusal is matched by prefix only: rfind with position 0 returns 0 just when Refusal
    // starts with the expected text.
    if (*c.refusal != '\0') {
      EXPECT_EQ(change.Refusal.rfind(c.refusal, 0), 0u) << change.Refusal;
      EXPECT_FALSE(change.Result);
      continue;
    }
    ASSERT_TRUE(change.Result) << change.Refusal;
    EXPECT_EQ(change.Result->Base, Release(c.base));
    // A candidate of 0 in the table means no rollout is expected in the result.
    EXPECT_EQ(change.Result->Rollout.has_value(), c.candidate != 0);
    if (change.Result->Rollout) {
      EXPECT_EQ(change.Result->Rollout->Offered, Release(c.candidate));
      EXPECT_EQ(change.Result->Rollout->Percent, c.ringPercent);
    }
    // Only whether a warning exists is checked, not its wording.
    EXPECT_EQ(!change.Warning.empty(), c.warns) << change.Warning;
  }
}

TEST(ChannelChange, OfferingWhatIsOfferedChangesNothing) {
  const Channel rolling = Stable(Candidate{Release(12), 10});
  // Both rows offer what is already offered: base 11 at 100 % with no rollout, and candidate 12 at
  // its current 10 %.
  for (const auto& [channel, release, percent] :
       {std::tuple{Stable(std::nullopt), 11u, 100}, std::tuple{rolling, 12u, 10}}) {
    const ChannelChange change = RolloutChange(channel, "stable", Release(release), percent, false);
    // A no-op is neither a write nor a refusal, yet Done still reports what the channel offers.
    EXPECT_FALSE(change.Result);
    EXPECT_TRUE(change.Refusal.empty());
    EXPECT_FALSE(change.Done.empty());
  }
}

TEST(ChannelChange, WithdrawSendsEveryoneBackToTheBase) {
  // The candidate 12 at 50 % is withdrawn, so Withdrawn grows from {9} to {9, 12} while the base
  // 11 stays.
  const ChannelChange change = WithdrawChange(Stable(Candidate{Release(12), 50}, {9}), "stable");
  ASSERT_TRUE(change.Result);
  EXPECT_FALSE(change.Result->Rollout);
  EXPECT_EQ(change.Result->Base, Release(11));
  EXPECT_EQ(change.Result->Withdrawn, (std::vector<uint64_t>{9, 12}));
  EXPECT_EQ(change.Done,
            "Release 12 is withdrawn from the channel stable: every workstation goes back to "
            "release 11");
  // Nothing rolled out, or no channel at all: nothing to withdraw.
  EXPECT_FALSE(WithdrawChange(Stable(std::nullopt), "stable").Refusal.empty());
  EXPECT_FALSE(WithdrawChange(std::nullopt, "stable").Refusal.empty());
}

TEST(ChannelChange, RestampCountsOnAndKeepsTheValidityPeriod) {
  constexpr int64_t kDay = 10000000LL * 86400;
  Channel previous = Stable(std::nullopt);
  previous.Written = 100 * kDay;
  previous.Expires = 107 * kDay;
  Channel next = previous;
  // No /expires: the previous period of seven days, from now.
  Restamp(next, previous, 200 * kDay, std::nullopt);
  EXPECT_EQ(next.Sequence, 8u);
  EXPECT_EQ(next.Written, 200 * kDay);
  EXPECT_EQ(next.Expires, 207 * kDay);
  // An explicit 30 days overrides the carried period: 200 + 30 = 230.
  Restamp(next, previous, 200 * kDay, 30u);
  EXPECT_EQ(next.Expires, 230 * kDay);
  Restamp(next, previous, 200 * kDay, 0u);
  EXPECT_FALSE(next.Expires);
  // A new channel starts at 1 and expires only when told.
  Restamp(next, std::nullopt, 200 * kDay, std::nullopt);
  EXPECT_EQ(next.Sequence, 1u);
  EXPECT_FALSE(next.Expires);
}

}  // namespace
}  // namespace kestrun
