// Period lists: the rules that turn the all-time counters of USERS.DAT into a week's or a
// month's, from the baselines ZARVINE.SNP keeps (the counters as they were when a period began).
// Pure: the caller reads the files and feeds the records in; nothing here does I/O.
//
// Per kind of period (week, month) a run:
//   1. decides from today and the stored baselines what to do (DecideBaseline);
//   2. during the pass over the user file, for each record, takes its values for `week` and
//      `last week`, whether it feeds the start-over tally and whether it lowers a counter of the
//      baseline in use (StepKind, all in one), from the baselines as the file holds them;
//   3. at the end resolves the outcome (ResolveBaseline) and the baselines to keep
//      (NextBaselines). A start-over found at the end leaves that kind's period lists empty.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "base/str.h"
#include "stats/periods.h"

namespace zarvine {

/// The six counters a period list ranks, in the order of lists A..F.
enum class PeriodCounter { kUploadK, kDownloadK, kUploadFiles, kDownloadFiles, kPosts, kCalls };
inline constexpr std::size_t kPeriodCounterCount = 6;

/// Counters as baselines hold them: never negative (a negative stored counter counts as 0), so
/// each is 0..2147483647.
using PeriodCounters = std::array<std::uint32_t, kPeriodCounterCount>;

/// One user record as the period rules see it, now or in a baseline.
struct PeriodRecord {
  std::uint64_t name_hash = 0;  // a hash of the stored name (NameHashKind says which)
  bool deleted = false;         // the record's Deleted flag
  PeriodCounters counters{};

