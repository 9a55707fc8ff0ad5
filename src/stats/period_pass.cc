#include "stats/period_pass.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "base/little_endian.h"
#include "base/message_text.h"
#include "stats/snapshot_temporaries.h"

namespace zarvine {
namespace {

constexpr char kWarning[] = "zarvine: warning: ";
constexpr std::array<std::uint8_t, kSnapshotEntrySize> kNoSnapshotEntry{};

std::size_t ThisList(PeriodKind kind) {
  return static_cast<std::size_t>(PeriodKindOf(kind).this_period);
}

std::size_t LastList(PeriodKind kind) {
  return static_cast<std::size_t>(PeriodKindOf(kind).last_period);
}

bool ListUses(const PeriodSettings& settings, std::size_t list_period) {
  for (const ListPeriod period : settings.periods) {
    if (static_cast<std::size_t>(period) == list_period) return true;
  }
  return false;
}

// "ZARVINE.SNP" in the current directory, else "ZARVINE.SNP (bbs/ZARVINE.SNP)".
std::string Label(const PeriodRun& run) { return FileNameWithPath(kSnapshotFileName, run.path); }

constexpr char kPutOldBack[] =
    "put ZARVINE.SNP.OLD back in its place, or remove ZARVINE.SNP to start the periods over";

std::string DamagedLine(const PeriodRun& run, const std::string& what) {
  return "zarvine: " + Label(run) + ": damaged: " + what + "; " + kPutOldBack;
}

std::string UnreadableLine(const PeriodRun& run, std::string reason) {
  constexpr std::string_view kPrefix = "cannot read: ";
  if (reason.compare(0, kPrefix.size(), kPrefix) == 0) reason.erase(0, kPrefix.size());
  return "zarvine: " + Label(run) + ": cannot read: " + ShowInMessage(reason) +
         "; make it a readable file, " + kPutOldBack;
}

std::string WriteFailureLine(const PeriodRun& run, const std::string& reason) {
  return "zarvine: " + Label(run) + ": cannot write the new baselines: " + reason +
         "; ZARVINE.SNP is left as it was: let Zarvine create and rename files in its folder";
}

std::string StatusLine(const PeriodRun& run, ReadOutcome status, const std::string& reason) {
  if (status == ReadOutcome::kDamaged) return DamagedLine(run, reason);
  return UnreadableLine(run, reason);
}

bool Fail(PeriodPass& pass, std::string line) {
  if (!pass.failed) {
    pass.failed = true;
    pass.error = std::move(line);
  }
  return false;
}

// Creates the temporary file beside the file ZARVINE.SNP is and writes the header of the plan.
bool StartWriting(PeriodPass& pass, std::string* error) {
  const PeriodRun& run = *pass.run;
  auto file = std::make_unique<ReplacementFile>();
  std::string reason;
  if (!CreateReplacement(run.target, kSnapshotTemporaryPrefix, file.get(), &reason, run.files)) {
    *error = WriteFailureLine(run, reason);
    return false;
  }
  pass.temporary = std::move(file);
  std::vector<SnapshotSlot> slots;
  for (const PlannedSlot& planned : pass.plan) slots.push_back(planned.slot);
  if (!BeginSnapshot(SnapshotSinkToReplacement(pass.temporary.get()), slots, kSnapshotRowsPerBlock,
                     &pass.writer, &reason)) {
    pass.temporary.reset();
    *error = WriteFailureLine(run, reason);
    return false;
  }
  return true;
}

// An entry kept for a record the user file lacks, in a baseline taken in place of the one that
// held it: every counter frozen, stale.
PeriodRecord StaleEntry(PeriodRecord entry) {
  entry.frozen = kAllFrozen;
  entry.stale = true;
  return entry;
}

// The row of the new file for the record: this run's record where planned, the source's
// entries where copied. Without `now`, only the copies (rows past the user file's end).
SnapshotRow NewRow(const PeriodPass& pass, const SnapshotRow& old, const PeriodRecord* now) {
  SnapshotRow row;
  for (std::size_t s = 0; s < pass.plan.size(); ++s) {
    const int from = pass.plan[s].from;
    if (from < 0) {
      const int tail = pass.plan[s].tail_from;
      row.held[s] = now != nullptr;
      if (now != nullptr) {
        row.entries[s] = *now;
      } else if (tail >= 0 && old.held[static_cast<std::size_t>(tail)]) {
        row.held[s] = true;
        row.entries[s] = StaleEntry(old.entries[static_cast<std::size_t>(tail)]);
        row.further[s] = old.further[static_cast<std::size_t>(tail)];
        if (pass.converts) {
          row.entries[s].name_hash = ConvertedNameHash(row.entries[s].name_hash);
        }
      }
    } else {
      row.held[s] = old.held[static_cast<std::size_t>(from)];
      row.entries[s] = old.entries[static_cast<std::size_t>(from)];
      row.further[s] = old.further[static_cast<std::size_t>(from)];
      if (pass.converts && row.held[s]) {
        row.entries[s].name_hash = ConvertedNameHash(row.entries[s].name_hash);
      }
    }
  }
  return row;
}

void Warn(PeriodPassResult* result, const std::string& text) {
  result->warnings.push_back(kWarning + text);
}

// Renames the finished temporary over ZARVINE.SNP, the old file kept as ZARVINE.SNP.OLD first.
bool ReplaceSnapshot(PeriodPass& pass, std::string* error) {
  const PeriodRun& run = *pass.run;
  ReplaceTarget target;
  std::string reason;
  // Looked at again: the file must still be a regular one (or none) where it was.
  if (!FindReplaceTarget(run.path, &target, &reason, run.files) || target.path != run.target.path) {
    *error = WriteFailureLine(run, target.path != run.target.path && reason.empty()
                                       ? "it was moved while Zarvine ran"
                                       : reason);
    return false;
  }
  if (target.exists) {
    ReplaceTarget old;
    const std::string old_path = target.path + kOldSnapshotSuffix;
    if (!FindReplaceTarget(old_path, &old, &reason, run.files)) {
      *error = WriteFailureLine(run, NameWithPath("ZARVINE.SNP.OLD", old_path) + ": " + reason);
      return false;
    }
    // A second name for the old file, then renamed over the old ZARVINE.SNP.OLD: ZARVINE.SNP
    // itself is never without a file.
    if (!KeepAsHardLink(target.path, old.path, kOldSnapshotTemporaryPrefix, &reason, run.files)) {
      *error = WriteFailureLine(run, "cannot keep it as ZARVINE.SNP.OLD: " + reason);
      return false;
    }
  }
  if (!CommitReplacement(*pass.temporary, target.path, &reason)) {
    *error = WriteFailureLine(run, reason);
    return false;
  }
  return true;
}

// Reads the rest of the source past the last record visited: every block is checked, and the
// baselines kept are copied whole.
bool ReadRest(PeriodPass& pass, std::string* error) {
  const PeriodRun& run = *pass.run;
  const std::uint64_t end = kFirstSnapshotRecord + pass.source.info.row_count;
  SnapshotRow old;
  std::string reason;
  for (std::uint64_t record = pass.position.next_record; record < end; ++record) {
    const ReadOutcome status = ReadSnapshotRow(pass.source, record, &old, &reason);
    if (status != ReadOutcome::kRead) {
      *error = StatusLine(run, status, reason);
      return false;
    }
    if (pass.temporary == nullptr) continue;
    if (!AppendSnapshotRow(pass.writer, NewRow(pass, old, nullptr), &reason)) {
      *error = WriteFailureLine(run, reason);
      return false;
    }
  }
  return true;
}

bool FinishWriting(PeriodPass& pass, std::string* error) {
  std::string reason;
  if (!FinishSnapshot(pass.writer, pass.dropped, &reason)) {
    *error = WriteFailureLine(*pass.run, reason);
    return false;
  }
  return true;
}

// The failures of VisitRecord, out of its way.
[[gnu::cold, gnu::noinline]] bool FailOutOfOrder(PeriodPass& pass, std::uint64_t record) {
  return Fail(pass, "zarvine: " + Label(*pass.run) + ": user record " + std::to_string(record) +
                        " came out of order, " + std::to_string(pass.position.next_record) +
                        " was next");
}

[[gnu::cold, gnu::noinline]] bool FailReading(PeriodPass& pass, ReadOutcome status) {
  return Fail(pass, StatusLine(*pass.run, status, pass.reason));
}

[[gnu::cold, gnu::noinline]] bool FailWriting(PeriodPass& pass) {
  return Fail(pass, WriteFailureLine(*pass.run, pass.reason));
}

// The kinds whose current entry a record's judging learned anew, bit KindIndex each: the
// entries as learned are in the pass's `learned_entries`.
struct LearnedEntries {
  unsigned kinds = 0;
};

// The row of the new file for a record, any plan and any source: an entry learned or converted
// where the plan says so, the baselines that ended left out, every check of the writer made.
// With further columns (`old_further` the source row's, `now_further` the record's; both null
// without), each entry's too.
[[gnu::noinline]] bool AppendRecordRow(PeriodPass& pass, const SnapshotRowBytes& old,
                                       const PeriodLanes& now_lanes, const PeriodLanes& written,
                                       const LearnedEntries& learned,
                                       const FurtherWords* old_further = nullptr,
                                       const FurtherWords* now_further = nullptr) {
  std::array<std::uint8_t, kSnapshotEntrySize> encoded;
  EncodeSnapshotLanes(written, encoded.data());
  std::array<const std::uint8_t*, kSnapshotMaxSlots> entries{};
  std::array<const FurtherWords*, kSnapshotMaxSlots> further{};
  std::array<std::array<std::uint8_t, kSnapshotEntrySize>, kSnapshotMaxSlots> changed_entries;
  for (std::size_t s = 0; s < pass.plan.size(); ++s) {
    const int from = pass.plan[s].from;
    if (from < 0) {
      entries[s] = encoded.data();
      further[s] = now_further;
      continue;
    }
    if ((old.held >> from & 1U) == 0) continue;
    entries[s] = old.entries + static_cast<std::size_t>(from) * kSnapshotEntrySize;
    const int learns = pass.plan[s].learns;
    const bool was_learned = learns >= 0 && (learned.kinds >> learns & 1U) != 0;
    if (old_further != nullptr) {
      further[s] = was_learned ? &pass.learned_further[static_cast<std::size_t>(learns)]
                               : &old_further[from];
    }
    if (!was_learned && !pass.converts) continue;
    PeriodRecord entry = was_learned ? pass.learned_entries[static_cast<std::size_t>(learns)]
                                     : DecodeSnapshotEntry(entries[s]);
    if (pass.converts) {
      entry.name_hash = ConvertedNameHash(entry.name_hash, NameOf(now_lanes), NameOf(written));
    }
    EncodeSnapshotEntry(entry, changed_entries[s]);
    entries[s] = changed_entries[s].data();
  }
  if (old_further != nullptr) {
    return AppendSnapshotEntriesChecked(pass.writer, entries.data(), &pass.reason, further.data());
  }
  return AppendSnapshotEntries(pass.writer, entries.data(), &pass.reason);
}

// The entry of the kind's current baseline for record `record`, read from the rows around the
// one in the pass; false where the baseline does not hold it.
bool NeighbourEntry(PeriodPass& pass, int slot, std::uint64_t record, PeriodLanes* entry) {
  if (slot < 0 || record < kFirstSnapshotRecord ||
      record - kFirstSnapshotRecord >=
          pass.neighbours.info.record_counts[static_cast<std::size_t>(slot)]) {
    return false;
  }
  // In the block the pass has loaded (checked already), or read from the source again.
  const SnapshotReader& loaded = pass.source;
  const std::uint64_t in_block = record - kFirstSnapshotRecord - loaded.loaded_first_row;
  if (in_block < loaded.loaded_rows) {
    const std::size_t row_size = loaded.info.slots.size() * kSnapshotEntrySize;
    *entry = DecodeSnapshotLanes(loaded.block.data() + loaded.loaded_at +
                                 static_cast<std::size_t>(in_block) * row_size +
                                 static_cast<std::size_t>(slot) * kSnapshotEntrySize);
    return true;
  }
  SnapshotRowBytes row;
  const ReadOutcome status = ReadSnapshotRowBytes(pass.neighbours, record, &row, &pass.reason);
  if (status != ReadOutcome::kRead) {
    Fail(pass, StatusLine(*pass.run, status, pass.reason));
    return false;
  }
  if ((row.held >> slot & 1U) == 0) return false;
  *entry = DecodeSnapshotLanes(row.entries + static_cast<std::size_t>(slot) * kSnapshotEntrySize);
  return true;
}

// Counts record `record` moved (once).
void CountMoved(MoveWatch& watch, std::uint64_t record) {
  if (watch.last_moved == record) return;
  watch.last_moved = record;
  ++watch.moved;
}

// The moved-caller test for a record whose name is not its own entry's (or that the baseline
// does not hold): an entry up to kMoveReach rows from it with the record's name, whose own
// record holds another name now (seen already), or will be seen to (kept pending), or is gone.
// The rows the last move was found across are looked at first: after a pack or a restore every
// later caller is moved as far, and is found at once.
void WatchMoves(PeriodPass& pass, std::size_t k, std::uint64_t record, std::uint64_t name_hash) {
  MoveWatch& watch = pass.position.moves[k];
  const int slot = pass.current_slot[k];
  // This record holds another name than its entry: a record ahead that took its name is moved.
  std::erase_if(watch.pending, [&](const MoveWatch::Pending& pending) {
    if (pending.ahead == record) CountMoved(watch, pending.from);
    return pending.ahead <= record;
  });
  // The entry of record `other` holds this record's name: moved if `other` holds another now.
  const auto found = [&](std::uint64_t other) {
    if (other < record) {
      if (watch.mismatched[other % kMoveReach] == other) CountMoved(watch, record);
    } else if (watch.pending.size() < 4 * kMoveReach) {
      watch.pending.push_back({other, record});
    }
  };
  const std::uint64_t first =
      record >= kFirstSnapshotRecord + kMoveReach ? record - kMoveReach : kFirstSnapshotRecord;
  const std::uint64_t last = record + kMoveReach;
  PeriodLanes entry;
  const std::uint64_t shifted = record + static_cast<std::uint64_t>(watch.last_shift);
  if (watch.last_shift != 0 && shifted >= first && shifted <= last &&
      NeighbourEntry(pass, slot, shifted, &entry) && NameOf(entry) == name_hash) {
    found(shifted);
  } else {
    for (std::uint64_t other = first; other <= last && !pass.failed; ++other) {
      if (other == record) continue;
      if (!NeighbourEntry(pass, slot, other, &entry)) {
        if (other > record) break;  // the baseline ends before it
        continue;
      }
      if (NameOf(entry) != name_hash) continue;
      watch.last_shift = static_cast<std::int64_t>(other - record);
      found(other);
    }
  }
  watch.mismatched[record % kMoveReach] = record;
}

// The step of a record that does not match its entry in the kind's baseline in use (or that
// the baseline does not hold): judged by the rules, counted toward the start-over test and the
// records that cannot be followed, and looked at for a moved caller. The learned entry goes to
// `learned`.
[[gnu::noinline]] KindLaneStep JudgedStep(PeriodPass& pass, std::size_t k, std::uint64_t record,
                                          bool has_current, const PeriodLanes& current,
                                          bool has_previous, const PeriodLanes& previous,
                                          const PeriodLanes& now, LearnedEntries* learned) {
  const PeriodRun& run = *pass.run;
  if (pass.position.moves[k].moved > 0) {
    // Callers moved: the kind begins anew after the pass, its lists empty, so nothing is judged
    // any more; the moved callers are still counted, for the warning.
    if (!has_current || NameOf(current) != NameOf(now)) WatchMoves(pass, k, record, NameOf(now));
    const CounterLanes zero{CounterLane4{0, 0, 0, 0}, CounterLane4{0, 0, 0, 0}};
    return KindLaneStep{true, zero, false, zero};
  }
  const PeriodRecord current_entry = RecordOf(current);
  const PeriodRecord previous_entry = RecordOf(previous);
  const PeriodRecord now_record = RecordOf(now);
  const KindStep step =
      StepKind(run.actions[k], has_current ? &current_entry : nullptr,
               has_previous ? &previous_entry : nullptr, pass.previous_slot[k] >= 0, now_record);
  pass.position.tallies[k].changed += step.changed ? 1 : 0;
  if (step.learned) {
    pass.position.learned[k] = true;
    pass.position.cannot_follow[k] += step.judged.cannot_follow ? 1 : 0;
    learned->kinds |= 1U << k;
    pass.learned_entries[k] = step.judged.entry;
  }
  // The name its entry keeps (a taken one's, the Deleted caller's) is not the record's.
  if (!has_current || NameOf(current) != NameOf(now)) {
    WatchMoves(pass, k, record, NameOf(now));
  }
  return KindLaneStep{step.this_period.listed, LanesOf(step.this_period.counters),
                      step.last_period.listed, LanesOf(step.last_period.counters)};
}

// Starts writing the plan at record `record`, the first whose entry was learned anew: the rows
// before it copied from the source as they are.
[[gnu::noinline]] bool StartLazyWriting(PeriodPass& pass, std::uint64_t record) {
  std::string error;
  if (!StartWriting(pass, &error)) return Fail(pass, error);
  pass.position.writing = true;
  SnapshotReader source = pass.run->reader;
  std::array<const std::uint8_t*, kSnapshotMaxSlots> entries{};
  if (pass.writer.further == 0) {
    for (std::uint64_t r = kFirstSnapshotRecord; r < record; ++r) {
      SnapshotRowBytes row;
      const ReadOutcome status = ReadSnapshotRowBytes(source, r, &row, &pass.reason);
      if (status != ReadOutcome::kRead)
        return Fail(pass, StatusLine(*pass.run, status, pass.reason));
      for (std::size_t s = 0; s < pass.plan.size(); ++s) {
        const int from = pass.plan[s].from;
        entries[s] = (row.held >> from & 1U) != 0
                         ? row.entries + static_cast<std::size_t>(from) * kSnapshotEntrySize
                         : nullptr;
      }
      if (!AppendSnapshotEntries(pass.writer, entries.data(), &pass.reason))
        return FailWriting(pass);
    }
    return true;
  }
  // The same with each entry's further columns.
  std::array<const FurtherWords*, kSnapshotMaxSlots> further{};
  for (std::uint64_t r = kFirstSnapshotRecord; r < record; ++r) {
    SnapshotRowBytes row;
    const ReadOutcome status = ReadSnapshotRowBytes(source, r, &row, &pass.reason);
    if (status != ReadOutcome::kRead) return Fail(pass, StatusLine(*pass.run, status, pass.reason));
    const FurtherWords* row_further = SnapshotRowFurther(source, r);
    for (std::size_t s = 0; s < pass.plan.size(); ++s) {
      const int from = pass.plan[s].from;
      const bool held = (row.held >> from & 1U) != 0;
      entries[s] =
          held ? row.entries + static_cast<std::size_t>(from) * kSnapshotEntrySize : nullptr;
      further[s] = held ? &row_further[from] : nullptr;
    }
    if (!AppendSnapshotEntriesChecked(pass.writer, entries.data(), &pass.reason, further.data())) {
      return FailWriting(pass);
    }
  }
  return true;
}

// The kinds of period a pass compares records with, bit KindIndex(kind) each: fixed where the
// record loop is compiled for them, or the run's (kKindsOfRun).
constexpr unsigned kKindsOfRun = 0;
static_assert(kPeriodKindCount <= 4,
              "the record loop is compiled for each set of kinds in use: 2^kinds copies");
constexpr unsigned KindsInUse(const PeriodRun& run) {
  unsigned kinds = 0;
  for (std::size_t k = 0; k < kPeriodKindCount; ++k) kinds |= run.in_use[k] ? 1U << k : 0U;
  return kinds;
}

// The further columns' part of a record's step in a kind whose baseline is in use (or rolled
// over), its six counters' step taken: the entry's columns learned (a lowered counter frozen;
// the kind's learned entry then written), and the values of its further counters this period
// and the last (0 where the six's step does not list the record).
[[gnu::always_inline]] inline void FurtherStep(
    PeriodPass& pass, std::size_t k, bool has_current, const PeriodLanes& current,
    bool has_previous, const PeriodLanes& previous, const PeriodLanes& now_lanes,
    const FurtherWords& now_further, const FurtherWords* old_further, const KindLaneStep& step,
    LearnedEntries* learned, FurtherWords* this_further, FurtherWords* last_further) {
  const int current_slot = pass.current_slot[k];
  const int previous_slot = pass.previous_slot[k];
  const std::uint8_t held =
      current_slot >= 0 ? pass.source.info.slots[static_cast<std::size_t>(current_slot)].further
                        : 0;
  const bool was_learned = (learned->kinds >> k & 1U) != 0;
  // The entry's marks as learned (the six judged).
  const std::uint64_t entry = was_learned ? LanesOf(pass.learned_entries[k]).marks : current.marks;
  FurtherWords entry_further{};
  if (has_current) {
    const FurtherWords& before = old_further[current_slot];
    entry_further = JudgeFurtherOnMarks(entry, before, now_further, held);
    std::uint32_t changed = 0;
    for (std::size_t f = 0; f < kFurtherCounterCount; ++f) changed |= entry_further[f] ^ before[f];
    if (changed != 0) [[unlikely]] {
      if (!was_learned) pass.learned_entries[k] = RecordOf(current);
      learned->kinds |= 1U << k;
      pass.position.learned[k] = true;
    }
    pass.learned_further[k] = entry_further;
  }
  if (pass.run->actions[k] == BaselineAction::kRoll) {
    // The learned entry is the previous baseline now, this run's record the current one.
    if (step.last_listed) {
      *last_further = LastPeriodFurtherOnMarks(now_lanes.marks, now_further, has_current, entry,
                                               entry_further, held);
    }
    return;
  }
  if (step.this_listed) {
    *this_further = ThisPeriodFurtherOnMarks(has_current, entry, entry_further, NameOf(now_lanes),
                                             now_further, held);
  }
  if (step.last_listed && previous_slot >= 0 && has_current) {
    *last_further = LastPeriodFurtherOnMarks(entry, entry_further, has_previous, previous.marks,
                                             old_further[previous_slot], held);
  }
}

// An entry of a plain row of the new file, at `entry`: this run's record (`written`) where the
// plan takes it (`from` < 0), else the source's entry in slot `from`, copied as it is.
[[gnu::always_inline]] inline void PutPlainEntry(int from, const PeriodLanes& written,
                                                 const SnapshotRowBytes& old, std::uint8_t* entry) {
  if (from < 0) {
    EncodeSnapshotLanes(written, entry);
  } else {
    std::memcpy(entry, old.entries + static_cast<std::size_t>(from) * kSnapshotEntrySize,
                kSnapshotEntrySize);
  }
}

// The pass's work for one user record, `now_lanes` made from it already (and `now_words`, its
// name's word hash; with kFurther, `now_further` its further counters): its row of the old file
// read where it lies (the block checked once), its values for every period in use, the
// start-over tallies, and its row of the new file.
template <unsigned kKindSet = kKindsOfRun, bool kFurther = false>
[[gnu::always_inline]] inline bool VisitRecord(PeriodPass& pass, std::uint64_t record,
                                               const PeriodLanes& now_lanes,
                                               std::uint64_t now_words,
                                               const FurtherWords& now_further,
                                               PeriodLaneValues* values) {
  if (pass.failed) return false;
  const PeriodRun& run = *pass.run;
  if (record != pass.position.next_record) [[unlikely]] {
    return FailOutOfOrder(pass, record);
  }
  SnapshotRowBytes old;
  const ReadOutcome status = ReadSnapshotRowBytes(pass.source, record, &old, &pass.reason);
  if (status != ReadOutcome::kRead) [[unlikely]] {
    return FailReading(pass, status);
  }

  LearnedEntries learned;
  const FurtherWords* old_further = nullptr;
  if constexpr (kFurther) old_further = SnapshotRowFurther(pass.source, record);
  if (!pass.second) {
#pragma GCC unroll 2
    for (const PeriodKind kind : kEveryPeriodKind) {
      const std::size_t k = KindIndex(kind);
      if (kKindSet == kKindsOfRun ? !run.in_use[k] : (kKindSet >> k & 1U) == 0) continue;
      const int current_slot = pass.current_slot[k];
      const int previous_slot = pass.previous_slot[k];
      // An entry the baseline does not hold is read as zero bytes (and not used).
      const bool has_current = current_slot >= 0 && (old.held >> current_slot & 1U) != 0;
      const bool has_previous = previous_slot >= 0 && (old.held >> previous_slot & 1U) != 0;
      const PeriodLanes current = DecodeSnapshotLanes(
          has_current ? old.entries + current_slot * kSnapshotEntrySize : kNoSnapshotEntry.data());
      const PeriodLanes previous =
          DecodeSnapshotLanes(has_previous ? old.entries + previous_slot * kSnapshotEntrySize
                                           : kNoSnapshotEntry.data());
      const BaselineAction action = run.actions[k];
      const CounterLanes zero{CounterLane4{0, 0, 0, 0}, CounterLane4{0, 0, 0, 0}};
      KindLaneStep step{false, zero, false, zero};
      [[maybe_unused]] FurtherWords this_further{};
      [[maybe_unused]] FurtherWords last_further{};
      if (action == BaselineAction::kUse || action == BaselineAction::kRoll) {
        [[maybe_unused]] const bool moved = pass.position.moves[k].moved > 0;
        // Nearly every record: its entry's caller, with nothing to learn.
        if (has_current && MatchesEntry(current, now_lanes)) [[likely]] {
          step = MatchedStep(action == BaselineAction::kRoll, current, has_previous, previous,
                             previous_slot >= 0, now_lanes);
        } else {
          step = JudgedStep(pass, k, record, has_current, current, has_previous, previous,
                            now_lanes, &learned);
          if (pass.failed) [[unlikely]] {
            return false;
          }
        }
        if constexpr (kFurther) {
          // Callers moved: the kind begins anew, nothing more is judged.
          if (!moved) {
            FurtherStep(pass, k, has_current, current, has_previous, previous, now_lanes,
                        now_further, old_further, step, &learned, &this_further, &last_further);
          }
        }
      } else if (action != BaselineAction::kStop) {
        step.this_listed = true;  // the period counts from this run
      }
      if (values != nullptr) {
        values->listed[ThisList(kind)] = step.this_listed;
        values->listed[LastList(kind)] = step.last_listed;
        values->counters[ThisList(kind)] = step.this_counters;
        values->counters[LastList(kind)] = step.last_counters;
        if constexpr (kFurther) {
          values->further[ThisList(kind)] = this_further;
          values->further[LastList(kind)] = last_further;
        }
      }
    }
  }
  if (!pass.position.writing && learned.kinds != 0 && pass.lazy) [[unlikely]] {
    if (!StartLazyWriting(pass, record)) return false;
  }
  if (pass.position.writing) {
    // This run's record where the plan takes it, the old file's entry where it copies one.
    // The new file's names are on word hashes.
    PeriodLanes written = now_lanes;
    written.marks = now_words | (now_lanes.marks & kMarkDeleted);
    if constexpr (kFurther) {
      // As below, each entry with its further columns.
      FurtherWords* plain_further = nullptr;
      std::uint8_t* const plain = learned.kinds == 0 && pass.copies_plain &&
                                          (old.held & pass.copied_slots) == pass.copied_slots
                                      ? PlainSnapshotRowWithFurther(pass.writer, &plain_further)
                                      : nullptr;
      if (plain != nullptr) [[likely]] {
        for (std::size_t s = 0; s < pass.plan.size(); ++s) {
          const int from = pass.plan[s].from;
          const FurtherWords& words = from < 0 ? now_further : old_further[from];
          for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
            plain_further[s][f] = words[f] & pass.writer.further_masks[s][f];
          }
          PutPlainEntry(from, written, old, plain + s * kSnapshotEntrySize);
        }
        CommitPlainSnapshotRow(pass.writer);
      } else if (!AppendRecordRow(pass, old, now_lanes, written, learned, old_further,
                                  &now_further)) [[unlikely]] {
        return FailWriting(pass);
      }
      ++pass.position.next_record;
      return true;
    }
    // The row of nearly every record: each entry this run's record or one the source holds,
    // copied as it is, straight into the block.
    std::uint8_t* const plain = learned.kinds == 0 && pass.copies_plain &&
                                        (old.held & pass.copied_slots) == pass.copied_slots
                                    ? PlainSnapshotRow(pass.writer)
                                    : nullptr;
    if (plain != nullptr) [[likely]] {
      for (std::size_t s = 0; s < pass.plan.size(); ++s) {
        const int from = pass.plan[s].from;
        PutPlainEntry(from, written, old, plain + s * kSnapshotEntrySize);
      }
      CommitPlainSnapshotRow(pass.writer);
    } else if (!AppendRecordRow(pass, old, now_lanes, written, learned)) [[unlikely]] {
      return FailWriting(pass);
    }
  }
  ++pass.position.next_record;
  return true;
}

// A record judged by the pass against the baselines of the kinds in kKindSet, inlined into the
// ranking loop.
template <unsigned kKindSet, bool kWithFurther = false>
struct PassJudge {
  static constexpr bool kJudges = true;
  static constexpr bool kFurther = kWithFurther;
  // Baselines with further columns are kept for lists of further counters: test them inline.
  static constexpr bool kFurtherLists = kWithFurther;
  PeriodPass& pass;
  [[gnu::always_inline]] bool operator()(std::uint64_t record, const PeriodLanes& now,
                                         std::uint64_t now_words, const FurtherWords& further,
                                         PeriodLaneValues* values) const {
    return VisitRecord<kKindSet, kWithFurther>(pass, record, now, now_words, further, values);
  }
};

// The pass over `count` whole records from `records` (the first is record `first_index`), each
// fed to the pass and, with `ranking`, offered to the lists.
template <unsigned kKindSet, bool kFurther = false>
[[gnu::always_inline]] inline void VisitRecordsOf(PeriodPass& pass, const std::uint8_t* records,
                                                  std::size_t count, std::uint64_t first_index,
                                                  const UserRecordLayout& layout,
                                                  const PeriodRanking* ranking) {
  RankRecords(records, count, first_index, layout, ranking,
              pass.source_hash == NameHashKind::kFnv1a, PassJudge<kKindSet, kFurther>{pass});
}

// The record loop compiled for the set of kinds `kinds`, one copy for each set but none (which
// the run's kinds take). Inlined into the caller, so that a layout row still folds.
template <unsigned kKindSet = 1>
[[gnu::always_inline]] inline void VisitRecordsForKinds(
    unsigned kinds, PeriodPass& pass, const std::uint8_t* records, std::size_t count,
    std::uint64_t first_index, const UserRecordLayout& layout, const PeriodRanking* ranking) {
  if constexpr (kKindSet < (1U << kPeriodKindCount)) {
    if (kinds == kKindSet) {
      VisitRecordsOf<kKindSet>(pass, records, count, first_index, layout, ranking);
    } else {
      VisitRecordsForKinds<kKindSet + 1>(kinds, pass, records, count, first_index, layout, ranking);
    }
  } else {
    VisitRecordsOf<kKindsOfRun>(pass, records, count, first_index, layout, ranking);
  }
}

// The record loop of a pass whose baselines have further columns, one copy for every set of
// kinds, out of the way of the loops of the six alone.
[[gnu::noinline]] void VisitRecordsWithFurther(PeriodPass& pass, const std::uint8_t* records,
                                               std::size_t count, std::uint64_t first_index,
                                               const UserRecordLayout& layout,
                                               const PeriodRanking* ranking) {
  WithLayoutRow(
      layout, [&](const UserRecordLayout& row) __attribute__((always_inline)) {
        VisitRecordsOf<kKindsOfRun, true>(pass, records, count, first_index, row, ranking);
      });
}

void VisitRecords(PeriodPass& pass, const std::uint8_t* records, std::size_t count,
                  std::uint64_t first_index, const UserRecordLayout& layout,
                  const PeriodRanking* ranking) {
  if (pass.further) {
    VisitRecordsWithFurther(pass, records, count, first_index, layout, ranking);
    return;
  }
  // Compiled for each layout row and each set of kinds in use (a pass that compares with none
  // has no baselines to read, but is taken as the run says).
  WithLayoutRow(
      layout, [&](const UserRecordLayout& row) __attribute__((always_inline)) {
        VisitRecordsForKinds(KindsInUse(*pass.run), pass, records, count, first_index, row,
                             ranking);
      });
}

}  // namespace

