// Period lists: the rules that turn the all-time counters of USERS.DAT into a week's or a
// month's, from the baselines ZARVINE.SNP keeps (the counters as they were when a period began).
// Pure: the caller reads the files and feeds the records in; nothing here does I/O.
//
// Per kind of period (week, month) a run:
//   1. decides from today and the stored baselines what to do (DecideBaseline);
//   2. during the pass over the user file, for each record, takes its values for `week` and
//      `last week`, whether it feeds the start-over tally and what the baseline in use learns of
//      it (StepKind, all in one: JudgeRecord, then ThisPeriodCounts and LastPeriodCounts; a
//      record that MatchesEntry takes MatchedStep, the same for nearly every record), from the
//      baselines as the file holds them;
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
#include "base/top_lists.h"
#include "stats/periods.h"

namespace zarvine {

/// The six counters a period list ranks, in the order of lists A..F.
enum class PeriodCounter { kUploadK, kDownloadK, kUploadFiles, kDownloadFiles, kPosts, kCalls };
inline constexpr std::size_t kPeriodCounterCount = 6;

/// Counters as baselines hold them: never negative (a negative stored counter counts as 0), so
/// each is 0..2147483647.
using PeriodCounters = std::array<std::uint32_t, kPeriodCounterCount>;

/// The bits of a name hash a baseline compares: 0..60. ZARVINE.SNP keeps an entry's marks in
/// the other three bits of the field, so every hash a comparison sees is cut to these.
inline constexpr std::uint64_t kNameHashBits = (std::uint64_t{1} << 61) - 1;

/// A frozen mark for each of the six counters, bit PeriodCounter each.
inline constexpr std::uint8_t kAllFrozen = 0x3F;

/// One user record as the period rules see it: as it is now (no marks), or as a baseline keeps
/// it, with what runs learned of it.
struct PeriodRecord {
  std::uint64_t name_hash = 0;  // a hash of the stored name (NameHashKind says which), 61 bits
  bool deleted = false;         // the record's Deleted flag
  PeriodCounters counters{};
  /// Bit c: counter c was found below its value here (lowered or reset by the sysop, or a Word
  /// counter that wrapped); it gains nothing for the rest of the period, its value kept.
  std::uint8_t frozen = 0;
  /// The values say nothing of the period (the record was missing when the baseline was taken,
  /// or it came back under another name with a lower counter): every counter frozen, and the
  /// record counts 0 in the `last` lists that start or end with this baseline.
  bool stale = false;
  /// A newcomer holds the record of the Deleted caller whose name and values these are: the
  /// record counts from zero while it holds another name.
  bool taken = false;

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
  return FinishMix64(entry ^ 0x464E5631ULL) & kNameHashBits;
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

/// How ZARVINE.SNP versions 1 and 2 kept a frozen counter: its value overwritten with the
/// largest stored counter (and so lost). Read today as a frozen counter whose value is 0.
inline constexpr std::uint32_t kLostFrozenCounter = 0x7FFFFFFF;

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

/// Bit c set where counter c of `now` is below the one of `then` (marks aside: a frozen
/// counter's kept value is compared like any other).
inline std::uint8_t LowerCounters(const PeriodRecord& then, const PeriodRecord& now) {
  std::uint8_t lower = 0;
  for (std::size_t c = 0; c < kPeriodCounterCount; ++c) {
    lower = static_cast<std::uint8_t>(lower | (now.counters[c] < then.counters[c] ? 1U : 0U) << c);
  }
  return lower;
}

/// Each lane read as a signed number, 0 where that is negative.
[[gnu::always_inline]] inline CounterLane4 NotNegative(CounterLane4 lanes) {
  return lanes & ~reinterpret_cast<CounterLane4>(reinterpret_cast<SignedLane4>(lanes) >> 31);
}

/// True when some counter of `now` is below the one of `then`. Counters are 0..2^31-1: now -
/// then wraps to bit 31 set exactly when now is below.
[[gnu::always_inline]] inline bool SomeCounterLower(const CounterLanes& then,
                                                    const CounterLanes& now) {
  const CounterLane4 low = now.low - then.low;
  const CounterLane4 high = now.high - then.high;
  return AnyLaneSet((low | high) &
                    CounterLane4{0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U});
}

/// Each counter's gain from `then` to `now`: 0 for a counter below its baseline. Counters are
/// 0..2^31-1: the difference is negative exactly when now is below.
[[gnu::always_inline]] inline CounterLanes GainsSince(const CounterLanes& then,
                                                      const CounterLanes& now) {
  return CounterLanes{NotNegative(now.low - then.low), NotNegative(now.high - then.high)};
}

/// What a run learns of a record from its entry in the baseline in use (JudgeRecord).
struct Judgement {
  PeriodRecord entry;          // the entry as the baseline keeps it from now on
  bool cannot_follow = false;  // another name and a lower counter: the entry is stale now
};

/// Judges the record as it is now against its entry, in this order:
///  - a taken entry whose kept name the record does not hold: nothing learned (a newcomer holds
///    it); its kept name back: the taken mark goes, and the record is judged as below;
///  - the same name: the same caller; each counter now below its value is marked frozen (the
///    value kept);
///  - another name, the entry Deleted and every counter above 0 in it lower now: a newcomer in a
///    Deleted caller's slot; the entry keeps that caller's name, values and Deleted flag and is
///    marked taken;
///  - another name and no counter lower: the same caller renamed; the entry takes the new name;
///  - another name and some counter lower: it cannot be followed; the new name, every counter
///    frozen, stale.
/// Counters are compared by their values, marks aside. The Deleted flag follows the record's,
/// but for a taken entry.
Judgement JudgeRecord(const PeriodRecord& entry, const PeriodRecord& now);

/// A record's counters in this period's list, against its entry in the current baseline as
/// learned (null: the baseline does not hold the record, new since): from zero (its counters as
/// they are) when new since or taken by another name; otherwise now minus the entry, counter
/// by counter, 0 where the entry's counter is frozen or now is lower.
PeriodCounters ThisPeriodCounts(const PeriodRecord* entry, const PeriodRecord& now);

/// The further counters of a record or of a baseline's entry, index f for Counter
/// kBaselineCounterCount + f: a record's as it is now (bits 0..30, a negative one as 0), an
/// entry's with bit 31 its Frozen mark, as for the six. A baseline holds the columns of a mask
/// (bit f each, the further counters its kind's lists rank); its words of the others are 0 and
/// never read.
using FurtherWords = std::array<std::uint32_t, kFurtherCounterCount>;
inline constexpr std::uint32_t kFurtherFrozenBit = 0x80000000U;
inline constexpr std::uint32_t kFurtherValueBits = 0x7FFFFFFFU;
/// The mask of every further column.
inline constexpr std::uint8_t kEveryFurtherColumn = (1U << kFurtherCounterCount) - 1;
static_assert(
    kFurtherCounterCount <= 4,
    "ZARVINE.SNP names the baselines that hold a further column in four bits of its byte");

/// What an entry's further columns learn of the record once its six counters are judged
/// (`learned`, JudgeRecord's entry; the six alone decide who holds the record): a taken entry
/// keeps them (a newcomer holds the record, or took it now); a stale one has every column of
/// `held` frozen; any other (the same caller, renamed or not) has each column of `held` now below
/// its value frozen, the value kept. Columns outside `held` are 0.
FurtherWords JudgeFurther(const PeriodRecord& learned, const FurtherWords& entry,
                          const FurtherWords& now, std::uint8_t held);

/// ThisPeriodCounts of the further columns of `held`: `entry` the learned entry (null: the
/// baseline does not hold the record) and `further` its columns as learned. From zero when new
/// since or taken by another name; otherwise now minus the entry, 0 where it is frozen, stale or
/// now lower.
FurtherWords ThisPeriodFurther(const PeriodRecord* entry, const FurtherWords& further,
                               const PeriodRecord& now, const FurtherWords& now_further,
                               std::uint8_t held);

/// LastPeriodCounts of the further columns of `held`, for a record that list holds: 0 for a
/// stale `current`; its columns as they are with no `previous` or one taken by another name;
/// otherwise `current` minus `previous`, 0 where `previous` is frozen or stale or `current` lower.
FurtherWords LastPeriodFurther(const PeriodRecord& current, const FurtherWords& current_further,
                               const PeriodRecord* previous, const FurtherWords& previous_further,
                               std::uint8_t held);

/// The values of one record in a `week`/`month` or `last week`/`last month` list.
struct PeriodValue {
  bool listed = false;  // false: the record is in no such list this run
  PeriodCounters counters{};