  friend bool operator==(const PeriodRecord&, const PeriodRecord&) = default;
};

/// How a baseline's name hashes were made: ZARVINE.SNP version 1 held FNV-1a, version 2 on the
/// word hash (HashNameChars). Records compared with a baseline are hashed its way.
enum class NameHashKind { kFnv1a, kWords };

/// The finish of ZARVINE.SNP's checksums, also what turns an FNV-1a hash into one that equals
/// no word hash of a name in practice (ConvertedNameHash).
[[gnu::always_inline]] inline std::uint64_t FinishMix64(std::uint64_t state) {
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDULL;
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ULL;
  state ^= state >> 33;
  return state;
}

/// 36 bytes 0xFF, then 36 zero bytes: from byte 36 - count on, a mask of a name's 36 character
/// bytes that keeps the first `count`.
inline constexpr std::array<std::uint8_t, 72> kNameCharMasks = [] {
  std::array<std::uint8_t, 72> masks{};
  for (std::size_t i = 0; i < 36; ++i) masks[i] = 0xFF;
  return masks;
}();

/// The word hash of a name's stored characters: `chars` the 36 character bytes of a Str[36]
/// (all of them are read), `count` the stored ones (min(length byte, 36)); the bytes after them
/// count as zero. The state starts at 0x4E414D4548415348 and takes five little-endian 64-bit
/// words, characters 0-7, 8-15, 16-23 and 24-31, then characters 32-35 in bits 0-31 with
/// `count` in bits 56-63, each as state = rotl64((state xor word) * 0x9E3779B97F4A7C15, 31); the
/// state is the hash. No branch and no loop on the name's length: a name costs the same whatever
/// it is. There is no finish: hashes are only compared for equality, each step is a bijection of
/// the state for a given word (and of the word for a given state), so names that differ in one
/// word never hash alike, and a finish, a bijection too, would not change which hashes are.
[[gnu::always_inline]] inline std::uint64_t HashNameChars(const std::uint8_t* chars,
                                                          std::size_t count) {
  std::uint64_t state = 0x4E414D4548415348ULL;
  const std::uint8_t* keep = kNameCharMasks.data() + (36 - count);
#pragma GCC unroll 5
  for (std::size_t w = 0; w < 5; ++w) {
    const std::size_t start = 8 * w;
    const std::size_t width = w < 4 ? 8 : 4;
    // Bytes and mask read in memory order (a bytewise and is the same in either byte order),
    // the word then taken little-endian.
    std::uint64_t word = 0;
    std::uint64_t mask = 0;
    std::memcpy(&word, chars + start, width);
    std::memcpy(&mask, keep + start, width);
    word &= mask;
    if constexpr (std::endian::native == std::endian::big) {
      word = __builtin_bswap64(word) >> (8 * (8 - width));
    }
    if (w == 4) word |= static_cast<std::uint64_t>(count) << 56;
    const std::uint64_t mixed = (state ^ word) * 0x9E3779B97F4A7C15ULL;
    state = mixed << 31 | mixed >> 33;
  }
  return state;
}

/// The word hash of a name as stored in a Str[36] field (its length byte first, 37 bytes).
[[gnu::always_inline]] inline std::uint64_t HashStoredNameField(const std::uint8_t* field) {
  return HashNameChars(field + 1, field[0] < 36 ? field[0] : 36);
}

/// The word hash of the name's stored characters (the first min(length, 36)).
std::uint64_t HashStoredName(const Str<36>& name);

/// FNV-1a 64 of the bytes (offset basis 0xCBF29CE484222325, prime 0x100000001B3).
std::uint64_t Fnv1aNameBytes(std::span<const std::uint8_t> bytes);

/// FNV-1a 64 of the name's stored characters, as version 1 of ZARVINE.SNP kept them.
std::uint64_t Fnv1aStoredName(const Str<36>& name);

/// Fnv1aStoredName straight from a Str[36] field as stored.
[[gnu::always_inline]] inline std::uint64_t Fnv1aStoredNameField(const std::uint8_t* field) {
  const std::size_t count = field[0] < 36 ? field[0] : 36;
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (std::size_t i = 1; i <= count; ++i) hash = (hash ^ field[i]) * 0x100000001B3ULL;
  return hash;
}

/// An entry's FNV-1a name hash as a baseline on word hashes keeps it. For a record whose name
/// now has FNV-1a hash `now_fnv1a` and word hash `now_words` (the two-argument form below), the
/// same name takes the word hash; any other entry, and every entry of a record the user file no
/// longer holds, FinishMix64(entry xor 0x464E5631) (equal entries stay equal, unequal ones
/// unequal, and none of them equals the word hash of the record's name now). A baseline's name
/// hashes are only ever compared with the record's name and with each other, so every such
/// comparison keeps its answer; a name that comes back to what it was before a rename is seen
/// as another name.
[[gnu::always_inline]] inline std::uint64_t ConvertedNameHash(std::uint64_t entry) {
  return FinishMix64(entry ^ 0x464E5631ULL);
}

/// ConvertedNameHash of an entry whose record the user file still holds.
[[gnu::always_inline]] inline std::uint64_t ConvertedNameHash(std::uint64_t entry,
                                                              std::uint64_t now_fnv1a,
                                                              std::uint64_t now_words) {
  return entry == now_fnv1a ? now_words : ConvertedNameHash(entry);
}

/// A counter as a baseline keeps it: negative values are 0.
inline std::uint32_t StoredCounter(std::int64_t value) {
  constexpr std::int64_t kLargest = 0x7FFFFFFF;
  return static_cast<std::uint32_t>(value < 0 ? 0 : value > kLargest ? kLargest : value);
}

/// The record of a user as it is now, its name hashed that way. `counters` are in PeriodCounter
/// order, as stored in the user file (Word or signed LongInt, whichever the layout has).
PeriodRecord MakePeriodRecord(const Str<36>& name, bool deleted,
                              const std::array<std::int64_t, kPeriodCounterCount>& counters,
                              NameHashKind kind = NameHashKind::kWords);

/// A baseline counter frozen for the rest of its period: the counter was found below its
/// baseline (lowered or reset by the sysop, or a Word counter that wrapped past 65535), and from
/// then on it gains nothing until the baseline is taken anew. The largest stored counter, which
/// no counter can climb above, so its gain is 0 whatever the counter does.
inline constexpr std::uint32_t kFrozenCounter = 0x7FFFFFFF;

/// A record's six counters side by side, for the comparisons every record makes with its
/// baselines: counters 0-3 in `low`, 4 and 5 in the first two lanes of `high` (the others 0).
using CounterLane4 = std::uint32_t __attribute__((vector_size(16)));
using SignedLane4 = std::int32_t __attribute__((vector_size(16)));
struct CounterLanes {
  CounterLane4 low;
  CounterLane4 high;
};

using WordLane2 = std::uint64_t __attribute__((vector_size(16)));

/// The lanes of `high` made from the 8 bytes at `bytes` (two counters, in memory order).
[[gnu::always_inline]] inline CounterLane4 TwoLanesAt(const void* bytes) {
  std::uint64_t two;
  std::memcpy(&two, bytes, sizeof two);
  return reinterpret_cast<CounterLane4>(WordLane2{two, 0});
}

/// True when some lane of `lanes` is not 0.
[[gnu::always_inline]] inline bool AnyLaneSet(CounterLane4 lanes) {
  const WordLane2 words = reinterpret_cast<WordLane2>(lanes);
  return (words[0] | words[1]) != 0;
}

[[gnu::always_inline]] inline CounterLanes LanesOf(const PeriodCounters& counters) {
  CounterLanes lanes;
  std::memcpy(&lanes.low, counters.data(), sizeof lanes.low);
  lanes.high = TwoLanesAt(counters.data() + 4);
  return lanes;
}

[[gnu::always_inline]] inline PeriodCounters CountersOf(const CounterLanes& lanes) {
  PeriodCounters counters;
  std::memcpy(counters.data(), &lanes.low, sizeof lanes.low);
  counters[4] = lanes.high[0];
  counters[5] = lanes.high[1];
  return counters;
}

/// True when some counter of `now` is below the one of `then`; a frozen counter of `then` is
/// never lower. Counters are 0..2^31-1: now - then wraps to bit 31 set exactly when now is
/// below, and then + 1 has bit 31 set exactly when then is the frozen counter.
[[gnu::always_inline]] inline bool SomeCounterLower(const CounterLanes& then,
                                                    const CounterLanes& now) {
  const CounterLane4 low = (now.low - then.low) & ~(then.low + 1);
  const CounterLane4 high = (now.high - then.high) & ~(then.high + 1);
  return AnyLaneSet((low | high) &
                    CounterLane4{0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U});
}

[[gnu::always_inline]] inline bool SomeCounterLower(const PeriodRecord& then,
                                                    const PeriodRecord& now) {
  return SomeCounterLower(LanesOf(then.counters), LanesOf(now.counters));
}

/// Each lane read as a signed number, 0 where that is negative.
[[gnu::always_inline]] inline CounterLane4 NotNegative(CounterLane4 lanes) {
  return lanes & ~reinterpret_cast<CounterLane4>(reinterpret_cast<SignedLane4>(lanes) >> 31);
}

/// Each counter's gain from `then` to `now`: 0 for a counter below its baseline (lowered or
/// reset by the sysop, or a Word counter that wrapped past 65535) or frozen in it. Counters are
/// 0..2^31-1: the difference is negative exactly when now is below.
[[gnu::always_inline]] inline CounterLanes GainsSince(const CounterLanes& then,
                                                      const CounterLanes& now) {
  return CounterLanes{NotNegative(now.low - then.low), NotNegative(now.high - then.high)};
}

/// True when another caller holds the record now than in the baseline: the name differs and
/// some counter is lower. Another name with no counter lower is the same caller, renamed.
inline bool AnotherHolder(const PeriodRecord& then, const PeriodRecord& now) {
  return then.name_hash != now.name_hash && SomeCounterLower(then, now);
}

/// The counters gained from `then` to `now`: with no `then` (the record is new since the
/// baseline) or another holder, `now`'s counters as they are; otherwise GainsSince.
[[gnu::always_inline]] inline PeriodCounters CountsSince(const PeriodRecord* then,
                                                         const PeriodRecord& now) {
  if (then == nullptr || AnotherHolder(*then, now)) return now.counters;
  return CountersOf(GainsSince(LanesOf(then->counters), LanesOf(now.counters)));
}

/// Freezes each counter of `baseline` that `now` is below, for a record whose holder is the
/// baseline's (not AnotherHolder); the caller checks that. True when some counter was newly
/// frozen (the baseline changed).
[[gnu::always_inline]] inline bool FreezeLowered(PeriodRecord& baseline, const PeriodRecord& now) {
  bool changed = false;
  for (std::size_t i = 0; i < kPeriodCounterCount; ++i) {
    if (now.counters[i] < baseline.counters[i] && baseline.counters[i] != kFrozenCounter) {
      baseline.counters[i] = kFrozenCounter;
      changed = true;
    }
  }
  return changed;
}

/// What a kind's baselines are, as ZARVINE.SNP holds them.
struct KindBaselines {
  bool has_current = false;
  CivilDate current_taken;
  std::uint64_t current_records = 0;  // user records (from record 2 on) the baseline holds
  bool has_previous = false;          // only with has_current
  CivilDate previous_taken;

