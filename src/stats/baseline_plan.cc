#include "stats/baseline_plan.h"

namespace zarvine {
namespace {

// The source's slots of the kind, as they are; with `learns`, the current one as this run learns
// its entries (a kind whose baseline is in use).
void PlanCopies(const SnapshotInfo& source, PeriodKind kind, bool learns,
                std::vector<PlannedSlot>& plan) {
  for (const BaselineRole role : {BaselineRole::kCurrent, BaselineRole::kPrevious}) {
    const int from = FindSnapshotSlot(source, kind, role);
    if (from < 0) continue;
    PlannedSlot planned{source.slots[static_cast<std::size_t>(from)], from};
    if (learns && role == BaselineRole::kCurrent) {
      planned.learns = static_cast<int>(KindIndex(kind));
    }
    plan.push_back(planned);
  }
}

}  // namespace

std::vector<PlannedSlot> PlanFirstPass(const SnapshotInfo& source,
                                       const std::array<bool, kPeriodKindCount>& in_use,
                                       const std::array<BaselineAction, kPeriodKindCount>& actions,
                                       const CivilDate& today,
                                       const std::array<std::uint8_t, kPeriodKindCount>& ranked) {
  std::vector<PlannedSlot> plan;
  for (const PeriodKind kind : kEveryPeriodKind) {
    const std::size_t k = KindIndex(kind);
    const BaselineAction action = actions[k];
    if (!in_use[k] || action == BaselineAction::kUse) {
      PlanCopies(source, kind, in_use[k], plan);
      continue;
    }
    // This run's records, and past the user file's end the old current baseline's entries.
    // Its further columns: those its lists rank; begun anew, those its baselines held too (a
    // column stays until a roll-over finds no list of the kind that ranks it).
    const int old_current = FindSnapshotSlot(source, kind, BaselineRole::kCurrent);
    std::uint8_t further = ranked[k];
    if (action == BaselineAction::kBeginAnew && old_current >= 0) {
      further |= source.slots[static_cast<std::size_t>(old_current)].further;
    }
    plan.push_back({SnapshotSlot{kind, BaselineRole::kCurrent, today, further}, -1,
                    action == BaselineAction::kTake ? -1 : old_current});
    if (action == BaselineAction::kRoll) {
      SnapshotSlot previous = source.slots[static_cast<std::size_t>(old_current)];
      previous.role = BaselineRole::kPrevious;
      previous.further = further;
      plan.push_back({previous, old_current, -1, static_cast<int>(k)});
    }
  }
  return plan;
}

bool ChangesBaselines(const std::array<bool, kPeriodKindCount>& in_use,
                      const std::array<BaselineAction, kPeriodKindCount>& actions) {
  for (std::size_t k = 0; k < kPeriodKindCount; ++k) {
    if (in_use[k] && actions[k] != BaselineAction::kUse) return true;
  }
  return false;
}

std::vector<PlannedSlot> PlanSecondPass(const SnapshotInfo& source,
                                        const std::array<bool, kPeriodKindCount>& restarts,
                                        const std::array<bool, kPeriodKindCount>& moved,
                                        const CivilDate& today) {
  std::vector<PlannedSlot> plan;
  for (const PeriodKind kind : kEveryPeriodKind) {
    const std::size_t k = KindIndex(kind);
    if (restarts[k]) {
      // The columns of the baseline it takes the place of (those its lists rank among them).
      const int old_current = FindSnapshotSlot(source, kind, BaselineRole::kCurrent);
      const std::uint8_t further =
          old_current >= 0 ? source.slots[static_cast<std::size_t>(old_current)].further : 0;
      plan.push_back({SnapshotSlot{kind, BaselineRole::kCurrent, today, further}, -1,
                      moved[k] ? -1 : old_current});
    } else {
      PlanCopies(source, kind, false, plan);
    }
  }
  return plan;
}

int PlanIndex(const std::vector<PlannedSlot>& plan, PeriodKind kind, BaselineRole role) {
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].slot.kind == kind && plan[i].slot.role == role) return static_cast<int>(i);
  }
  return -1;
}

void KeepNoTail(std::vector<PlannedSlot>& plan, PeriodKind kind) {
  for (PlannedSlot& planned : plan) {
    if (planned.slot.kind == kind && planned.from < 0) planned.tail_from = -1;
  }
}

}  // namespace zarvine
