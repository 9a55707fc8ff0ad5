// The one ranking loop over USERS.DAT's records, for the all-time run and the period pass alike:
// every record's counters read at its layout's offsets, judged against the baselines of the
// periods in use (the judge is the caller's: a period pass; the all-time run has none), and
// offered to the lists, each list ranking the counters of its period. Header-only, so that the
// judge and a layout row of the table fold into the loop.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "base/little_endian.h"
#include "base/str.h"
#include "base/top_lists.h"
#include "stats/baselines.h"
#include "stats/periods.h"
#include "stats/rank_lists.h"
#include "stats/user_file.h"

namespace zarvine {

// How many records ahead the loop asks for the cache lines it will need.
inline constexpr std::size_t kRankingPrefetchDistance = 8;

/// A record's values in each kind of period list, index ListPeriod (kAll is not the pass's: a
/// ranking loop keeps the record's own counters there). A period with `listed` false keeps the
/// record off every list of it; its counters are then 0, which enter no list either.
struct PeriodValues {
  std::array<bool, kListPeriodCount> listed{};
  std::array<UserCounters, kListPeriodCount> counters{};
};

/// What a pass ranks as it goes: every record not Deleted (nor Locked out, nor excluded, as the
/// filter says) offered to list s with its own counters when `periods[s]` is kAll, else with
/// its values for that period (not at all where they are not `listed`).
struct PeriodRanking {
  RankLists* lists = nullptr;  // not owned
  std::array<ListPeriod, kListCount> periods{};
  UserFilter filter;
};

// A record's values in each kind of period list, as the pass works them out: index ListPeriod
// (at kAll the record's own counters, set by the ranking loop), counters 0 where not listed.
struct PeriodLaneValues {
  std::array<bool, kListPeriodCount> listed{};
  std::array<CounterLanes, kListPeriodCount> counters{};
  // The further counters' values, for a pass whose baselines hold some (else untouched).
  std::array<FurtherWords, kListPeriodCount> further{};
};

[[gnu::always_inline]] inline void CopyCounters(const CounterLanes& lanes, UserCounters& counters) {
#pragma GCC unroll 4
  for (std::size_t c = 0; c < 4; ++c) counters[c] = lanes.low[c];
  counters[4] = lanes.high[0];
  counters[5] = lanes.high[1];
}

// The period values in the form the lists take (kAll, the record's own counters, untouched).
[[gnu::always_inline]] inline void CopyValues(const PeriodLaneValues& lanes, PeriodValues& values) {
  values.listed = lanes.listed;
  for (std::size_t p = 1; p < kListPeriodCount; ++p) {
    CopyCounters(lanes.counters[p], values.counters[p]);
  }
}

constexpr std::size_t CounterFieldSize(CounterWidth width) {
  return width == CounterWidth::kWord ? 2 : 4;
}

// One counter as the layout stores it: a Word unsigned, a Longint signed.
[[gnu::always_inline]] inline std::int64_t ReadCounter(std::span<const std::uint8_t> record,
                                                       const CounterField& field) {
  return field.width == CounterWidth::kWord ? std::int64_t{ReadWord(record, field.offset)}
                                            : std::int64_t{ReadLongint(record, field.offset)};
}

// The lists a ranking loop offers records to, by the period whose counters they rank: for each
// period, what each of its six counters must exceed to enter a list of whole numbers that ranks
// it (INT32_MAX where none does: a period no list ranks is tested too, and never entered, so the
// test is the same few vector compares for every record); and the ratio lists, tested one by one
// with the period each ranks.
struct EntryTest {
  std::array<SignedLane4, kListPeriodCount> low{};      // counters 0-3, by ListPeriod
  std::array<SignedLane4, kListPeriodCount> high{};     // counters 4-5 (lanes 2, 3 never entered)
  std::array<std::size_t, kListCount> ratio_periods{};  // ListPeriod indices, `ratio_count`
  std::array<Counter, kListCount> ratio_counters{};
  std::array<Counter, kListCount> ratio_per{};
  std::array<NoDenominator, kListCount> ratio_no_per{};
  std::array<RatioThreshold, kListCount> ratio_thresholds{};
  std::size_t ratio_count = 0;
  // Lists of a counter past the six: what each of the further counters must exceed, by
  // ListPeriod, side by side as the six (an all-time list tests the record's own counter, one on
  // a period the value its baselines' further column gives); and for the lists' values once a
  // record enters, each list's CounterIndex and ListPeriod index.
  std::array<SignedLane4, kListPeriodCount> further{};
  std::array<std::size_t, kListCount> further_counters{};
  std::array<std::size_t, kListCount> further_periods{};
  std::size_t further_count = 0;
};

/// The entry test of the lists as they are now.
EntryTest MakeEntryTest(const PeriodRanking& ranking);

// The lanes of `counters` (each 0..2^31-1, or a Longint as stored) above their thresholds.
[[gnu::always_inline]] inline SignedLane4 LanesAbove(const CounterLanes& counters,
                                                     const SignedLane4& low,
                                                     const SignedLane4& high) {
  return (reinterpret_cast<const SignedLane4&>(counters.low) > low) |
         (reinterpret_cast<const SignedLane4&>(counters.high) > high);
}

// The record's further counters side by side, in the order of their CounterIndex (0 for one the
// layout lacks).
[[gnu::always_inline]] inline SignedLane4 FurtherLanes(std::span<const std::uint8_t> record,
                                                       const UserRecordLayout& layout) {
  static_assert(kFurtherCounterCount == 4, "the further counters fill one vector of four lanes");
  const auto own = [&](std::size_t f) {
    // Stored counters fit 32 bits signed.
    return static_cast<std::int32_t>(
        ReadCounterField(record, layout.counters[kBaselineCounterCount + f]));
  };
  return SignedLane4{own(0), own(1), own(2), own(3)};
}

// True when the record's value beats a list of a counter past the six: its own counters at kAll,
// its period's values in `lanes` for the other periods compared, against their thresholds in one
// vector compare a period.
template <std::size_t kPeriodsCompared>
[[gnu::always_inline]] inline bool EntersFurther(const EntryTest& test,
                                                 std::span<const std::uint8_t> record,
                                                 const UserRecordLayout& layout,
                                                 const PeriodLaneValues& lanes) {
  constexpr auto kAll = static_cast<std::size_t>(ListPeriod::kAll);
  SignedLane4 above = FurtherLanes(record, layout) > test.further[kAll];
  for (std::size_t p = 1; p < kPeriodsCompared; ++p) {
    const FurtherWords& words = lanes.further[p];
    const SignedLane4 values{
        static_cast<std::int32_t>(words[0]), static_cast<std::int32_t>(words[1]),
        static_cast<std::int32_t>(words[2]), static_cast<std::int32_t>(words[3])};
    above |= values > test.further[p];
  }
  return AnyLaneSet(reinterpret_cast<CounterLane4>(above));
}

/// EntersFurther over every period, out of the way of the loops that seldom need it.
[[gnu::noinline]] bool EntersFurtherOutOfLine(const EntryTest& test,
                                              std::span<const std::uint8_t> record,
                                              const UserRecordLayout& layout,
                                              const PeriodLaneValues& lanes);

// Offers one record to every list: list s ranks the counters `each[s]` points at in `values`,
// the record's own for an all-time list (at kAll), its values for that period otherwise (0
// where it is in no list of it). Whether it enters any is told by `test` from the counters side
// by side (`lanes.counters`, the record's own at kAll); only then are they copied out, the name
// decoded and the lists changed (and `test` made again from them).
// Only the thresholds of the first kPeriodsCompared periods are compared (1: every list is
// all-time). With kFurtherInline (a loop for runs with lists of further counters) the further
// counters are tested inline for every record; otherwise out of line, for runs that have such
// lists only.
template <std::size_t kPeriodsCompared = kListPeriodCount, bool kFurtherInline = false>
[[gnu::always_inline]] inline void OfferRecord(
    const PeriodRanking& ranking, EntryTest& test, const PeriodLaneValues& lanes,
    PeriodValues& values, const std::array<const UserCounters*, kListCount>& each,
    std::span<const std::uint8_t> record, const UserRecordLayout& layout) {
  RankLists& lists = *ranking.lists;
  SignedLane4 above{0, 0, 0, 0};
#pragma GCC unroll 5
  for (std::size_t p = 0; p < kPeriodsCompared; ++p) {
    above |= LanesAbove(lanes.counters[p], test.low[p], test.high[p]);
  }
  bool enters = AnyLaneSet(reinterpret_cast<CounterLane4>(above));
  for (std::size_t i = 0; i < test.ratio_count && !enters; ++i) {
    const CounterLanes& counters = lanes.counters[test.ratio_periods[i]];
    const auto lane = [&counters](Counter counter) {
      const std::size_t c = CounterIndex(counter);
      // Stored counters fit 32 bits signed.
      return std::int64_t{
          static_cast<std::int32_t>(c < 4 ? counters.low[c] : counters.high[c - 4])};
    };
    enters = BeatsRatioThreshold(test.ratio_thresholds[i], lane(test.ratio_counters[i]),
                                 lane(test.ratio_per[i]), test.ratio_no_per[i]);
  }
  if constexpr (kFurtherInline) {
    if (!enters) enters = EntersFurther<kPeriodsCompared>(test, record, layout, lanes);
  } else {
    if (!enters && test.further_count != 0) [[unlikely]] {
      enters = EntersFurtherOutOfLine(test, record, layout, lanes);
    }
  }
  if (!enters) return;
  CopyValues(lanes, values);
  // The record's own counters for its all-time lists (a Longint as stored, negative or not).
  UserCounters& own = values.counters[static_cast<std::size_t>(ListPeriod::kAll)];
#pragma GCC unroll 6
  for (std::size_t c = 0; c < kBaselineCounterCount; ++c) {
    own[c] = ReadCounter(record, layout.counters[c]);
  }
  // The counters past the six only for a run that ranks one: the record's own, or its value in
  // the list's period.
  for (std::size_t i = 0; i < test.further_count; ++i) {
    const std::size_t c = test.further_counters[i];
    const std::size_t p = test.further_periods[i];
    if (p == static_cast<std::size_t>(ListPeriod::kAll)) {
      own[c] = ReadCounterField(record, layout.counters[c]);
    } else {
      values.counters[p][c] = lanes.further[p][c - kBaselineCounterCount];
    }
  }
  const Str<36> name = Str<36>::Decode(record, layout.name_offset);
  // Every byte of the record is read before a list changes.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (ranking.filter.exclude != nullptr && IsExcluded(*ranking.filter.exclude, name)) return;
  OfferUserEach(lists, name, each);
  test = MakeEntryTest(ranking);
}

inline constexpr std::size_t kCacheLine = 64;

// The first and the last byte a record's reading waits for: the flags byte and the counters. The
// cache lines from one to the other are the ones to ask for early; in the later layouts the
// counters come before the flags, and the lowest of them can lie a line below both ends of the
// counters' span.
struct FieldBytes {
  std::size_t first = 0;
  std::size_t last = 0;
};

constexpr FieldBytes FieldBytesOf(const UserRecordLayout& layout) {
  FieldBytes bytes{layout.flags_offset, layout.flags_offset};
  for (std::size_t c = 0; c < kBaselineCounterCount; ++c) {
    const CounterField& field = layout.counters[c];
    bytes.first = std::min(bytes.first, field.offset);
    bytes.last = std::max(bytes.last, field.offset + CounterFieldSize(field.width) - 1);
  }
  return bytes;
}

/// True when the two layouts put every field at the same place.
inline bool SameLayout(const UserRecordLayout& a, const UserRecordLayout& b) {
  if (a.record_size != b.record_size || a.name_offset != b.name_offset ||
      a.flags_offset != b.flags_offset) {
    return false;
  }
  for (std::size_t c = 0; c < kCounterCount; ++c) {
    if (a.counters[c].offset != b.counters[c].offset ||
        a.counters[c].width != b.counters[c].width) {
      return false;
    }
  }
  return true;
}

/// Calls `body(row)` with the row of kUserRecordLayouts equal to `layout`, each row a constant
/// that folds into the body's loads (the body is inlined into each), or with `layout` itself,
/// read as data, when it is none of them.
template <std::size_t kRow = 0, class Body>
[[gnu::always_inline]] inline void WithLayoutRow(const UserRecordLayout& layout, const Body& body) {
  if constexpr (kRow < kUserRecordLayouts.size()) {
    if (SameLayout(layout, kUserRecordLayouts[kRow])) {
      body(kUserRecordLayouts[kRow]);
    } else {
      WithLayoutRow<kRow + 1>(layout, body);
    }
  } else {
    body(layout);
  }
}

/// The loop over `count` whole records from `records` (the first is record `first_index`): each
/// record's counters read, its name hashed (the word hash, and FNV-1a when `fnv1a_source`) and
/// handed to `judge` (a period pass) as `judge(record, now, now_words, values)`, which fills in
/// the record's period values in `values` (null without `ranking`) and returns false to stop;
/// then, with `ranking`, the record offered to the lists. The layout's row folds into constants
/// where the caller passes one of the table's rows, and `judge` is inlined. A judge whose
/// kJudges is false (NoBaselines, a run whose lists are all all-time) is never called: the
/// loop then reads neither name nor counters of a record it skips, and needs `ranking`. A judge
/// whose kFurther is true (its baselines hold further columns) is also handed the record's
/// further counters, as a baseline keeps them: `judge(record, now, now_words, further, values)`.
/// A judge whose kFurtherLists is true has the lists of further counters tested inline for every
/// record (a loop of its own); otherwise out of line, for the runs that have such lists.
template <class Judge>
[[gnu::always_inline]] inline void RankRecords(const std::uint8_t* records, std::size_t count,
                                               std::uint64_t first_index,
                                               const UserRecordLayout& layout,
                                               const PeriodRanking* ranking, bool fnv1a_source,
                                               const Judge& judge) {
  const std::size_t size = layout.record_size;
  // The field bytes' span, for the prefetch of a loop without baselines.
  FieldBytes fields;
  if constexpr (!Judge::kJudges) fields = FieldBytesOf(layout);
  std::size_t last_counter_byte = 0;
  for (std::size_t c = 0; c < kBaselineCounterCount; ++c) {
    const CounterField& field = layout.counters[c];
    last_counter_byte =
        std::max(last_counter_byte, field.offset + CounterFieldSize(field.width) - 1);
  }
  const std::uint8_t skipped = ranking != nullptr && ranking->filter.skip_locked_out
                                   ? kDeletedFlag | kLockedOutFlag
                                   : kDeletedFlag;
  // The record's own counters at kAll, its period values beside them: list s ranks the counters
  // of its period, wherever the record is.
  PeriodLaneValues lanes;
  PeriodValues values;
  std::array<const UserCounters*, kListCount> each{};
  EntryTest test;
  if (ranking != nullptr) {
    for (std::size_t s = 0; s < kListCount; ++s) {
      each[s] = &values.counters[static_cast<std::size_t>(ranking->periods[s])];
    }
    // The lists are as the last window left them, or as a rollback put them back.
    test = MakeEntryTest(*ranking);
  }
  constexpr auto kAll = static_cast<std::size_t>(ListPeriod::kAll);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kRankingPrefetchDistance < count) {
      const std::uint8_t* ahead = records + (i + kRankingPrefetchDistance) * size;
      if constexpr (Judge::kJudges) {
        // A record's fields lie on two or three cache lines a record apart (the name's, the
        // flags' and the counters'); asking for later records' lines early overlaps the waits.
        __builtin_prefetch(ahead + layout.name_offset);
        __builtin_prefetch(ahead + layout.name_offset + Str<36>::kCapacity);
        __builtin_prefetch(ahead + layout.flags_offset);
        __builtin_prefetch(ahead + last_counter_byte);
      } else {
        // Without baselines the name is read only for a record that enters a list: the lines
        // asked for are those from the first field byte to the last, one address a line on.
#pragma GCC unroll 4
        for (std::size_t byte = fields.first; byte < fields.last; byte += kCacheLine) {
          __builtin_prefetch(ahead + byte);
        }
        __builtin_prefetch(ahead + fields.last);
      }
    }
    const std::span<const std::uint8_t> record(records + i * size, size);
    const std::uint8_t flags = record[layout.flags_offset];
    if constexpr (!Judge::kJudges) {
      if ((flags & skipped) != 0) continue;
    }
    // The record's counters as stored, side by side at kAll (every one fits 32 bits signed).
    CounterLanes& own_lanes = lanes.counters[kAll];
    const auto stored = [&record, &layout](std::size_t c) {
      return static_cast<std::uint32_t>(ReadCounter(record, layout.counters[c]));
    };
    own_lanes.low = CounterLane4{stored(0), stored(1), stored(2), stored(3)};
    own_lanes.high = CounterLane4{stored(4), stored(5), 0, 0};
    if constexpr (Judge::kJudges) {
      PeriodLanes now;
      // Hashed as the baselines read were: the word hash, but FNV-1a for a version 1 file.
      const std::uint8_t* name_field = record.data() + layout.name_offset;
      const std::uint64_t now_words = HashStoredNameField(name_field) & kNameHashBits;
      now.marks = now_words;
      if (fnv1a_source) [[unlikely]]
        now.marks = Fnv1aStoredNameField(name_field) & kNameHashBits;
      now.marks |= (flags & kDeletedFlag) != 0 ? kMarkDeleted : 0;
      // As a baseline keeps them (StoredCounter): a negative Longint as 0. A Word is never
      // negative, and no counter is above a baseline's largest.
      now.counters = CounterLanes{NotNegative(own_lanes.low), NotNegative(own_lanes.high)};
      FurtherWords further{};
      if constexpr (Judge::kFurther) {
#pragma GCC unroll 4
        for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
          further[f] =
              StoredCounter(ReadCounterField(record, layout.counters[kBaselineCounterCount + f]));
        }
      }
      // Every byte of the record the pass needs is read before it changes.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (!judge(first_index + i, now, now_words, further, ranking != nullptr ? &lanes : nullptr)) {
        return;
      }
      if (ranking == nullptr || (flags & skipped) != 0) continue;
    }
    OfferRecord<Judge::kJudges ? kListPeriodCount : 1, Judge::kFurtherLists>(
        *ranking, test, lanes, values, each, record, layout);
  }
}

/// The judge of a run without baselines (every list all-time): the loop reads no name but that
/// of a record that enters a list. With kTestsFurtherLists (a run with lists of further
/// counters) its loop tests them for every record inline, beside the six, and the loop of a run
/// without such lists stays as it is.
template <bool kTestsFurtherLists>
struct NoBaselinesJudge {
  static constexpr bool kJudges = false;
  static constexpr bool kFurther = false;
  static constexpr bool kFurtherLists = kTestsFurtherLists;
  bool operator()(std::uint64_t, const PeriodLanes&, std::uint64_t, const FurtherWords&,
                  PeriodLaneValues*) const {
    return true;
  }
};
using NoBaselines = NoBaselinesJudge<false>;
using NoBaselinesWithFurtherLists = NoBaselinesJudge<true>;

}  // namespace zarvine