  friend bool operator==(const KindBaselines&, const KindBaselines&) = default;
};

enum class BaselineAction {
  kTake,  // no baseline: this run's records become the current one
  kStop,  // today is before the current baseline's day: the clock went back
  kUse,   // the current baseline belongs to today's period: used as it is
  kRoll,  // it belongs to the period before: it becomes the previous one, this run's the current
  kBeginAnew,  // it is older (a whole period without a run): this run's, the previous unknown
};

/// The action for a kind, today, with weeks starting on `week_starts`. A baseline belongs to
/// the period that holds the day it was taken under today's `week_starts`.
BaselineAction DecideBaseline(PeriodKind kind, Weekday week_starts, const CivilDate& today,
                              const KindBaselines& baselines);

/// The values of one record in a `week`/`month` or `last week`/`last month` list.
struct PeriodValue {
  bool listed = false;  // false: the record is in no such list this run
  PeriodCounters counters{};

  friend bool operator==(const PeriodValue&, const PeriodValue&) = default;
};

/// A record as the comparisons with its baselines take it: its counters side by side.
struct PeriodLanes {
  std::uint64_t name_hash = 0;
  bool deleted = false;
  CounterLanes counters{};
};

[[gnu::always_inline]] inline PeriodLanes LanesOf(const PeriodRecord& record) {
  return PeriodLanes{record.name_hash, record.deleted, LanesOf(record.counters)};
}

/// Everything one user record gives a kind of period in a pass, from the kind's baselines as
/// the file holds them: its values in the kind's lists (counters 0 where not listed), whether
/// it counts toward the start-over tally, and whether it finds a counter of the baseline in use
/// newly lowered. Each comparison of the record with its current baseline entry is made once.
struct KindLaneStep {
  bool this_listed;  // in the kind's `week` (`month`) lists, with these counters
  CounterLanes this_counters;
  bool last_listed;  // in its `last week` (`last month`) lists, with these
  CounterLanes last_counters;
  bool changed;  // kUse, kRoll: another name or a lower counter than the current baseline's
                 // (not Deleted there): toward the start-over tally
  bool lowered;  // kUse: a counter below the current baseline's, the same holder: that
                 // baseline is kept with it frozen
};

/// The step for one record. `current` and `previous` are the file's entries for the record as
/// read (`has_current`, `has_previous` false when that baseline holds no such record: a record
/// new since then), and `previous_known` the file's has_previous.
///
/// This period: kUse gives the gains since the current baseline (CountsSince); kTake, kRoll and
/// kBeginAnew all 0 (the period counts from this run); kStop none.
/// Last period, for a record whose holder now is the current baseline's: kUse gives the current
/// baseline minus the previous one; kRoll now minus the current (the current becomes the
/// previous and this run's records the current); otherwise the list is empty.
[[gnu::always_inline]] inline KindLaneStep StepKind(BaselineAction action, bool has_current,
                                                    const PeriodLanes& current, bool has_previous,
                                                    const PeriodLanes& previous,
                                                    bool previous_known, const PeriodLanes& now) {
  // Every field is set on every path (no zeroing of the whole step first: this runs for every
  // record).
  const CounterLanes zero{CounterLane4{0, 0, 0, 0}, CounterLane4{0, 0, 0, 0}};
  switch (action) {
    case BaselineAction::kStop:
      return KindLaneStep{false, zero, false, zero, false, false};
    case BaselineAction::kTake:
    case BaselineAction::kBeginAnew:
      return KindLaneStep{true, zero, false, zero, false, false};
    case BaselineAction::kUse:
    case BaselineAction::kRoll:
      break;
  }
  const bool lower = has_current && SomeCounterLower(current.counters, now.counters);
  const bool other_name = has_current && current.name_hash != now.name_hash;
  const bool changed = has_current && !current.deleted && (other_name || lower);
  // Another caller holds the record: another name and some counter lower.
  const bool another = other_name && lower;
  const CounterLanes since =
      !has_current || another ? now.counters : GainsSince(current.counters, now.counters);
  if (action == BaselineAction::kRoll) return KindLaneStep{true, zero, true, since, changed, false};
  // The last period's gains belong to whoever held the record then; another holder now would
  // be shown with them.
  const bool last_listed = previous_known && has_current && !another;
  CounterLanes last = zero;
  if (last_listed) {
    const bool previous_another = has_previous && previous.name_hash != current.name_hash &&
                                  SomeCounterLower(previous.counters, current.counters);
    last = !has_previous || previous_another ? current.counters
                                             : GainsSince(previous.counters, current.counters);
  }
  return KindLaneStep{true, since, last_listed, last, changed, has_current && !another && lower};
}

/// The step's values as the rules' tests read them.
struct KindStep {
  PeriodValue this_period;
  PeriodValue last_period;
  bool changed = false;
  bool lowered = false;
};

/// StepKind with the entries as pointers, null where the baseline holds no such record.
[[gnu::always_inline]] inline KindStep StepKind(BaselineAction action, const PeriodRecord* current,
                                                const PeriodRecord* previous, bool previous_known,
                                                const PeriodRecord& now) {
  const PeriodLanes none;
  const KindLaneStep step =
      StepKind(action, current != nullptr, current != nullptr ? LanesOf(*current) : none,
               previous != nullptr, previous != nullptr ? LanesOf(*previous) : none, previous_known,
               LanesOf(now));
  return KindStep{PeriodValue{step.this_listed, CountersOf(step.this_counters)},
                  PeriodValue{step.last_listed, CountersOf(step.last_counters)}, step.changed,
                  step.lowered};
}

/// The record's values for this period's list (StepKind's this_period).
[[gnu::always_inline]] inline PeriodValue ThisPeriodValue(BaselineAction action,
                                                          const PeriodRecord* current,
                                                          const PeriodRecord& now) {
  return StepKind(action, current, nullptr, false, now).this_period;
}

/// The record's values for the last period's list (StepKind's last_period).
[[gnu::always_inline]] inline PeriodValue LastPeriodValue(BaselineAction action,
                                                          const PeriodRecord* current,
                                                          const PeriodRecord* previous,
                                                          bool previous_known,
                                                          const PeriodRecord& now) {
  return StepKind(action, current, previous, previous_known, now).last_period;
}

/// The start-over test, fed record by record: how many of the current baseline's records now
/// hold another name or a lower counter (a frozen counter is never lower).
struct StartOverTally {
  std::uint64_t baseline_records = 0;  // every record of the current baseline, Deleted included
  std::uint64_t changed = 0;