std::uint8_t FurtherColumnsRanked(const PeriodSettings& settings, PeriodKind kind) {
  std::uint8_t ranked = 0;
  for (std::size_t s = 0; s < kListCount; ++s) {
    const ListPeriod period = settings.periods[s];
    if (period == ListPeriod::kAll || ListPeriodKind(period) != kind) continue;
    if (settings.statistics[s] >= kStatisticCount) continue;
    const Statistic& row = kStatistics[settings.statistics[s]];
    for (const Counter counter : {row.counter, row.per}) {
      const std::size_t c = CounterIndex(counter);
      if (c >= kBaselineCounterCount)
        ranked |= static_cast<std::uint8_t>(1U << (c - kBaselineCounterCount));
    }
  }
  return ranked;
}

namespace {

// The first list of the kind (1..kListCount) that ranks a further counter of `columns`; 0 for
// none.
int FirstListRanking(const PeriodSettings& settings, PeriodKind kind, std::uint8_t columns) {
  for (std::size_t s = 0; s < kListCount; ++s) {
    const ListPeriod period = settings.periods[s];
    if (period == ListPeriod::kAll || ListPeriodKind(period) != kind) continue;
    PeriodSettings one = settings;
    one.periods.fill(ListPeriod::kAll);
    one.periods[s] = period;
    if ((FurtherColumnsRanked(one, kind) & columns) != 0) return static_cast<int>(s) + 1;
  }
  return 0;
}

}  // namespace

