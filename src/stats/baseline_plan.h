// The baselines a run's new ZARVINE.SNP holds, planned from those of the old file and what each
// kind of period does this run: which are this run's records, which are copied, and which keep
// the old file's entries past the end of the user file.
#pragma once

#include <array>
#include <vector>

#include "stats/baselines.h"
#include "stats/periods.h"
#include "stats/snapshot_file.h"

namespace zarvine {

/// A baseline the new file holds: this run's records (from < 0) or slot `from` of the source.
struct PlannedSlot {
  SnapshotSlot slot;
  int from = -1;
  /// With from < 0: the source's slot whose entries for records past the user file's end this
  /// baseline keeps, every counter frozen and stale (-1: none).
  int tail_from = -1;
  /// With from >= 0: the kind (index) whose baseline in use this is: its entries as learned.
  int learns = -1;

  friend bool operator==(const PlannedSlot&, const PlannedSlot&) = default;
};

/// The plan of a run's pass over the user file, kind by kind (week, then month). A kind not in
/// use, or whose baseline is used as it is, keeps its baselines copied from `source` (the current
/// one of a kind in use as the run learns its entries). Taken: this run's records are its current
/// baseline. Rolled over: this run's records, with the old current baseline's entries past the
/// user file's end, then the old current baseline as the previous one. Begun anew: this run's
/// records with that tail, and no previous baseline. A baseline of this run's records holds the
/// further columns `ranked` names for its kind (bit f, FurtherWords), and when begun anew those
/// the old current one held too; at a roll-over the previous one keeps only the ones ranked (a
/// kind whose lists rank a column its baselines lack is begun anew by the caller).
std::vector<PlannedSlot> PlanFirstPass(
    const SnapshotInfo& source, const std::array<bool, kPeriodKindCount>& in_use,
    const std::array<BaselineAction, kPeriodKindCount>& actions, const CivilDate& today,
    const std::array<std::uint8_t, kPeriodKindCount>& ranked = {});

/// True when some kind in use does not use its baseline as it is: the run writes a new file.
bool ChangesBaselines(const std::array<bool, kPeriodKindCount>& in_use,
                      const std::array<BaselineAction, kPeriodKindCount>& actions);

/// The plan of a second pass: a kind that `restarts` gets this run's records as its current
/// baseline, with the further columns and the entries past the user file's end of the source's
/// current one (none of those entries when its callers `moved`); every other baseline of
/// `source` is copied.
std::vector<PlannedSlot> PlanSecondPass(const SnapshotInfo& source,
                                        const std::array<bool, kPeriodKindCount>& restarts,
                                        const std::array<bool, kPeriodKindCount>& moved,
                                        const CivilDate& today);

/// The planned slot that holds the kind's baseline in that role, or -1.
int PlanIndex(const std::vector<PlannedSlot>& plan, PeriodKind kind, BaselineRole role);

/// The kind's callers moved: its baselines of this run's records keep no entries past the user
/// file's end (they were the moved callers').
void KeepNoTail(std::vector<PlannedSlot>& plan, PeriodKind kind);

}  // namespace zarvine