  friend bool operator==(const PeriodValue&, const PeriodValue&) = default;
};

/// Whether a record is in a `last` list, and with what: only while `now` holds `current`'s name
/// (a taken entry's kept one). `current` is the current baseline's entry (a record of this run
/// at a roll-over), `previous` the previous one's (null: it does not hold the record). A stale
/// `current` counts 0; with no `previous`, or one taken by another name than `current`'s (the
/// caller came during that period), `current`'s values as they are; otherwise `current` minus
/// `previous`, counter by counter, 0 where `previous` is frozen or `current` lower.
PeriodValue LastPeriodCounts(const PeriodRecord& current, const PeriodRecord* previous,
                             const PeriodRecord& now);

/// True when the record, against its entry in the current baseline, counts toward the start-over
/// test: the entry not Deleted and not taken, and the record now holds another name or a
/// counter below one the entry has not frozen.
inline bool CountsTowardStartOver(const PeriodRecord& entry, const PeriodRecord& now) {
  if (entry.deleted || entry.taken) return false;
  return entry.name_hash != now.name_hash ||
         (LowerCounters(entry, now) & static_cast<std::uint8_t>(~entry.frozen)) != 0;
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

/// The bits of an entry's name and marks word (ZARVINE.SNP's NameMarks): the name hash in bits
/// 0..60, then the Deleted flag, Stale and Taken.
inline constexpr std::uint64_t kMarkDeleted = std::uint64_t{1} << 61;
inline constexpr std::uint64_t kMarkStale = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kMarkTaken = std::uint64_t{1} << 63;

/// A record as the comparisons with its baselines take it: its name hash and marks in one word
/// (as kMarkDeleted says), its counters side by side, and an entry's frozen marks as lanes of all
/// ones.
struct PeriodLanes {
  std::uint64_t marks = 0;
  CounterLanes counters{};
  CounterLanes frozen{};
};

[[gnu::always_inline]] inline std::uint64_t NameOf(const PeriodLanes& lanes) {
  return lanes.marks & kNameHashBits;
}

/// The lanes of the frozen marks (bit c: counter c).
[[gnu::always_inline]] inline CounterLanes FrozenLanes(std::uint8_t frozen) {
  const auto lane = [frozen](unsigned c) { return (frozen >> c & 1U) != 0 ? ~0U : 0U; };
  return CounterLanes{CounterLane4{lane(0), lane(1), lane(2), lane(3)},
                      CounterLane4{lane(4), lane(5), 0, 0}};
}

[[gnu::always_inline]] inline PeriodLanes LanesOf(const PeriodRecord& record) {
  return PeriodLanes{(record.name_hash & kNameHashBits) | (record.deleted ? kMarkDeleted : 0) |
                         (record.stale ? kMarkStale : 0) | (record.taken ? kMarkTaken : 0),
                     LanesOf(record.counters),
                     FrozenLanes(record.stale ? kAllFrozen : record.frozen)};
}

[[gnu::always_inline]] inline PeriodRecord RecordOf(const PeriodLanes& lanes) {
  std::uint8_t frozen = 0;
  for (unsigned c = 0; c < 4; ++c)
    frozen |= static_cast<std::uint8_t>((lanes.frozen.low[c] & 1U) << c);
  for (unsigned c = 0; c < 2; ++c) {
    frozen |= static_cast<std::uint8_t>((lanes.frozen.high[c] & 1U) << (c + 4));
  }
  return PeriodRecord{
      NameOf(lanes), (lanes.marks & kMarkDeleted) != 0, CountersOf(lanes.counters),
      frozen,        (lanes.marks & kMarkStale) != 0,   (lanes.marks & kMarkTaken) != 0};
}

/// True when the record now is its entry's caller with nothing to learn: the same name and
/// Deleted flag, the entry not taken and no counter below its value. Nearly every record is
/// such, and takes MatchedStep.
[[gnu::always_inline]] inline bool MatchesEntry(const PeriodLanes& entry, const PeriodLanes& now) {
  // The record's word has its name and Deleted flag: the entry's, Stale aside, must be it.
  return (entry.marks & ~kMarkStale) == now.marks &&
         !SomeCounterLower(entry.counters, now.counters);
}

// FurtherWords side by side, one counter a lane.
[[gnu::always_inline]] inline CounterLane4 FurtherLanes(const FurtherWords& words) {
  CounterLane4 lanes;
  std::memcpy(&lanes, words.data(), sizeof lanes);
  return lanes;
}

[[gnu::always_inline]] inline FurtherWords FurtherWordsOf(CounterLane4 lanes) {
  FurtherWords words;
  std::memcpy(words.data(), &lanes, sizeof lanes);
  return words;
}

// All ones in the lanes of the columns `held` names.
[[gnu::always_inline]] inline CounterLane4 HeldLanes(std::uint8_t held) {
  const CounterLane4 bits{held & 1U, held >> 1 & 1U, held >> 2 & 1U, held >> 3 & 1U};
  return -bits;
}

// All ones in every lane when `condition`.
[[gnu::always_inline]] inline CounterLane4 AllLanes(bool condition) {
  const std::uint32_t lane = condition ? ~0U : 0U;
  return CounterLane4{lane, lane, lane, lane};
}

/// JudgeFurther with the learned entry's name and marks word (PeriodLanes::marks).
[[gnu::always_inline]] inline FurtherWords JudgeFurtherOnMarks(std::uint64_t learned,
                                                               const FurtherWords& entry,
                                                               const FurtherWords& now,
                                                               std::uint8_t held) {
  const CounterLane4 kept = FurtherLanes(entry);
  const CounterLane4 frozen_bit{kFurtherFrozenBit, kFurtherFrozenBit, kFurtherFrozenBit,
                                kFurtherFrozenBit};
  const CounterLane4 value_bits{kFurtherValueBits, kFurtherValueBits, kFurtherValueBits,
                                kFurtherValueBits};
  // Values are 0..2^31-1: compared as signed numbers.
  const auto lower =
      reinterpret_cast<CounterLane4>(reinterpret_cast<SignedLane4>(FurtherLanes(now)) <
                                     reinterpret_cast<SignedLane4>(kept & value_bits));
  const CounterLane4 frozen = (learned & kMarkTaken) != 0   ? AllLanes(false)
                              : (learned & kMarkStale) != 0 ? AllLanes(true)
                                                            : lower;
  return FurtherWordsOf((kept | (frozen & frozen_bit)) & HeldLanes(held));
}

// The gains from `then` (an entry's columns, Frozen bits and all) to `now` (values): 0 where
// `then` is frozen or `now` is not above it.
[[gnu::always_inline]] inline CounterLane4 FurtherGains(CounterLane4 then, CounterLane4 now) {
  // Compared unsigned: a frozen `then`, bit 31 set, is above every value.
  const auto above = reinterpret_cast<CounterLane4>(now > then);
  return (now - then) & above;
}

/// ThisPeriodFurther with the learned entry's marks word (`has_entry` false: none) and the
/// record's name hash now.
[[gnu::always_inline]] inline FurtherWords ThisPeriodFurtherOnMarks(
    bool has_entry, std::uint64_t entry, const FurtherWords& further, std::uint64_t now_name,
    const FurtherWords& now_further, std::uint8_t held) {
  const bool from_zero =
      !has_entry || ((entry & kMarkTaken) != 0 && (entry & kNameHashBits) != now_name);
  const CounterLane4 now = FurtherLanes(now_further);
  const CounterLane4 counts = from_zero ? now
                              : (entry & kMarkStale) != 0
                                  ? AllLanes(false)
                                  : FurtherGains(FurtherLanes(further), now);
  return FurtherWordsOf(counts & HeldLanes(held));
}

/// LastPeriodFurther with the two entries' marks words (`has_previous` false: none).
[[gnu::always_inline]] inline FurtherWords LastPeriodFurtherOnMarks(
    std::uint64_t current, const FurtherWords& current_further, bool has_previous,
    std::uint64_t previous, const FurtherWords& previous_further, std::uint8_t held) {
  if ((current & kMarkStale) != 0) return FurtherWords{};
  const bool whole = !has_previous ||
                     ((previous & kMarkTaken) != 0 && ((previous ^ current) & kNameHashBits) != 0);
  const CounterLane4 value_bits{kFurtherValueBits, kFurtherValueBits, kFurtherValueBits,
                                kFurtherValueBits};
  const CounterLane4 value = FurtherLanes(current_further) & value_bits;
  const CounterLane4 counts = whole ? value
                              : (previous & kMarkStale) != 0
                                  ? AllLanes(false)
                                  : FurtherGains(FurtherLanes(previous_further), value);
  return FurtherWordsOf(counts & HeldLanes(held));
}

/// Gains with the frozen lanes 0.
[[gnu::always_inline]] inline CounterLanes GainsUnfrozen(const CounterLanes& then,
                                                         const CounterLanes& frozen,
                                                         const CounterLanes& now) {
  const CounterLanes gains = GainsSince(then, now);
  return CounterLanes{gains.low & ~frozen.low, gains.high & ~frozen.high};
}

/// A record's values in a kind's lists (counters 0 where not listed), in lanes.
struct KindLaneStep {
  bool this_listed;  // in the kind's `week` (`month`) lists, with these counters
  CounterLanes this_counters;
  bool last_listed;  // in its `last week` (`last month`) lists, with these
  CounterLanes last_counters;
};

/// The step of a record that MatchesEntry its current entry, in a run that uses that baseline
/// (`roll`: rolls it over, this run's records the new current one): StepKind's values, nothing
/// learned and nothing toward the start-over test. `previous` is the previous baseline's entry
/// (`has_previous` false: it does not hold the record), `previous_known` whether the kind has
/// a previous baseline.
[[gnu::always_inline]] inline KindLaneStep MatchedStep(bool roll, const PeriodLanes& current,
                                                       bool has_previous,
                                                       const PeriodLanes& previous,
                                                       bool previous_known,
                                                       const PeriodLanes& now) {
  const CounterLanes zero{CounterLane4{0, 0, 0, 0}, CounterLane4{0, 0, 0, 0}};
  const CounterLanes since = GainsUnfrozen(current.counters, current.frozen, now.counters);
  // Rolling over, the entry (learned: unchanged) is the previous baseline, now the current one.
  if (roll) return KindLaneStep{true, zero, true, since};
  CounterLanes last = zero;
  if (previous_known && (current.marks & kMarkStale) == 0) {
    last = !has_previous || ((previous.marks & kMarkTaken) != 0 &&
                             ((previous.marks ^ current.marks) & kNameHashBits) != 0)
               ? current.counters
               : GainsUnfrozen(previous.counters, previous.frozen, current.counters);
  }
  return KindLaneStep{true, since, previous_known, last};
}

/// Everything one user record gives a kind of period in a run, the rules as they read (the pass
/// takes MatchedStep where it may, and this for every other record).
struct KindStep {
  PeriodValue this_period;
  PeriodValue last_period;
  bool changed = false;  // kUse, kRoll: toward the start-over tally (CountsTowardStartOver)
  bool learned = false;  // kUse, kRoll: the current entry changes to `judged.entry`
  Judgement judged;      // with `learned`
};

/// The step for one record: `current` and `previous` the kind's entries for it (null where that
/// baseline does not hold it: a record new since), `previous_known` whether the kind has a
/// previous baseline.
/// kStop: nothing. kTake, kBeginAnew: this period's lists with 0 (the period counts from this
/// run). kUse: the current entry judged (JudgeRecord), then ThisPeriodCounts and, with a
/// previous baseline, LastPeriodCounts of the learned entry. kRoll: the current entry judged,
/// which becomes the previous baseline; this period 0; the last period from it to now.
KindStep StepKind(BaselineAction action, const PeriodRecord* current, const PeriodRecord* previous,
                  bool previous_known, const PeriodRecord& now);

/// The start-over test, fed record by record: how many of the current baseline's entries whose
/// records the file holds count toward it (CountsTowardStartOver).
struct StartOverTally {
  std::uint64_t baseline_records = 0;  // entries whose records the file holds (set at the end)
  std::uint64_t changed = 0;

  friend bool operator==(const StartOverTally&, const StartOverTally&) = default;
};

/// A tally for the kind's current baseline.
StartOverTally BeginStartOverTally(const KindBaselines& baselines);

/// Feeds one record that both the current baseline and the user file hold.
inline void TallyStartOver(StartOverTally& tally, const PeriodRecord& baseline,
                           const PeriodRecord& now) {
  tally.changed += CountsTowardStartOver(baseline, now) ? 1 : 0;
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
/// on) this run's pass read. A baseline taken in place of an old one also holds the old one's
/// records past the user file's end (kept stale).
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

/// kBegunAnew for a list of the kind that comes to rank a further counter its baselines lack:
/// "list D ranks minutes online, which the week baseline of 2027-01-04 does not keep: week lists
/// begin anew from 2027-01-06, and last week lists are empty".
std::string MissingColumnWarning(PeriodKind kind, char list_letter, std::string_view statistic,
                                 const CivilDate& baseline_taken, const CivilDate& today);

/// kStartedOver: names the count, the baseline's day and what it means.
std::string StartOverWarning(PeriodKind kind, const StartOverTally& tally,
                             const CivilDate& baseline_taken, const CivilDate& today);

/// kStartedOver for callers moved by a pack or a restore: "week lists: 3 user records hold the
/// name of a caller of the week baseline of 2027-01-04 up to 64 records from them, so the user
/// file was packed or restored from a backup: week lists begin anew from 2027-01-06, and last
/// week lists are empty".
std::string MovedCallersWarning(PeriodKind kind, std::uint64_t moved,
                                const CivilDate& baseline_taken, const CivilDate& today);

/// Records learned as another name and a lower counter at once: "week lists: 3 records hold
/// another name and a lower counter; they count 0 until the next week".
std::string CannotFollowWarning(PeriodKind kind, std::uint64_t records);

/// USERS.DAT lacks records the current baseline holds: "week lists: USERS.DAT holds 99998 user
/// records, 100000 fewer than the week's baseline; those count 0 when they are back (remove
/// ZARVINE.SNP to start the periods over)"; none when it lacks none.
std::optional<std::string> MissingRecordsWarning(PeriodKind kind, std::uint64_t records_now,
                                                 std::uint64_t baseline_records);

/// kStopped: what is wrong, without the file's name or the remedy: "the clock went back: today
/// is 2027-01-03, before the week baseline taken 2027-01-04".
std::string ClockBackProblem(PeriodKind kind, const CivilDate& today, const CivilDate& taken);

}  // namespace zarvine