bool PeriodsInUse(const PeriodSettings& settings) {
  for (const ListPeriod period : settings.periods) {
    if (period != ListPeriod::kAll) return true;
  }
  return false;
}

bool ChoosePeriodToday(const char* zarvine_today, std::time_t now, CivilDate* today,
                       std::string* error) {
  std::string reason;
  if (ChooseToday(zarvine_today, now, today, &reason)) return true;
  if (zarvine_today == nullptr || *zarvine_today == '\0') {
    *error = "zarvine: today's date: " + reason + "; set ZARVINE_TODAY=YYYY-MM-DD";
  } else {
    *error = "zarvine: ZARVINE_TODAY=\"" + ShowInMessage(zarvine_today) + "\": " + reason +
             "; set it to a real day as YYYY-MM-DD, or unset it for the local date";
  }
  return false;
}

bool OpenPeriodRun(const PeriodSettings& settings, const CivilDate& today,
                   const std::string& settings_directory, PeriodRun* run, std::string* error,
                   const FileSystem& files) {
  *run = PeriodRun{};
  run->files = files;
  run->settings = settings;
  run->today = today;
  run->path = PathInDirectory(settings_directory, kSnapshotFileName);
  for (const ListPeriod period : settings.periods) {
    if (period != ListPeriod::kAll) run->in_use[KindIndex(ListPeriodKind(period))] = true;
  }
  std::string reason;
  // The kind of file first: one that is no regular file is never opened.
  if (!FindReplaceTarget(run->path, &run->target, &reason, run->files)) {
    *error = UnreadableLine(*run, reason);
    return false;
  }
  if (run->target.exists) {
    const ReadOutcome status =
        OpenSnapshotFile(run->target.path, &run->reader, &reason, run->files);
    if (status == ReadOutcome::kRead) {
      run->found = true;
    } else if (status != ReadOutcome::kMissing) {
      *error = StatusLine(*run, status, reason);
      return false;
    } else {
      run->reader = SnapshotReader{};  // gone since: as if it never was
      run->target.exists = false;
    }
  }
  for (const PeriodKind kind : kEveryPeriodKind) {
    const std::size_t k = KindIndex(kind);
    if (run->found) run->before[k] = KindBaselinesOf(run->reader.info, kind);
    if (!run->in_use[k]) continue;
    run->actions[k] = DecideBaseline(kind, settings.week_starts, today, run->before[k]);
    if (run->actions[k] == BaselineAction::kStop) {
      *error = "zarvine: " + Label(*run) + ": " +
               ClockBackProblem(kind, today, run->before[k].current_taken) +
               "; set the clock (or ZARVINE_TODAY) right; if it was wrong when that baseline was "
               "taken, " +
               kPutOldBack;
      return false;
    }
    // A list of the kind that ranks a further counter its baselines lack: the kind begins anew,
    // and no value comes from a baseline that lacked the counter.
    run->ranked[k] = FurtherColumnsRanked(settings, kind);
    if (run->actions[k] == BaselineAction::kUse || run->actions[k] == BaselineAction::kRoll) {
      const int current = FindSnapshotSlot(run->reader.info, kind, BaselineRole::kCurrent);
      const std::uint8_t held =
          current >= 0 ? run->reader.info.slots[static_cast<std::size_t>(current)].further : 0;
      const int list =
          FirstListRanking(settings, kind, static_cast<std::uint8_t>(run->ranked[k] & ~held));
      if (list != 0) {
        run->actions[k] = BaselineAction::kBeginAnew;
        run->lacking_list[k] = list;
      }
    }
  }
  return true;
}

