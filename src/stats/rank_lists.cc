#include "stats/rank_lists.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "stats/safe_name.h"

namespace zarvine {
namespace {

static_assert(
    [] {
      for (const TopList& list : kTopLists) {
        if (CounterIndex(list.counter) >= kBaselineCounterCount) return false;
        if (CounterIndex(list.per) >= kBaselineCounterCount) return false;
      }
      return true;
    }(),
    "every letter's own statistic is one of the six counters a baseline keeps");

static_assert(sizeof(RankPosition) == 12, "an insertion moves twelve bytes a position");

const Str<36> kNobody = MakeStr<36>("<Nobody>");

// a > b for the exact fractions; every denominator is above 0, every numerator fits in 32 bits
// signed and every denominator in 32 bits unsigned, so the cross products fit in 64 signed.
bool FractionGreater(const RankValue& a, const RankValue& b) {
  return a.numerator * static_cast<std::int64_t>(b.denominator) >
         b.numerator * static_cast<std::int64_t>(a.denominator);
}

// The value of a row of the table (a TopList, or a Statistic) for a user with these counters.
template <class Row, class Counters>
[[gnu::always_inline]] inline RankValue ValueFor(const Row& row, const Counters& counters) {
  const std::int64_t value = counters[CounterIndex(row.counter)];
  if (row.unit != ListUnit::kRatio) return {value, 1};
  const std::int64_t per = counters[CounterIndex(row.per)];
  if (per <= 0) return row.no_per == NoDenominator::kByOne ? RankValue{value, 1} : RankValue{0, 1};
  return {value, static_cast<std::uint32_t>(per)};
}

// Lists of whole numbers (denominator 1): the numerators decide.
template <class Row>
[[gnu::always_inline]] inline bool Greater(const Row& row, const RankValue& a,
                                           const RankPosition& b) {
  if (row.unit == ListUnit::kRatio)
    return FractionGreater(a, RankValue{b.numerator, b.denominator});
  return a.numerator > b.numerator;
}

// The number of positions list s ranks, and whether `value` beats the last of them: a user who
// does not beat it enters no position of the list.
int RankedLength(const RankList& list) { return std::clamp(list.length, 0, kRankPositions); }

template <class Row>
[[gnu::always_inline]] inline bool EntersList(const Row& row, const RankList& ranked,
                                              const RankValue& value) {
  const int length = RankedLength(ranked);
  return length > 0 && Greater(row, value, ranked.positions[static_cast<std::size_t>(length - 1)]);
}

}  // namespace

void ClearRankLists(RankLists& lists, const std::array<std::uint8_t, kListCount>& sub_user_counts,
                    const ListStatistics& statistics) {
  for (int s = 0; s < kListCount; ++s) {
    RankList& list = lists[static_cast<std::size_t>(s)];
    list.length = std::min<int>(sub_user_counts[static_cast<std::size_t>(s)], kRankPositions);
    const std::uint8_t statistic = statistics[static_cast<std::size_t>(s)];
    list.statistic = statistic < kStatisticCount ? statistic : kOwnStatistic;
    list.positions = FreshRankPositions();
    list.names.fill(kNobody);
  }
}

namespace {

// Offers the user to list s alone; `stored` is the user's name as the first list it entered
// holds it (null until then), so the name is made safe once per user.
[[gnu::always_inline]] inline void OfferToList(RankLists& lists, int s, const Str<36>& user_name,
                                               const UserCounters& counters,
                                               const Str<36>*& stored) {
  RankList& list = lists[static_cast<std::size_t>(s - 1)];
  const Statistic& row = StatisticOfList(lists, s);
  const RankValue value = ValueFor(row, counters);
  // Most users enter no list: one comparison with the last ranked position settles that.
  if (!EntersList(row, list, value)) return;
  const int length = RankedLength(list);

  // The position taken is the first whose value the user's exceeds; the values never
  // increase down the list, so a binary search finds it. Position length - 1 qualifies.
  int low = 0;
  int high = length - 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (Greater(row, value, list.positions[static_cast<std::size_t>(middle)])) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  // The last ranked entry falls off; its slot takes the new name. The entries between move
  // down one position, names staying where they are.
  const auto first = list.positions.begin() + low;
  const auto last = list.positions.begin() + (length - 1);
  const std::uint8_t slot = last->slot;
  std::copy_backward(first, last, last + 1);
  // Every stored counter is a Word or a Longint, and an entered value is above 0, so the
  // value fits the position's fields.
  *first = RankPosition{static_cast<std::int32_t>(value.numerator), value.denominator, slot};
  // The name is made safe once, into the first slot taken, and copied from there.
  Str<36>& name = list.names[slot];
  if (stored == nullptr) {
    MakeSafeName(user_name, name);
    stored = &name;
  } else {
    name = *stored;
  }
}

}  // namespace

const Statistic& StatisticOfList(const RankLists& lists, int s) {
  const std::uint8_t statistic = lists[static_cast<std::size_t>(s - 1)].statistic;
  return kStatistics[statistic < kStatisticCount ? statistic : TopListOf(s).statistic];
}

void OfferUser(RankLists& lists, const UserStatistics& user) {
  const Str<36>* stored = nullptr;
  for (int s = 1; s <= kListCount; ++s) OfferToList(lists, s, user.Name, user.counters, stored);
}

void OfferUserEach(RankLists& lists, const Str<36>& name,
                   const std::array<const UserCounters*, kListCount>& counters) {
  const Str<36>* stored = nullptr;
  for (int s = 1; s <= kListCount; ++s) {
    const UserCounters* each = counters[static_cast<std::size_t>(s - 1)];
    if (each != nullptr) OfferToList(lists, s, name, *each, stored);
  }
}

RankValue ValueAt(const RankList& list, int position) {
  const RankPosition& at = list.positions[static_cast<std::size_t>(position - 1)];
  return RankValue{at.numerator, at.denominator};
}

const Str<36>& NameAt(const RankList& list, int position) {
  return list.names[list.positions[static_cast<std::size_t>(position - 1)].slot];
}

std::array<std::int32_t, kListCount> EntryThresholds(const RankLists& lists) {
  std::array<std::int32_t, kListCount> thresholds;
  thresholds.fill(std::numeric_limits<std::int32_t>::max());
  for (int s = 1; s <= kListCount; ++s) {
    const RankList& list = lists[static_cast<std::size_t>(s - 1)];
    const int length = RankedLength(list);
    if (StatisticOfList(lists, s).unit == ListUnit::kRatio || length == 0) continue;
    thresholds[static_cast<std::size_t>(s - 1)] =
        list.positions[static_cast<std::size_t>(length - 1)].numerator;
  }
  return thresholds;
}

RatioThreshold RatioEntryThreshold(const RankLists& lists, int list) {
  const RankList& ranked = lists[static_cast<std::size_t>(list - 1)];
  const int length = RankedLength(ranked);
  if (length == 0) return RatioThreshold{};
  const RankPosition& last = ranked.positions[static_cast<std::size_t>(length - 1)];
  return RatioThreshold{true, last.numerator, last.denominator};
}

}  // namespace zarvine
