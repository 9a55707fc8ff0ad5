/*
 * Turns all-time user counters into a week's or month's gains by comparing each record with
 * entries saved when a period began. DecideBaseline picks an action from the dates, StepKind
 * applies it to one record at a time, and ResolveBaseline and NextBaselines settle afterwards
 * which baselines are kept. JudgeRecord must come before the counting functions, because they read
 * the marks it sets for renamed, replaced or lowered records. No state is kept between calls:
 * entries, tallies and baselines are passed in and results returned by value. The warning
 * functions only format text from the same values.
 */
#include "stats/baselines.h"

#include <algorithm>

namespace zarvine {
namespace {

// These two constants must agree with the literals in Fnv1aStoredNameField, or the two ways of
// hashing one name would no longer match.
constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;

std::string KindName(PeriodKind kind) { return std::string(PeriodKindName(kind)); }

}  // namespace

std::uint64_t Fnv1aNameBytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

std::uint64_t Fnv1aStoredName(const Str<36>& name) {
  // The length can exceed the 36 characters stored: a length of 200 hashes 36 bytes instead of
  // reading past the array.
  const std::size_t count = std::min<std::size_t>(name.length, Str<36>::kCapacity);
  return Fnv1aNameBytes(std::span<const std::uint8_t>(name.chars.data(), count));
}

std::uint64_t HashStoredName(const Str<36>& name) {
  return HashNameChars(name.chars.data(), std::min<std::size_t>(name.length, Str<36>::kCapacity));
}

PeriodRecord MakePeriodRecord(const Str<36>& name, bool deleted,
                              const std::array<std::int64_t, kPeriodCounterCount>& counters,
                              NameHashKind kind) {
  PeriodRecord record;
  record.name_hash = kind == NameHashKind::kWords ? HashStoredName(name) : Fnv1aStoredName(name);
  // LanesOf puts marks in the top three bits, and JudgeRecord compares hashes directly, so an
  // uncut hash would make the same name look like another one.
  record.name_hash &= kNameHashBits;
  record.deleted = deleted;
  // StoredCounter clamps at both ends: -5 becomes 0 and 3000000000 becomes 2147483647. The signed
  // lane comparisons depend on that range.
  for (std::size_t i = 0; i < kPeriodCounterCount; ++i)
    record.counters[i] = StoredCounter(counters[i]);
  return record;
}

BaselineAction DecideBaseline(PeriodKind kind, Weekday week_starts, const CivilDate& today,
                              const KindBaselines& baselines) {
  // This test comes first because the dates mean nothing without a current baseline.
  if (!baselines.has_current) return BaselineAction::kTake;
  // Must precede the period comparisons: an earlier day in the same period would otherwise give
  // kUse.
  if (IsBefore(today, baselines.current_taken)) return BaselineAction::kStop;
  // Both days are reduced to the first day of their period and compared there. With Monday weeks
  // and a baseline taken 2027-01-06, the held start is 2027-01-04: today 2027-01-10 gives kUse,
  // 2027-01-13 gives kRoll and 2027-01-20 gives kBeginAnew.
  const CivilDate held = PeriodStart(kind, week_starts, baselines.current_taken);
  if (held == PeriodStart(kind, week_starts, today)) return BaselineAction::kUse;
  if (held == PreviousPeriodStart(kind, week_starts, today)) return BaselineAction::kRoll;
  return BaselineAction::kBeginAnew;
}

StartOverTally BeginStartOverTally(const KindBaselines& baselines) {
  return StartOverTally{baselines.has_current ? baselines.current_records : 0, 0};
}

bool StartsOver(const StartOverTally& tally) {
  // Multiplying instead of dividing keeps the 1% test exact, and the bound is strict: of 500
  // records, 5 changed gives 500 > 500, false, while 6 gives 600 > 500, true. In small files the
  // minimum decides: 4 of 10 is not enough.
  return tally.changed >= 5 && tally.changed * 100 > tally.baseline_records;
}

BaselineOutcome ResolveBaseline(BaselineAction action, bool starts_over) {
  switch (action) {
    case BaselineAction::kTake:
      return BaselineOutcome::kTaken;
    case BaselineAction::kStop:
      return BaselineOutcome::kStopped;
    case BaselineAction::kUse:
      return starts_over ? BaselineOutcome::kStartedOver : BaselineOutcome::kUnchanged;
    case BaselineAction::kRoll:
      return starts_over ? BaselineOutcome::kStartedOver : BaselineOutcome::kRolled;
    case BaselineAction::kBeginAnew:
      break;
  }
  return BaselineOutcome::kBegunAnew;
}

KindBaselines NextBaselines(BaselineOutcome outcome, const KindBaselines& old,
                            const CivilDate& today, std::uint64_t records_now) {
  KindBaselines fresh;
  fresh.has_current = true;
  fresh.current_taken = today;
  fresh.current_records = records_now;
  if (outcome != BaselineOutcome::kTaken && old.has_current) {
    // The count never shrinks when one baseline replaces another: with 99 records now and 120
    // before, 120 is kept, so MissingRecordsWarning can still report 21 missing on a later run.
    fresh.current_records = std::max(records_now, old.current_records);
  }
  switch (outcome) {
    case BaselineOutcome::kUnchanged:
    case BaselineOutcome::kStopped:
      return old;
    case BaselineOutcome::kRolled:
      // Only a roll moves the old current baseline into the previous slot; whatever previous
      // baseline `old` had is dropped.
      fresh.has_previous = true;
      fresh.previous_taken = old.current_taken;
      return fresh;
    case BaselineOutcome::kTaken:
    case BaselineOutcome::kBegunAnew:
    case BaselineOutcome::kStartedOver:
      // has_previous stays false for these three, which is what makes LastCoverWarning report
      // empty `last` lists.
      break;
  }
  return fresh;
}

bool ChangesBaselines(BaselineOutcome outcome) {
  // These must be the same two outcomes for which NextBaselines returns `old`; a mismatch would
  // leave new baselines unwritten.
  return outcome != BaselineOutcome::kUnchanged && outcome != BaselineOutcome::kStopped;
}

std::optional<std::string> CountFromWarning(PeriodKind kind, Weekday week_starts,
                                            const CivilDate& today, const KindBaselines& after,
                                            bool taken_now) {
  if (!after.has_current) return std::nullopt;
  const CivilDate first = PeriodStart(kind, week_starts, today);
  const std::string from =
      KindName(kind) + " lists count from " + FormatCivilDate(after.current_taken);
  // Tested before `taken_now`, so a baseline taken late in its period is reported on later runs of
  // that period too, not just on the run that took it.
  if (IsBefore(first, after.current_taken)) return from + ", not " + FormatCivilDate(first);
  if (taken_now) return from;
  return std::nullopt;
}

std::optional<std::string> LastCoverWarning(PeriodKind kind, Weekday week_starts,
                                            const KindBaselines& after) {
  const std::string lists = "last " + KindName(kind) + " lists ";
  if (!after.has_current) return lists + "are empty: there is no " + KindName(kind) + " baseline";
  if (!after.has_previous) {
    return lists + "are empty: there is no " + KindName(kind) + " baseline before the one of " +
           FormatCivilDate(after.current_taken);
  }
  // The expected days are derived from the day the current baseline was taken, not from today.
  // Baselines of 2027-01-04 and 2027-01-13 give expected days 2027-01-04 and 2027-01-11, so the
  // late second one triggers the warning.
  const CivilDate current_first = PeriodStart(kind, week_starts, after.current_taken);
  const CivilDate previous_first = PreviousPeriodStart(kind, week_starts, after.current_taken);
  if (after.current_taken == current_first && after.previous_taken == previous_first) {
    return std::nullopt;
  }
  return lists + "cover " + FormatCivilDate(after.previous_taken) + " to " +
         FormatCivilDate(after.current_taken) + ", not " + FormatCivilDate(previous_first) +
         " to " + FormatCivilDate(current_first);
}

std::string WholePeriodMissedWarning(PeriodKind kind, Weekday week_starts, const CivilDate& today,
                                     const CivilDate& last_taken) {
  // The range makes sense only when a whole period lies between the two days. Taken 2027-01-06 and
  // today 2027-01-20 give 2027-01-11 to 2027-01-17; with today 2027-01-13 the end would fall
  // before the start.
  const CivilDate missed_from = AddDays(PeriodEnd(kind, week_starts, last_taken), 1);
  const CivilDate missed_to = AddDays(PeriodStart(kind, week_starts, today), -1);
  const std::string name = KindName(kind);
  return "no run from " + FormatCivilDate(missed_from) + " to " + FormatCivilDate(missed_to) +
         ", a whole " + name + ": " + name + " lists begin anew from " + FormatCivilDate(today) +
         ", and last " + name + " lists are empty";
}

std::string MissingColumnWarning(PeriodKind kind, char list_letter, std::string_view statistic,
                                 const CivilDate& baseline_taken, const CivilDate& today) {
  const std::string name = KindName(kind);
  return "list " + std::string(1, list_letter) + " ranks " + std::string(statistic) +
         ", which the " + name + " baseline of " + FormatCivilDate(baseline_taken) +
         " does not keep: " + name + " lists begin anew from " + FormatCivilDate(today) +
         ", and last " + name + " lists are empty";
}

std::string StartOverWarning(PeriodKind kind, const StartOverTally& tally,
                             const CivilDate& baseline_taken, const CivilDate& today) {
  const std::string name = KindName(kind);
  return std::to_string(tally.changed) + " of the " + std::to_string(tally.baseline_records) +
         " user records of the " + name + " baseline of " + FormatCivilDate(baseline_taken) +
         " now hold another name or a lower counter, so the user file was packed, renumbered "
         "or restored from a backup: " +
         name + " lists begin anew from " + FormatCivilDate(today) + ", and last " + name +
         " lists are empty";
}

Judgement JudgeRecord(const PeriodRecord& entry, const PeriodRecord& now) {
  // Works on a copy, so that StepKind can compare the result with the stored entry to see whether
  // anything was learned.
  Judgement judged{entry, false};
  PeriodRecord& learned = judged.entry;
  if (learned.taken) {
    if (learned.name_hash != now.name_hash) return judged;  // the newcomer still
    learned.taken = false;                                  // the kept caller is back
  }
  const std::uint8_t lower = LowerCounters(learned, now);
  if (learned.name_hash == now.name_hash) {
    // Marks accumulate: a counter that goes from 50 to 30 and later to 60 stays frozen, although
    // it is above its kept value again.
    learned.frozen |= lower;
    learned.deleted = now.deleted;
    return judged;
  }
  // Counters at 0 are left out because nothing can be below them. Entry values 50, 0, 20, 0, 0, 0
  // give bits 0 and 2, so only those two must be lower now. If all six are 0 the test passes with
  // any new name.
  std::uint8_t above_zero = 0;
  for (std::size_t c = 0; c < kPeriodCounterCount; ++c) {
    above_zero = static_cast<std::uint8_t>(above_zero | (learned.counters[c] > 0 ? 1U : 0U) << c);
  }
  // This reads the entry's own Deleted flag, so it has to run before the rename below overwrites
  // it.
  if (learned.deleted && (lower & above_zero) == above_zero) {
    learned.taken = true;  // a newcomer in a Deleted caller's slot
    return judged;
  }
  learned.name_hash = now.name_hash;
  learned.deleted = now.deleted;
  // A rename with nothing lower skips this block and keeps whatever frozen and stale marks the
  // entry already had.
  if (lower != 0) {
    learned.frozen = kAllFrozen;
    learned.stale = true;
    judged.cannot_follow = true;
  }
  return judged;
}

PeriodCounters ThisPeriodCounts(const PeriodRecord* entry, const PeriodRecord& now) {
  if (entry == nullptr || (entry->taken && entry->name_hash != now.name_hash)) {
    return now.counters;
  }
  PeriodCounters counts{};
  for (std::size_t c = 0; c < kPeriodCounterCount; ++c) {
    const bool frozen = entry->stale || (entry->frozen >> c & 1U) != 0;
    // The counters are unsigned, so the comparison guards the subtraction: 50 to 80 counts 30,
    // while 50 to 40 stays 0 instead of wrapping to 4294967286.
    if (!frozen && now.counters[c] > entry->counters[c]) {
      counts[c] = now.counters[c] - entry->counters[c];
    }
  }
  return counts;
}

PeriodValue LastPeriodCounts(const PeriodRecord& current, const PeriodRecord* previous,
                             const PeriodRecord& now) {
  PeriodValue value;
  if (now.name_hash != current.name_hash) return value;
  value.listed = true;
  // Returns after `listed` is set, so a stale record still appears in the list, with zeros.
  if (current.stale) return value;
  if (previous == nullptr || (previous->taken && previous->name_hash != current.name_hash)) {
    value.counters = current.counters;
    return value;
  }
  for (std::size_t c = 0; c < kPeriodCounterCount; ++c) {
    const bool frozen = previous->stale || (previous->frozen >> c & 1U) != 0;
    // The frozen marks of `current` are deliberately not consulted: they tell of drops after that
    // baseline was taken, and its kept values still close the period before.
    if (!frozen && current.counters[c] > previous->counters[c]) {
      value.counters[c] = current.counters[c] - previous->counters[c];
    }
  }
  return value;
}

FurtherWords JudgeFurther(const PeriodRecord& learned, const FurtherWords& entry,
                          const FurtherWords& now, std::uint8_t held) {
  return JudgeFurtherOnMarks(LanesOf(learned).marks, entry, now, held);
}

FurtherWords ThisPeriodFurther(const PeriodRecord* entry, const FurtherWords& further,
                               const PeriodRecord& now, const FurtherWords& now_further,
                               std::uint8_t held) {
  // Without an entry the 0 is only a filler, as the callee then counts from zero before looking at
  // marks. The name is masked because it is compared with the 61 hash bits of a marks word.
  return ThisPeriodFurtherOnMarks(entry != nullptr, entry != nullptr ? LanesOf(*entry).marks : 0,
                                  further, now.name_hash & kNameHashBits, now_further, held);
}

FurtherWords LastPeriodFurther(const PeriodRecord& current, const FurtherWords& current_further,
                               const PeriodRecord* previous, const FurtherWords& previous_further,
                               std::uint8_t held) {
  // A null `previous` is never dereferenced, and its filler marks go unread because `has_previous`
  // is tested first.
  return LastPeriodFurtherOnMarks(LanesOf(current).marks, current_further, previous != nullptr,
                                  previous != nullptr ? LanesOf(*previous).marks : 0,
                                  previous_further, held);
}

KindStep StepKind(BaselineAction action, const PeriodRecord* current, const PeriodRecord* previous,
                  bool previous_known, const PeriodRecord& now) {
  KindStep step;
  switch (action) {
    case BaselineAction::kStop:
      return step;
    case BaselineAction::kTake:
    case BaselineAction::kBeginAnew:
      step.this_period.listed = true;
      return step;
    case BaselineAction::kUse:
    case BaselineAction::kRoll:
      break;
  }
  const PeriodRecord* learned = nullptr;
  if (current != nullptr) {
    // Tested against the stored entry, not the judged one: judging adopts the new name and freezes
    // lowered counters, which would hide the very changes being tallied.
    step.changed = CountsTowardStartOver(*current, now);
    step.judged = JudgeRecord(*current, now);
    step.learned = !(step.judged.entry == *current);
    // Points into `step` itself, so it is good only until this function returns.
    learned = &step.judged.entry;
  }
  if (action == BaselineAction::kRoll) {
    // The learned entry is the previous baseline now, this run's record the current one.
    step.this_period.listed = true;
    // The record serves as both `current` and `now`, so the name check passes. An entry of 50 and
    // a counter of 80 give 30 for the last period; with no entry the whole 80 counts.
    step.last_period = LastPeriodCounts(now, learned, now);
    return step;
  }
  step.this_period = PeriodValue{true, ThisPeriodCounts(learned, now)};
  // A null `previous` means the record was new in that period and counts in full, so
  // `previous_known` must separately rule out a kind that has no previous baseline. A record
  // absent from the current baseline gets no last-period value.
  if (previous_known && learned != nullptr) {
    step.last_period = LastPeriodCounts(*learned, previous, now);
  }
  return step;
}

std::string MovedCallersWarning(PeriodKind kind, std::uint64_t moved,
                                const CivilDate& baseline_taken, const CivilDate& today) {
  const std::string name = KindName(kind);
  return name + " lists: " + std::to_string(moved) + " user records hold the name of a caller " +
         "of the " + name + " baseline of " + FormatCivilDate(baseline_taken) +
         " up to 64 records from them, so the user file was packed or restored from a backup: " +
         name + " lists begin anew from " + FormatCivilDate(today) + ", and last " + name +
         " lists are empty";
}

std::string CannotFollowWarning(PeriodKind kind, std::uint64_t records) {
  const std::string name = KindName(kind);
  return name + " lists: " + std::to_string(records) +
         " records hold another name and a lower counter; they count 0 until the next " + name;
}

std::optional<std::string> MissingRecordsWarning(PeriodKind kind, std::uint64_t records_now,
                                                 std::uint64_t baseline_records) {
  // Returning here also keeps the unsigned subtraction below from wrapping when the file has
  // grown.
  if (records_now >= baseline_records) return std::nullopt;
  const std::string name = KindName(kind);
  return name + " lists: USERS.DAT holds " + std::to_string(records_now) + " user records, " +
         std::to_string(baseline_records - records_now) + " fewer than the " + name +
         "'s baseline; those count 0 when they are back (remove ZARVINE.SNP to start the periods "
         "over)";
}

std::string ClockBackProblem(PeriodKind kind, const CivilDate& today, const CivilDate& taken) {
  return "the clock went back: today is " + FormatCivilDate(today) + ", before the " +
         KindName(kind) + " baseline taken " + FormatCivilDate(taken);
}

}  // namespace zarvine