// What the plan copies from the source, for the rows written as they are.
void NotePlainCopies(PeriodPass& pass) {
  pass.copies_plain = !pass.converts;
  pass.copied_slots = 0;
  for (const PlannedSlot& planned : pass.plan) {
    if (planned.from >= 0) pass.copied_slots |= static_cast<std::uint8_t>(1U << planned.from);
  }
}

bool BeginPeriodPass(PeriodRun& run, PeriodPass* pass, std::string* error) {
  *pass = PeriodPass{};
  pass->run = &run;
  pass->source = run.reader;
  pass->neighbours = run.reader;
  pass->source_hash = SnapshotNameHash(pass->source.info);
  for (const PeriodKind kind : kEveryPeriodKind) {
    const std::size_t k = KindIndex(kind);
    pass->position.tallies[k] = BeginStartOverTally(run.before[k]);
    pass->current_slot[k] = FindSnapshotSlot(pass->source.info, kind, BaselineRole::kCurrent);
    pass->previous_slot[k] = FindSnapshotSlot(pass->source.info, kind, BaselineRole::kPrevious);
  }
  const bool changes = ChangesBaselines(run.in_use, run.actions);
  pass->plan = PlanFirstPass(pass->source.info, run.in_use, run.actions, run.today, run.ranked);
  pass->further = pass->source.info.further != 0;
  for (const PlannedSlot& planned : pass->plan) pass->further |= planned.slot.further != 0;
  pass->converts = pass->source_hash != NameHashKind::kWords;
  if (changes) {
    if (!StartWriting(*pass, error)) return false;
    pass->position.writing = true;
  } else if (pass->converts) {
    // A version 1 file's copies are converted by the records' names, so written as the pass
    // goes, and dropped if nothing is learned.
    if (!StartWriting(*pass, error)) return false;
    pass->position.writing = true;
    pass->drop_unless_learned = true;
  } else {
    pass->lazy = true;
  }
  NotePlainCopies(*pass);
  CheckpointPeriodPass(*pass);
  return true;
}

