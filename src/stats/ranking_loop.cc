/*
 * Reduces the lists' current thresholds to the lowest per period and counter, so that a ranking
 * loop can reject a record with a few vector compares. The result is a snapshot: OfferRecord
 * rebuilds it after offering a record to the lists.
 */
#include "stats/ranking_loop.h"

namespace zarvine {

EntryTest MakeEntryTest(const PeriodRanking& ranking) {
  EntryTest test;
  constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();
  // The compares are strict, so no 32-bit value passes a lane left at this maximum.
  for (auto& lanes : test.low) lanes = SignedLane4{kNever, kNever, kNever, kNever};
  for (auto& lanes : test.high) lanes = SignedLane4{kNever, kNever, kNever, kNever};
  for (auto& lanes : test.further) lanes = SignedLane4{kNever, kNever, kNever, kNever};
  const std::array<std::int32_t, kListCount> thresholds = EntryThresholds(*ranking.lists);
  for (int s = 1; s <= kListCount; ++s) {
    const Statistic& row = StatisticOfList(*ranking.lists, s);
    const auto p = static_cast<std::size_t>(ranking.periods[static_cast<std::size_t>(s - 1)]);
    // A ratio depends on two counters, so it has no lane and keeps its own entry.
    if (row.unit == ListUnit::kRatio) {
      test.ratio_thresholds[test.ratio_count] = RatioEntryThreshold(*ranking.lists, s);
      test.ratio_periods[test.ratio_count] = p;
      test.ratio_counters[test.ratio_count] = row.counter;
      test.ratio_no_per[test.ratio_count] = row.no_per;
      test.ratio_per[test.ratio_count++] = row.per;
      continue;
    }
    const std::size_t c = CounterIndex(row.counter);
    const std::int32_t threshold = thresholds[static_cast<std::size_t>(s - 1)];
    if (c >= kBaselineCounterCount) {
      // Lists sharing a period and counter share a lane: thresholds 500 and 120 leave 120, and a
      // record with 200 goes on to be offered.
      test.further[p][c - kBaselineCounterCount] =
          std::min(test.further[p][c - kBaselineCounterCount], threshold);
      test.further_periods[test.further_count] = p;
      test.further_counters[test.further_count++] = c;
    } else if (c < 4) {
      test.low[p][c] = std::min(test.low[p][c], threshold);
    } else {
      // Counter 5 lands in lane 1.
      test.high[p][c - 4] = std::min(test.high[p][c - 4], threshold);
    }
  }
  return test;
}

bool EntersFurtherOutOfLine(const EntryTest& test, std::span<const std::uint8_t> record,
                            const UserRecordLayout& layout, const PeriodLaneValues& lanes) {
  // Periods no list ranks still hold INT32_MAX here, so comparing them all admits nothing extra.
  return EntersFurther<kListPeriodCount>(test, record, layout, lanes);
}

}  // namespace zarvine