  friend bool operator==(const StartOverTally&, const StartOverTally&) = default;
};

/// A tally for the kind's current baseline.
StartOverTally BeginStartOverTally(const KindBaselines& baselines);

/// Feeds one record that both the current baseline and the user file hold. A record Deleted in
/// the baseline is not counted.
inline void TallyStartOver(StartOverTally& tally, const PeriodRecord& baseline,
                           const PeriodRecord& now) {
  tally.changed += StepKind(BaselineAction::kUse, &baseline, nullptr, false, now).changed ? 1 : 0;
}

/// True when more than 1% of the baseline's records, and at least 5, changed: the user file was
/// packed, renumbered or restored from a backup.
bool StartsOver(const StartOverTally& tally);

enum class BaselineOutcome {
  kUnchanged,    // kUse, no start-over: the kind's baselines stay as they are
  kTaken,        // kTake
  kRolled,       // kRoll, no start-over
  kBegunAnew,    // kBeginAnew
  kStartedOver,  // kUse or kRoll, and the start-over test said so
  kStopped,      // kStop
};

/// The outcome once the pass is done; `starts_over` is StartsOver of the kind's tally (only
/// looked at for kUse and kRoll).
BaselineOutcome ResolveBaseline(BaselineAction action, bool starts_over);

/// The kind's baselines to keep after the run; `records_now` is how many records (from record 2
/// on) this run's pass read.
KindBaselines NextBaselines(BaselineOutcome outcome, const KindBaselines& old,
                            const CivilDate& today, std::uint64_t records_now);

/// True when the run changes the kind's baselines (the file is then written).
bool ChangesBaselines(BaselineOutcome outcome);

// --- Messages. Each is one warning line's text, without "zarvine: warning: ". ---

/// For a `week` or `month` list after the run: "week lists count from 2027-01-09, not
/// 2027-01-04" when the current baseline was taken after the first day of today's period;
/// with `taken_now` (the baseline was taken by this run) and taken on that first day, "week
/// lists count from 2027-01-04"; otherwise none.
std::optional<std::string> CountFromWarning(PeriodKind kind, Weekday week_starts,
                                            const CivilDate& today, const KindBaselines& after,
                                            bool taken_now);

/// For a `last week` or `last month` list after the run: with no previous baseline, "last week
/// lists are empty: there is no week baseline before the one of 2027-01-09"; when its two
/// baselines were not both taken on their periods' first days, "last week lists cover
/// 2027-01-09 to 2027-01-12, not 2027-01-04 to 2027-01-11"; otherwise none.
std::optional<std::string> LastCoverWarning(PeriodKind kind, Weekday week_starts,
                                            const KindBaselines& after);

/// kBegunAnew: "no run from 2027-01-11 to 2027-01-17, a whole week: week lists begin anew from
/// 2027-01-20, and last week lists are empty". `last_taken` is the old current baseline's day.
std::string WholePeriodMissedWarning(PeriodKind kind, Weekday week_starts, const CivilDate& today,
                                     const CivilDate& last_taken);

/// kStartedOver: names the count, the baseline's day and what it means.
std::string StartOverWarning(PeriodKind kind, const StartOverTally& tally,
                             const CivilDate& baseline_taken, const CivilDate& today);

/// kStopped: what is wrong, without the file's name or the remedy: "the clock went back: today
/// is 2027-01-03, before the week baseline taken 2027-01-04".
std::string ClockBackProblem(PeriodKind kind, const CivilDate& today, const CivilDate& taken);

}  // namespace zarvine