void CheckpointPeriodPass(PeriodPass& pass) {
  pass.saved = pass.position;
  if (!pass.position.writing) return;
  pass.saved_size = pass.temporary->size;
  CheckpointSnapshot(pass.writer, &pass.saved_writer);
}

void RollBackPeriodPass(PeriodPass& pass) {
  const PeriodPassPosition& saved = pass.saved;
  const bool was_writing = pass.position.writing;
  pass.position = saved;
  if (pass.failed || !was_writing) return;
  if (!saved.writing) {
    // Written only since the checkpoint (from a record learned anew): nothing is, again.
    pass.temporary.reset();
    pass.writer = SnapshotWriter{};
    return;
  }
  // Blocks taken since the checkpoint are dropped (those pending) or cut off the file; the block
  // being filled then is put back as it was.
  std::string reason;
  if (!CutReplacement(*pass.temporary, pass.saved_size, &reason)) {
    Fail(pass, WriteFailureLine(*pass.run, reason));
    return;
  }
  RollBackSnapshot(pass.writer, pass.saved_writer);
}

bool FinishPeriodPass(PeriodPass& pass, PeriodPassResult* result, std::string* error) {
  *result = PeriodPassResult{};
  const PeriodRun& run = *pass.run;
  if (pass.failed) {
    *error = pass.error;
    pass.temporary.reset();
    return false;
  }
  // Callers moved: a record ahead whose name another took, and which the file no longer holds,
  // is moved too. A kind whose callers moved begins anew with this run's records alone: none
  // kept for the records past the user file's end (they are the moved callers').
  for (const PeriodKind kind : kEveryPeriodKind) {
    const std::size_t k = KindIndex(kind);
    MoveWatch& moves = pass.position.moves[k];
    for (const MoveWatch::Pending& pending : moves.pending) {
      if (pending.ahead >= pass.position.next_record) CountMoved(moves, pending.from);
    }
    moves.pending.clear();
    if (moves.moved == 0) continue;
    KeepNoTail(pass.plan, kind);
  }
  if (!ReadRest(pass, error)) {
    pass.temporary.reset();
    return false;
  }
  if (pass.second) {
    if (!FinishWriting(pass, error) || !ReplaceSnapshot(pass, error)) {
      pass.temporary.reset();
      return false;
    }
    result->written = true;
    return true;
  }

  const std::uint64_t records_now = pass.position.next_record - kFirstSnapshotRecord;
  const Weekday week_starts = run.settings.week_starts;
  for (const PeriodKind kind : kEveryPeriodKind) {
    const std::size_t k = KindIndex(kind);
    result->after[k] = run.before[k];
    result->outcomes[k] = BaselineOutcome::kUnchanged;
    if (!run.in_use[k]) continue;
    const BaselineAction action = run.actions[k];
    const bool tallied = action == BaselineAction::kUse || action == BaselineAction::kRoll;
    // Over the entries whose records the file holds.
    StartOverTally& tally = pass.position.tallies[k];
    tally.baseline_records = std::min(tally.baseline_records, records_now);
    const MoveWatch& moves = pass.position.moves[k];
    const bool moved = tallied && moves.moved > 0;
    const BaselineOutcome outcome =
        ResolveBaseline(action, tallied && (moved || StartsOver(tally)));
    result->outcomes[k] = outcome;
    result->after[k] = NextBaselines(outcome, run.before[k], run.today, records_now);
    if (moved) {
      result->after[k].current_records = records_now;  // this run's records alone
      pass.moved[k] = true;
    }
    if (outcome == BaselineOutcome::kStartedOver) {
      result->emptied[ThisList(kind)] = true;
      result->emptied[LastList(kind)] = true;
      if (action == BaselineAction::kUse) {
        pass.restart[k] = true;
        result->second_pass = true;
      } else {
        const int previous = PlanIndex(pass.plan, kind, BaselineRole::kPrevious);
        if (previous >= 0) pass.dropped |= static_cast<std::uint8_t>(1U << previous);
      }
    }

    const bool this_listed = ListUses(run.settings, ThisList(kind));
    const bool last_listed = ListUses(run.settings, LastList(kind));
    if (outcome == BaselineOutcome::kBegunAnew && run.lacking_list[k] != 0) {
      const int list = run.lacking_list[k];
      Warn(result,
           MissingColumnWarning(
               kind, TopListOf(list).letter,
               kStatistics[run.settings.statistics[static_cast<std::size_t>(list - 1)]].name,
               run.before[k].current_taken, run.today));
    } else if (outcome == BaselineOutcome::kBegunAnew) {
      Warn(result,
           WholePeriodMissedWarning(kind, week_starts, run.today, run.before[k].current_taken));
    } else if (outcome == BaselineOutcome::kStartedOver) {
      Warn(result,
           moved ? MovedCallersWarning(kind, moves.moved, run.before[k].current_taken, run.today)
                 : StartOverWarning(kind, tally, run.before[k].current_taken, run.today));
    } else if (pass.position.cannot_follow[k] > 0) {
      Warn(result, CannotFollowWarning(kind, pass.position.cannot_follow[k]));
    }
    if (const std::optional<std::string> missing =
            MissingRecordsWarning(kind, records_now, result->after[k].current_records)) {
      Warn(result, *missing);
    }
    if (this_listed) {
      const std::optional<std::string> warning = CountFromWarning(
          kind, week_starts, run.today, result->after[k], outcome == BaselineOutcome::kTaken);
      if (warning) Warn(result, *warning);
    }
    // A period begun anew or started over has said already that the last lists are empty.
    if (last_listed && outcome != BaselineOutcome::kBegunAnew &&
        outcome != BaselineOutcome::kStartedOver) {
      const std::optional<std::string> warning =
          LastCoverWarning(kind, week_starts, result->after[k]);
      if (warning) Warn(result, *warning);
    }
  }

  // Nothing learned and no baseline changed: ZARVINE.SNP stays as it is (a second pass reads it).
  if (!pass.position.writing) return true;
  bool learned = false;
  for (std::size_t k = 0; k < kPeriodKindCount; ++k) learned = learned || pass.position.learned[k];
  if (pass.drop_unless_learned && !learned && !result->second_pass) {
    pass.temporary.reset();
    return true;
  }
  if (!FinishWriting(pass, error)) {
    pass.temporary.reset();
    return false;
  }
  if (result->second_pass) return true;  // the second pass reads what this one wrote
  if (!ReplaceSnapshot(pass, error)) {
    pass.temporary.reset();
    return false;
  }
  result->written = true;
  return true;
}

