// The seven ranked lists: the users with the highest value of one statistic each, highest
// first, kept in order as user records arrive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/str.h"
#include "base/top_lists.h"

namespace zarvine {

inline constexpr int kRankPositions = 25;

/// A list value as the exact fraction numerator / denominator. Lists of whole numbers have
/// denominator 1; a ratio list (G) holds Posts / Calls, or 0 / 1 when Calls is 0 or below.
struct RankValue {
  std::int64_t numerator = 0;
  std::uint32_t denominator = 1;
};

// One ranked position: its value and the slot of the list's names that holds its user's name.
// Every counter of every layout fits: a Longint is 32-bit, and a position's value is never below
// 0 (a list starts at 0 and is entered only by a greater value). Twelve bytes, so making room for
// a new entry moves only these and never a name.
struct RankPosition {
  std::int32_t numerator = 0;     // a counter, or the Posts of a ratio list
  std::uint32_t denominator = 1;  // 1, or the Calls of a ratio list (1 .. 2^31 - 1)
  std::uint8_t slot = 0;          // index into RankList::names, 0..24
};

/// Position p in slot p, every value 0: each slot belongs to exactly one position.
constexpr std::array<RankPosition, kRankPositions> FreshRankPositions() {
  std::array<RankPosition, kRankPositions> positions{};
  for (std::size_t p = 0; p < positions.size(); ++p) {
    positions[p] = RankPosition{0, 1, static_cast<std::uint8_t>(p)};
  }
  return positions;
}

/// A list's `statistic` when it ranks its letter's own.
inline constexpr std::uint8_t kOwnStatistic = 0xFF;

struct RankList {
  int length = 0;  // positions that rank: min(SubUserCount, 25)
  /// The row of kStatistics the list ranks, or kOwnStatistic for its letter's own.
  std::uint8_t statistic = kOwnStatistic;
  // Highest first. Read them through ValueAt and NameAt.
  std::array<RankPosition, kRankPositions> positions = FreshRankPositions();
  // The names, in no order: a name is written once, into the slot of the entry that falls off
  // the end, when its user enters the list, and stays there until it falls off in turn.
  std::array<Str<36>, kRankPositions> names;
};

/// The value at `position` (1..25) of the list.
RankValue ValueAt(const RankList& list, int position);

/// The name at `position` (1..25) of the list: "<Nobody>" until a user takes the position;
/// unsafe bytes already replaced.
const Str<36>& NameAt(const RankList& list, int position);

using RankLists = std::array<RankList, kListCount>;

/// A user's counters, indexed by CounterIndex(Counter).
using UserCounters = std::array<std::int64_t, kCounterCount>;

/// The fields of a user record that ranking looks at: its name and its counters, indexed by
/// CounterIndex(Counter), whatever layout and widths the record stored them in.
struct UserStatistics {
  Str<36> Name;
  UserCounters counters{};
};

/// The user's value of one counter.
inline std::int64_t& CounterOf(UserStatistics& user, Counter counter) {
  return user.counters[CounterIndex(counter)];
}
inline std::int64_t CounterOf(const UserStatistics& user, Counter counter) {
  return user.counters[CounterIndex(counter)];
}

/// What each list ranks, index s - 1 for list s: a row of kStatistics, or kOwnStatistic.
using ListStatistics = std::array<std::uint8_t, kListCount>;

/// Every list ranking its letter's own statistic.
inline constexpr ListStatistics kOwnStatistics = [] {
  ListStatistics own{};
  own.fill(kOwnStatistic);
  return own;
}();

/// Every position of every list becomes 0 and "<Nobody>"; list s ranks
/// min(sub_user_counts[s - 1], 25) positions of the statistic statistics[s - 1].
void ClearRankLists(RankLists& lists, const std::array<std::uint8_t, kListCount>& sub_user_counts,
                    const ListStatistics& statistics = kOwnStatistics);

/// The row of kStatistics list s (1..kListCount) ranks.
const Statistic& StatisticOfList(const RankLists& lists, int s);

/// Offers one user to lists 1..7, each ranking its statistic. A user enters a list only with a
/// value strictly greater than the one at the position it takes, so earlier records win ties; a
/// value of 0 or below enters none. A ratio is the exact fraction of its two counters; with a
/// denominator of 0 or below it is 0 (posts per call) or the numerator over 1 (upload ratio). Every
/// counter must fit a Longint (as every stored counter does). The name is stored made safe by
/// MakeSafeName (stats/safe_name.h).
void OfferUser(RankLists& lists, const UserStatistics& user);

/// Offers one record to lists 1..7 as OfferUser does, list s ranking the counters
/// `counters[s - 1]` points to, or not offered to list s when that is null: a list that counts
/// over a period is given that period's counters, an all-time list the record's own. `name` is
/// the record's.
void OfferUserEach(RankLists& lists, const Str<36>& name,
                   const std::array<const UserCounters*, kListCount>& counters);

/// What a value must exceed to enter each list of whole numbers (every list but a ratio one):
/// the value at its last ranked position, or INT32_MAX for a list that ranks no position. A
/// user enters such a list (OfferUser) exactly when its value is greater; a ratio list's entry
/// is INT32_MAX (see RatioEntryThreshold). Valid until a list changes.
std::array<std::int32_t, kListCount> EntryThresholds(const RankLists& lists);

/// What a value must exceed to enter a ratio list: the value at its last ranked position
/// (`ranks` false for a list that ranks no position). Valid until the list changes.
struct RatioThreshold {
  bool ranks = false;
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
};
RatioThreshold RatioEntryThreshold(const RankLists& lists, int list);

/// True when the ratio `numerator` / `per` (when `per` is 0 or below: 0, or `numerator` / 1 as
/// `no_per` says) is greater than the threshold: the user enters that list (OfferUser). Both
/// counters fit a Longint.
inline bool BeatsRatioThreshold(const RatioThreshold& threshold, std::int64_t numerator,
                                std::int64_t per, NoDenominator no_per = NoDenominator::kZero) {
  if (!threshold.ranks) return false;
  if (per <= 0) {
    // A value of 0 beats no position (every one is 0 or more).
    if (no_per == NoDenominator::kZero) return false;
    per = 1;
  }
  return numerator * threshold.denominator > threshold.numerator * per;
}

}  // namespace zarvine
