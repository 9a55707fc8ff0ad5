/*
 * Checks the pure planning functions by building small snapshot descriptions in memory and
 * comparing whole plans, so the order of slots counts as much as their contents. Each table row
 * names the action or restart per kind, week first and month second, and the exact slots expected.
 * The helpers build those expected slots: one for a baseline of this run's records, one for a copy
 * from the old file. No step reads or writes a snapshot file.
 */
#include "stats/baseline_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvine {
namespace {

using A = BaselineAction;
using K = PeriodKind;
using R = BaselineRole;

CivilDate D(int year, int month, int day) { return CivilDate{year, month, day}; }

// Differs from every date in the old file, so a renewed slot can't compare equal to a copied one.
constexpr CivilDate kToday{2027, 2, 1};

// An old file with the week's current and previous baselines and the month's current one, in
// that order; `dropped` as its trailer says.
SnapshotInfo OldFile(std::uint8_t dropped = 0) {
  SnapshotInfo info;
  info.version = 3;
  // The positions matter: the expected plans refer to these slots as 0, 1 and 2 in `from` and
  // `tail_from`, so reordering them breaks the tables below.
  info.slots = {{K::kWeek, R::kCurrent, D(2027, 1, 25)},
                {K::kWeek, R::kPrevious, D(2027, 1, 18)},
                {K::kMonth, R::kCurrent, D(2027, 1, 1)}};
  info.dropped = dropped;
  return info;
}

// `tail_from` is a slot index in the old file, or -1 when no old entries are kept.
PlannedSlot New(K kind, int tail_from) {
  return {SnapshotSlot{kind, R::kCurrent, kToday}, -1, tail_from, -1};
}

// `learns` is a kind's index (0 week, 1 month), not a slot index; it stays -1 for previous
// baselines and for kinds not in use.
PlannedSlot Copy(const SnapshotInfo& info, int from, int learns = -1) {
  return {info.slots[static_cast<std::size_t>(from)], from, -1, learns};
}

TEST(BaselinePlanTest, TheFirstPassKeepsOrRenewsEachKindsBaselines) {
  const SnapshotInfo old = OldFile();
  // Rolling over changes the role but keeps the old start date, January 25; slot 0 is still the
  // source, and the week (0) still learns its entries.
  const PlannedSlot week_as_previous{{K::kWeek, R::kPrevious, D(2027, 1, 25)}, 0, -1, 0};
  struct Case {
    const char* label;
    SnapshotInfo source;
    std::array<bool, kPeriodKindCount> in_use;
    std::array<A, kPeriodKindCount> actions;  // week, month (kinds not in use: not looked at)
    std::vector<PlannedSlot> plan;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"no file, the week taken",
       SnapshotInfo{},
       {true, false},
       {A::kTake, A::kTake},
       {New(K::kWeek, -1)},
       true},
      {"no file, both taken",
       SnapshotInfo{},
       {true, true},
       {A::kTake, A::kTake},
       {New(K::kWeek, -1), New(K::kMonth, -1)},
       true},
      {"both used: copied, the current ones learned",
       old,
       {true, true},
       {A::kUse, A::kUse},
       {Copy(old, 0, 0), Copy(old, 1), Copy(old, 2, 1)},
       false},
      {"kinds not in use are copied as they are",
       old,
       {false, false},
       {A::kRoll, A::kTake},
       {Copy(old, 0), Copy(old, 1), Copy(old, 2)},
       false},
      {"the week rolled over: the old current one is the previous, learned",
       old,
       {true, false},
       {A::kRoll, A::kUse},
       {New(K::kWeek, 0), week_as_previous, Copy(old, 2)},
       true},
      {"the week begun anew: the old current one's tail, no previous",
       old,
       {true, true},
       {A::kBeginAnew, A::kUse},
       {New(K::kWeek, 0), Copy(old, 2, 1)},
       true},
      {"the month rolled over beside a used week",
       old,
       {true, true},
       {A::kUse, A::kRoll},
       {Copy(old, 0, 0),
        Copy(old, 1),
        New(K::kMonth, 2),
        {{K::kMonth, R::kPrevious, D(2027, 1, 1)}, 2, -1, 1}},
       true},
      {"a dropped week copies only the month",
       OldFile(0x01),
       {false, true},
       {A::kUse, A::kUse},
       {Copy(old, 2, 1)},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanFirstPass(c.source, c.in_use, c.actions, kToday), c.plan) << c.label;
    EXPECT_EQ(ChangesBaselines(c.in_use, c.actions), c.changes) << c.label;
  }
}

TEST(BaselinePlanTest, TheSecondPassRenewsTheKindsThatStartOver) {
  const SnapshotInfo old = OldFile();
  struct Case {
    const char* label;
    // `moved` is read only for a kind that restarts.
    std::array<bool, kPeriodKindCount> restarts, moved;
    std::vector<PlannedSlot> plan;
  };
  const std::vector<Case> cases = {
      {"the week starts over: the old current one's tail",
       {true, false},
       {false, false},
       {New(K::kWeek, 0), Copy(old, 2)}},
      {"its callers moved: no tail",
       {true, false},
       {true, false},
       {New(K::kWeek, -1), Copy(old, 2)}},
      {"the month starts over",
       {false, true},
       {false, false},
       {Copy(old, 0), Copy(old, 1), New(K::kMonth, 2)}},
  };
  for (const Case& c : cases) {
    // Copies in a second pass never learn, hence the plain Copy(old, 2) for the month.
    EXPECT_EQ(PlanSecondPass(old, c.restarts, c.moved, kToday), c.plan) << c.label;
  }
}

TEST(BaselinePlanTest, APlansSlotsAreFoundAndTheirTailsDropped) {
  // The week's roll-over yields two slots and the month begun anew yields one, so the plan has
  // indices 0 to 2 and no previous month.
  std::vector<PlannedSlot> plan =
      PlanFirstPass(OldFile(), {true, true}, {A::kRoll, A::kBeginAnew}, kToday);
  EXPECT_EQ(PlanIndex(plan, K::kWeek, R::kCurrent), 0);
  EXPECT_EQ(PlanIndex(plan, K::kWeek, R::kPrevious), 1);
  EXPECT_EQ(PlanIndex(plan, K::kMonth, R::kCurrent), 2);
  EXPECT_EQ(PlanIndex(plan, K::kMonth, R::kPrevious), -1);
  KeepNoTail(plan, K::kWeek);
  EXPECT_EQ(plan[0].tail_from, -1);
  EXPECT_EQ(plan[1].from, 0);       // the copy is untouched
  EXPECT_EQ(plan[2].tail_from, 2);  // the month keeps its tail
}

}  // namespace
}  // namespace zarvine