bool BeginSecondPeriodPass(PeriodPass& first, PeriodPass* second, std::string* error) {
  PeriodRun& run = *first.run;
  *second = PeriodPass{};
  second->run = &run;
  second->second = true;
  second->source = run.reader;
  if (first.temporary != nullptr) {
    // What the first pass wrote holds every baseline but those that start over.
    std::string reason;
    const ReadOutcome status =
        OpenSnapshotFile(first.temporary->path, &second->source, &reason, run.files);
    if (status != ReadOutcome::kRead) {
      *error = WriteFailureLine(run, "the first pass's file: " + reason);
      first.temporary.reset();
      return false;
    }
    second->source_file = std::move(first.temporary);
  }
  second->plan = PlanSecondPass(second->source.info, first.restart, first.moved, run.today);
  second->further = second->source.info.further != 0;
  for (const PlannedSlot& planned : second->plan) second->further |= planned.slot.further != 0;
  if (!StartWriting(*second, error)) {
    second->source_file.reset();
    return false;
  }
  second->position.writing = true;
  second->source_hash = SnapshotNameHash(second->source.info);
  second->converts = second->source_hash != NameHashKind::kWords;
  NotePlainCopies(*second);
  CheckpointPeriodPass(*second);
  return true;
}

namespace {

// A visitor of the user file's records from record 2 on, in the layout; what it does is set by
// the caller.
RecordVisitor UserFileVisitorFrom(const UserRecordLayout& layout) {
  RecordVisitor visitor;
  visitor.record_size = layout.record_size;
  visitor.first_record = kFirstSnapshotRecord;
  visitor.file_kind = "user file";
  return visitor;
}

// The visitor's checkpoint and rollback: the pass's own, then the caller's (its lists), so the
// two always go back to the same record.
void TakeBackWithThePass(PeriodPass& pass, std::function<void()> checkpoint,
                         std::function<void()> rollback, RecordVisitor& visitor) {
  visitor.checkpoint = [&pass, checkpoint = std::move(checkpoint)] {
    CheckpointPeriodPass(pass);
    if (checkpoint) checkpoint();
  };
  visitor.rollback = [&pass, rollback = std::move(rollback)] {
    RollBackPeriodPass(pass);
    if (rollback) rollback();
  };
}

}  // namespace

RecordVisitor PeriodRankingVisitor(PeriodPass& pass, const UserRecordLayout& layout,
                                   const PeriodRanking& ranking, std::function<void()> checkpoint,
                                   std::function<void()> rollback) {
  RecordVisitor visitor = UserFileVisitorFrom(layout);
  visitor.visit = [&pass, layout, ranking](const std::uint8_t* records, std::size_t count,
                                           std::uint64_t first_index) {
    VisitRecords(pass, records, count, first_index, layout, &ranking);
  };
  TakeBackWithThePass(pass, std::move(checkpoint), std::move(rollback), visitor);
  return visitor;
}

RecordVisitor PeriodSecondPassVisitor(PeriodPass& pass, const UserRecordLayout& layout) {
  RecordVisitor visitor = UserFileVisitorFrom(layout);
  visitor.visit = [&pass, layout](const std::uint8_t* records, std::size_t count,
                                  std::uint64_t first_index) {
    VisitRecords(pass, records, count, first_index, layout, nullptr);
  };
  visitor.checkpoint = [&pass] { CheckpointPeriodPass(pass); };
  visitor.rollback = [&pass] { RollBackPeriodPass(pass); };
  return visitor;
}

}  // namespace zarvine
