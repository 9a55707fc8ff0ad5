#include "stats/period_pass.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_directory.h"
#include "stats/test_user_records.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

CivilDate D(int year, int month, int day) { return CivilDate{year, month, day}; }

struct User {
  std::string name;
  std::int64_t upload_k = 0;
  bool deleted = false;
};

// Each record's value is its UploadK, written into the four counters lists A to D rank (UploadK,
// DownloadK, UploadFiles, DownloadFiles), so that one run ranks it over four periods at once.
constexpr std::array<Counter, 4> kValueCounters = {Counter::kUploadK, Counter::kDownloadK,
                                                   Counter::kUploadFiles, Counter::kDownloadFiles};

std::vector<std::uint8_t> UserFileBytes(const std::vector<User>& users) {
  std::vector<testing::UserRecordFields> records = {{}, {"SYSOP"}};
  for (const User& user : users) {
    testing::UserRecordFields& record = records.emplace_back();
    record.name = user.name;
    for (const Counter counter : kValueCounters) {
      record.counters[CounterIndex(counter)] = user.upload_k;
    }
    record.flags = user.deleted ? 0x0002 : 0;
  }
  return testing::UserFileBytes(records);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

PeriodSettings Periods(std::initializer_list<ListPeriod> lists, Weekday week_starts) {
  PeriodSettings settings;
  std::size_t i = 0;
  for (const ListPeriod period : lists) settings.periods[i++] = period;
  settings.week_starts = week_starts;
  return settings;
}

// The lists the runs rank, lists A to D: over this week, this month, last week and last month.
constexpr std::array<ListPeriod, 4> kRankedPeriods = {
    ListPeriod::kWeek, ListPeriod::kMonth, ListPeriod::kLastWeek, ListPeriod::kLastMonth};

// A list as it ranks the "NAME value" items given in record order: highest first, a tie kept in
// the order the records came (a later record enters only above an equal value), 25 at most.
std::string Ranked(const std::string& items) {
  std::vector<std::pair<std::string, std::int64_t>> ranked;
  for (std::size_t at = 0; at < items.size();) {
    std::size_t end = items.find(", ", at);
    if (end == std::string::npos) end = items.size();
    const std::string item = items.substr(at, end - at);
    const std::size_t space = item.rfind(' ');
    ranked.emplace_back(item, std::stoll(item.substr(space + 1)));
    at = end + 2;
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string list;
  for (std::size_t i = 0; i < ranked.size() && i < kRankPositions; ++i) {
    list += (list.empty() ? "" : ", ") + ranked[i].first;
  }
  return list;
}

// One run as the generation run makes it: the ranking pass over USERS.DAT beside the baselines,
// then the second pass when asked for.
struct RunOutput {
  bool ok = false;
  std::string error;
  PeriodPassResult result;
  // Per ListPeriod: the list of that period as it ranks, "NAME value" of every caller in it
  // (Deleted ones never are); nothing for a list the run empties.
  std::array<std::string, kListPeriodCount> lists;
};

RunOutput RunPeriods(const std::string& directory, const PeriodSettings& settings,
                     const CivilDate& today, const std::vector<User>& users,
                     const RecordReadOptions& options = {}) {
  RunOutput out;
  const std::string user_path = directory + "/USERS.DAT";
  WriteBytes(user_path, UserFileBytes(users));
  PeriodRun run;
  if (!OpenPeriodRun(settings, today, directory, &run, &out.error)) return out;
  PeriodPass pass;
  if (!BeginPeriodPass(run, &pass, &out.error)) return out;
  RankLists lists, before_window;
  std::array<std::uint8_t, kListCount> sub_user_counts{};
  sub_user_counts.fill(kRankPositions);
  ClearRankLists(lists, sub_user_counts);
  PeriodRanking ranking;
  ranking.lists = &lists;
  ranking.periods.fill(ListPeriod::kAll);
  std::copy(kRankedPeriods.begin(), kRankedPeriods.end(), ranking.periods.begin());
  const RecordVisitor visitor = PeriodRankingVisitor(
      pass, kUserRecordLayout, ranking, [&] { before_window = lists; },
      [&] { lists = before_window; });
  std::string reason;
  if (!ReadRecordFile(user_path, visitor, options, &reason)) {
    out.error = "user file: " + reason;
    return out;
  }
  if (!FinishPeriodPass(pass, &out.result, &out.error)) return out;
  if (out.result.second_pass) {
    PeriodPass second;
    if (!BeginSecondPeriodPass(pass, &second, &out.error)) return out;
    if (!ReadRecordFile(user_path, PeriodSecondPassVisitor(second, kUserRecordLayout), options,
                        &reason)) {
      out.error = "user file: " + reason;
      return out;
    }
    PeriodPassResult second_result;
    if (!FinishPeriodPass(second, &second_result, &out.error)) return out;
    out.result.written = second_result.written;
  }
  for (std::size_t s = 0; s < kRankedPeriods.size(); ++s) {
    const auto p = static_cast<std::size_t>(kRankedPeriods[s]);
    if (out.result.emptied[p]) continue;
    for (int position = 1; position <= kRankPositions; ++position) {
      const RankValue value = ValueAt(lists[s], position);
      if (value.numerator == 0) break;
      out.lists[p] += (out.lists[p].empty() ? "" : ", ") + NameAt(lists[s], position).Text() + " " +
                      std::to_string(value.numerator);
    }
  }
  out.ok = true;
  return out;
}

struct Step {
  CivilDate today;
  std::vector<User> users;
  std::string week, month, last_week, last_month;  // the lists, as RunOutput::lists
  std::vector<std::string> warnings;               // after "zarvine: warning: "
  bool written;                                    // ZARVINE.SNP replaced
};

struct Sequence {
  const char* label;
  std::initializer_list<ListPeriod> lists;
  std::vector<Step> steps;
};

std::vector<User> Numbered(const std::string& prefix, int count, std::int64_t upload_k) {
  std::vector<User> users;
  for (int i = 0; i < count; ++i) users.push_back({prefix + std::to_string(i), upload_k});
  return users;
}

std::string NumberedList(const std::string& prefix, int from, int to, std::int64_t value) {
  std::string list;
  for (int i = from; i <= to; ++i) {
    if (!list.empty()) list += ", ";
    list += prefix + std::to_string(i) + " " + std::to_string(value);
  }
  return list;
}

TEST(PeriodRunTest, DatedSequencesOfRuns) {
  using P = ListPeriod;
  const std::string no_last_week_before =
      "last week lists are empty: there is no week baseline "
      "before the one of ";
  // Records 2..5 taken over on one day, then 6..10 too (five more) on the next.
  std::vector<User> packed = Numbered("X", 9, 10);
  packed.push_back({"U9", 101});
  std::vector<User> packed_later = Numbered("X", 9, 12);
  packed_later.push_back({"U9", 103});
  std::vector<User> four_taken = Numbered("X", 4, 10);
  for (int i = 4; i < 10; ++i) four_taken.push_back({"U" + std::to_string(i), 101});

  // Ten callers, U8 Deleted; all of them (U0..U5 at `first`, then U6, U7 or `seventh`, U8's
  // record (Deleted under that name, or `eighth`'s) and U9 at their values), or the first six.
  const auto cut_whole = [](std::int64_t first, std::int64_t u6, std::int64_t u7, std::int64_t u8,
                            std::int64_t u9, const std::string& seventh = "U7",
                            const std::string& eighth = "U8") {
    std::vector<User> users = Numbered("U", 6, first);
    users.push_back({"U6", u6});
    users.push_back({seventh, u7});
    users.push_back({eighth, u8, eighth == "U8"});
    users.push_back({"U9", u9});
    return users;
  };
  const auto cut_six = [](std::int64_t first) { return Numbered("U", 6, first); };
  const auto missing = [](int now, int fewer) {
    return "week lists: USERS.DAT holds " + std::to_string(now) + " user records, " +
           std::to_string(fewer) +
           " fewer than the week's baseline; those count 0 when they are back (remove "
           "ZARVINE.SNP to start the periods over)";
  };
  // Ten callers at `others`, but U3 (renamed `third`, at `upload_3`) and U5 (at `upload_5`).
  const auto renamed_and_lowered = [](std::int64_t upload_3, const std::string& third,
                                      std::int64_t upload_5, std::int64_t others) {
    std::vector<User> users = Numbered("U", 10, others);
    users[3] = {third, upload_3};
    users[5] = {"U5", upload_5};
    return users;
  };
  const Sequence sequences[] = {
      {"a week and the one after: a new record, a rename, a lowered counter, a week missed",
       {P::kWeek, P::kLastWeek},
       {
           {D(2027, 1, 4),  // Monday: the first run takes the baseline
            {{"ANN", 100}, {"BOB", 50}, {"DOT", 80}},
            "",
            "",
            "",
            "",
            {"week lists count from 2027-01-04", no_last_week_before + "2027-01-04"},
            true},
           {D(2027, 1, 6),  // DOT lowered by the sysop counts 0 (kept frozen from now on, so
                            // the file is written); CAT is new: from zero
            {{"ANN", 130}, {"BOB", 50}, {"DOT", 20}, {"CAT", 20}},
            "ANN 30, CAT 20",
            "",
            "",
            "",
            {no_last_week_before + "2027-01-04"},
            true},
           {D(2027, 1, 11),  // Monday: rolled over; last week is now minus the old baseline
            {{"ANN", 150}, {"BOB", 70}, {"DOT", 25}, {"CAT", 25}},
            "",
            "",
            "ANN 50, BOB 20, CAT 25",
            "",
            {},
            true},
           {D(2027, 1, 13),  // BOB renamed ROBERT, no counter lower: the same caller, whose
                             // new name the baseline learns (so the file is written)
            {{"ANN", 160}, {"ROBERT", 75}, {"DOT", 25}, {"CAT", 25}},
            "ANN 10, ROBERT 5",
            "",
            "ANN 50, ROBERT 20, CAT 25",
            "",
            {},
            true},
           {D(2027, 1, 14),  // learned: nothing more to write
            {{"ANN", 161}, {"ROBERT", 76}, {"DOT", 25}, {"CAT", 25}},
            "ANN 11, ROBERT 6",
            "",
            "ANN 50, ROBERT 20, CAT 25",
            "",
            {},
            false},
           {D(2027, 1, 27),  // no run in the week of 2027-01-18
            {{"ANN", 170}, {"ROBERT", 75}, {"DOT", 25}, {"CAT", 25}},
            "",
            "",
            "",
            "",
            {"no run from 2027-01-18 to 2027-01-24, a whole week: week lists begin anew from "
             "2027-01-27, and last week lists are empty",
             "week lists count from 2027-01-27, not 2027-01-25"},
            true},
       }},
      {"a user file packed and restored: the start-over rule at its threshold",
       {P::kWeek, P::kLastWeek},
       {
           {D(2027, 1, 4),
            Numbered("U", 10, 100),
            "",
            "",
            "",
            "",
            {"week lists count from 2027-01-04", no_last_week_before + "2027-01-04"},
            true},
           // Four records taken over by other callers (another name, a counter lower, not
           // Deleted): they cannot be followed, so count 0 for the rest of the week, and the
           // baseline learns their names; four of ten is below five.
           {D(2027, 1, 6),
            four_taken,
            "U4 1, U5 1, U6 1, U7 1, U8 1, U9 1",
            "",
            "",
            "",
            {"week lists: 4 records hold another name and a lower counter; they count 0 until "
             "the next week",
             no_last_week_before + "2027-01-04"},
            true},
           // Five more (those four, learned, are no longer counted): the week begins anew in
           // mid-week; its lists are empty and a second pass writes this run's records as the
           // baseline.
           {D(2027, 1, 7),
            packed,
            "",
            "",
            "",
            "",
            {"5 of the 10 user records of the week baseline of 2027-01-04 now hold another name "
             "or a lower counter, so the user file was packed, renumbered or restored from a "
             "backup: week lists begin anew from 2027-01-07, and last week lists are empty",
             "week lists count from 2027-01-07, not 2027-01-04"},
            true},
           {D(2027, 1, 8),
            packed_later,
            NumberedList("X", 0, 8, 2) + ", U9 2",
            "",
            "",
            "",
            {"week lists count from 2027-01-07, not 2027-01-04",
             no_last_week_before + "2027-01-07"},
            false},
           // Restored from an old backup on the day the week rolls over: the previous baseline
           // is unknown after all, so last week stays empty.
           {D(2027, 1, 11),
            Numbered("Y", 10, 1),
            "",
            "",
            "",
            "",
            {"10 of the 10 user records of the week baseline of 2027-01-07 now hold another name "
             "or a lower counter, so the user file was packed, renumbered or restored from a "
             "backup: week lists begin anew from 2027-01-11, and last week lists are empty"},
            true},
           {D(2027, 1, 12),
            Numbered("Y", 10, 2),
            NumberedList("Y", 0, 9, 1),
            "",
            "",
            "",
            {no_last_week_before + "2027-01-11"},
            false},
       }},
      {"a roll-over on a file cut short, the missing callers back the next day, cut again",
       {P::kWeek, P::kLastWeek},
       {
           {D(2027, 1, 4),
            cut_whole(100, 100, 100, 100, 100),
            "",
            "",
            "",
            "",
            {"week lists count from 2027-01-04", no_last_week_before + "2027-01-04"},
            true},
           // Four records missing at the roll-over: the new baseline keeps their entries, stale.
           {D(2027, 1, 11),
            cut_six(110),
            "",
            "",
            NumberedList("U", 0, 5, 10),
            "",
            {missing(6, 4)},
            true},
           // Back: U6 as he was, U7 renamed V7 (no counter lower), a newcomer in Deleted U8's
           // slot, U9 lowered. Only the newcomer counts, from zero; the baseline learns V7's name
           // and the slot taken.
           {D(2027, 1, 12),
            cut_whole(115, 130, 130, 1, 90, "V7", "NEW8"),
            NumberedList("U", 0, 5, 5) + ", NEW8 1",
            "",
            NumberedList("U", 0, 5, 10),
            "",
            {},
            true},
           {D(2027, 1, 13),
            cut_whole(115, 140, 130, 1, 90, "V7", "NEW8"),
            NumberedList("U", 0, 5, 5) + ", NEW8 1",
            "",
            NumberedList("U", 0, 5, 10),
            "",
            {},
            false},
           // Cut again at the next roll-over: said again, the stale entries kept again.
           {D(2027, 1, 18),
            cut_six(125),
            "",
            "",
            NumberedList("U", 0, 5, 15),
            "",
            {missing(6, 4)},
            true},
           {D(2027, 1, 19),
            cut_whole(126, 150, 150, 5, 95, "V7", "NEW8"),
            NumberedList("U", 0, 5, 1) + ", NEW8 5",
            "",
            NumberedList("U", 0, 5, 15),
            "",
            {},
            false},
       }},
      {"both kinds learn in one pass, the week rolling over while the month is in use",
       {P::kWeek, P::kLastWeek, P::kMonth},
       {
           {D(2027, 2, 1),
            Numbered("U", 10, 100),
            "",
            "",
            "",
            "",
            {"week lists count from 2027-02-01", no_last_week_before + "2027-02-01",
             "month lists count from 2027-02-01"},
            true},
           // U3 renamed ROBERT, U5 lowered: both baselines learn it.
           {D(2027, 2, 3),
            renamed_and_lowered(130, "ROBERT", 40, 100),
            "ROBERT 30",
            "ROBERT 30",
            "",
            "",
            {no_last_week_before + "2027-02-01"},
            true},
           // Renamed again as the week rolls over: the week's learned baseline becomes the
           // previous one (U5 frozen there: 0 in the last week), the month's learns in place.
           {D(2027, 2, 8),
            renamed_and_lowered(140, "BOBBY", 60, 100),
            "",
            "BOBBY 40",
            "BOBBY 40",
            "",
            {},
            true},
           {D(2027, 2, 9),
            renamed_and_lowered(141, "BOBBY", 61, 101),
            NumberedList("U", 0, 2, 1) + ", BOBBY 1, U4 1, U5 1, " + NumberedList("U", 6, 9, 1),
            NumberedList("U", 0, 2, 1) + ", BOBBY 41, U4 1, " + NumberedList("U", 6, 9, 1),
            "BOBBY 40",
            "",
            {},
            false},
       }},
      {"weeks and months rolling over in one run",
       {P::kWeek, P::kMonth, P::kLastWeek, P::kLastMonth},
       {
           {D(2027, 1, 25),
            {{"ANN", 10}, {"DEL", 5, true}},
            "",
            "",
            "",
            "",
            {"week lists count from 2027-01-25", no_last_week_before + "2027-01-25",
             "month lists count from 2027-01-25, not 2027-01-01",
             "last month lists are empty: there is no month baseline before the one of "
             "2027-01-25"},
            true},
           {D(2027, 2, 1),
            {{"ANN", 30}, {"DEL", 50, true}},  // Deleted: in no list
            "",
            "",
            "ANN 20",
            "ANN 20",
            {"last month lists cover 2027-01-25 to 2027-02-01, not 2027-01-01 to 2027-02-01"},
            true},
           {D(2027, 2, 3),
            {{"ANN", 31}, {"DEL", 51, true}},
            "ANN 1",
            "ANN 1",
            "ANN 20",
            "ANN 20",
            {"last month lists cover 2027-01-25 to 2027-02-01, not 2027-01-01 to 2027-02-01"},
            false},
       }},
  };
  for (const Sequence& sequence : sequences) {
    TestDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    int number = 0;
    for (const Step& step : sequence.steps) {
      ++number;
      const std::string label = std::string(sequence.label) + ", run " + std::to_string(number) +
                                " on " + FormatCivilDate(step.today);
      const RunOutput out = RunPeriods(directory.path, Periods(sequence.lists, Weekday::kMonday),
                                       step.today, step.users);
      ASSERT_TRUE(out.ok) << label << ": " << out.error;
      EXPECT_EQ(out.lists[static_cast<std::size_t>(P::kWeek)], Ranked(step.week)) << label;
      EXPECT_EQ(out.lists[static_cast<std::size_t>(P::kMonth)], Ranked(step.month)) << label;
      EXPECT_EQ(out.lists[static_cast<std::size_t>(P::kLastWeek)], Ranked(step.last_week)) << label;
      EXPECT_EQ(out.lists[static_cast<std::size_t>(P::kLastMonth)], Ranked(step.last_month))
          << label;
      std::vector<std::string> warnings;
      for (const std::string& text : step.warnings) warnings.push_back("zarvine: warning: " + text);
      EXPECT_EQ(out.result.warnings, warnings) << label;
      EXPECT_EQ(out.result.written, step.written) << label;
      // Nothing but the files a run keeps: no temporary left behind.
      for (const std::string& name : directory.Entries()) {
        EXPECT_TRUE(name == "USERS.DAT" || name == "ZARVINE.SNP" || name == "ZARVINE.SNP.OLD")
            << label << ": " << name;
      }
    }
  }
}

TEST(PeriodRunTest, StartOverThresholdInAFileOf600Records) {
  // More than 1% of 600 is 7 records: 6 taken over do not start the week over, 7 do.
  for (const int taken : {6, 7}) {
    TestDirectory directory;
    const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
    ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), Numbered("U", 600, 100)).ok);
    std::vector<User> users = Numbered("U", 600, 100);
    for (int i = 0; i < taken; ++i) users[static_cast<std::size_t>(i) * 50] = {"NEW", 1};
    const RunOutput out = RunPeriods(directory.path, settings, D(2027, 1, 5), users);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.result.outcomes[0],
              taken == 7 ? BaselineOutcome::kStartedOver : BaselineOutcome::kUnchanged)
        << taken;
    EXPECT_EQ(out.result.second_pass, taken == 7) << taken;
  }

  // Cut to 500 records, 6 of them taken over: more than 1% of the 500 held. The baseline the
  // second pass writes keeps the 100 missing records' entries, stale, and says so.
  TestDirectory directory;
  const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), Numbered("U", 600, 100)).ok);
  std::vector<User> users = Numbered("U", 500, 100);
  for (std::size_t i = 0; i < 6; ++i) users[i * 50] = {"NEW", 1};
  const RunOutput out = RunPeriods(directory.path, settings, D(2027, 1, 5), users);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.result.outcomes[0], BaselineOutcome::kStartedOver);
  EXPECT_EQ(out.result.warnings[1],
            "zarvine: warning: week lists: USERS.DAT holds 500 user records, 100 fewer than the "
            "week's baseline; those count 0 when they are back (remove ZARVINE.SNP to start the "
            "periods over)");
  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshotFile(directory.PathOf("ZARVINE.SNP"), &reader, &error), ReadOutcome::kRead)
      << error;
  EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kWeek),
            (KindBaselines{true, D(2027, 1, 5), 600, false, CivilDate{}}));
  SnapshotRow row;
  ASSERT_EQ(ReadSnapshotRow(reader, 601, &row, &error), ReadOutcome::kRead) << error;
  PeriodRecord stale = MakePeriodRecord(MakeStr<36>("U599"), false, {100, 100, 100, 100, 0, 0});
  stale.frozen = kAllFrozen;
  stale.stale = true;
  EXPECT_EQ(row.entries[0], stale);
  // Back the next day: those count 0, the others from the new baseline.
  std::vector<User> back = users;
  for (int i = 500; i < 600; ++i) back.push_back({"U" + std::to_string(i), 150});
  back[1].upload_k = 103;
  const RunOutput next = RunPeriods(directory.path, settings, D(2027, 1, 6), back);
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.lists[static_cast<std::size_t>(ListPeriod::kWeek)], "U1 3");
}

// What a run learns of a record is written in the one pass over USERS.DAT, from the record that
// learns it on (the rows before it copied); a run that learns nothing leaves ZARVINE.SNP as it
// is, the same file with the same bytes. 2000 records: four blocks of rows, windows of 16 KiB.
TEST(PeriodRunTest, WhatARunLearnsIsWrittenInTheOnePass) {
  const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  const auto grown = [](std::size_t at, User user) {
    std::vector<User> users = Numbered("U", 2000, 101);
    users[at] = user;
    return users;
  };
  const std::string cannot_follow =
      "zarvine: warning: week lists: 1 records hold another name and a lower counter; they count "
      "0 until the next week";
  struct {
    const char* label;
    std::vector<User> users;
    bool learns;
    std::size_t at;     // the record (index) whose value is looked at
    std::string value;  // in the week list ("" when in none)
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing to learn", grown(0, {"U0", 101}), false, 0, "U0 1", {}},
      {"a rename in the third block", grown(1500, {"ROBERT", 130}), true, 1500, "ROBERT 30", {}},
      {"a counter lowered in the first record", grown(0, {"U0", 40}), true, 0, "", {}},
      {"the last record Deleted", grown(1999, {"U1999", 101, true}), true, 1999, "", {}},
      {"a rename and a lowered counter at once",
       grown(700, {"ROBERT", 40}),
       true,
       700,
       "",
       {cannot_follow}},
  };
  for (const auto& c : cases) {
    TestDirectory directory;
    const std::string snapshot = directory.PathOf("ZARVINE.SNP");
    ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), Numbered("U", 2000, 100)).ok);
    const std::vector<std::uint8_t> before = ReadBytes(snapshot);
    struct stat was {};
    ASSERT_EQ(::stat(snapshot.c_str(), &was), 0);
    RecordReadOptions options;
    options.window_bytes = 16 * 1024;
    int passes = 0;
    std::uint64_t last_offset = 0;
    options.before_read = [&](int, std::uint64_t offset, std::size_t) {
      if (passes == 0 || offset < last_offset) ++passes;
      last_offset = offset;
    };
    const RunOutput out = RunPeriods(directory.path, settings, D(2027, 1, 6), c.users, options);
    ASSERT_TRUE(out.ok) << c.label << ": " << out.error;
    EXPECT_EQ(passes, 1) << c.label;
    EXPECT_FALSE(out.result.second_pass) << c.label;
    EXPECT_EQ(out.result.written, c.learns) << c.label;
    EXPECT_EQ(out.result.warnings, c.warnings) << c.label;
    const std::string& week = out.lists[static_cast<std::size_t>(ListPeriod::kWeek)];
    const std::string name = c.users[c.at].name + " ";
    const std::size_t found = week.find(name);
    EXPECT_EQ(found == std::string::npos ? "" : week.substr(found, week.find(',', found) - found),
              c.value)
        << c.label;
    struct stat now {};
    ASSERT_EQ(::stat(snapshot.c_str(), &now), 0);
    if (!c.learns) {
      EXPECT_EQ(now.st_ino, was.st_ino) << c.label;
      EXPECT_EQ(ReadBytes(snapshot), before) << c.label;
      EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"USERS.DAT", "ZARVINE.SNP"}));
      continue;
    }
    EXPECT_EQ(ReadBytes(snapshot + ".OLD"), before) << c.label;
    // Every entry but the one learned as it was; nothing more to learn the next day.
    SnapshotReader old_reader;
    SnapshotReader new_reader;
    std::string error;
    ASSERT_EQ(OpenSnapshotFile(snapshot + ".OLD", &old_reader, &error), ReadOutcome::kRead);
    ASSERT_EQ(OpenSnapshotFile(snapshot, &new_reader, &error), ReadOutcome::kRead) << error;
    EXPECT_EQ(new_reader.info.record_counts, old_reader.info.record_counts) << c.label;
    for (std::uint64_t record = 2; record < 2002; ++record) {
      SnapshotRow old_row;
      SnapshotRow new_row;
      ASSERT_EQ(ReadSnapshotRow(old_reader, record, &old_row, &error), ReadOutcome::kRead);
      ASSERT_EQ(ReadSnapshotRow(new_reader, record, &new_row, &error), ReadOutcome::kRead);
      EXPECT_EQ(new_row.entries[0] == old_row.entries[0], record != c.at + 2)
          << c.label << ": record " << record;
    }
    const RunOutput next = RunPeriods(directory.path, settings, D(2027, 1, 7), c.users);
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_FALSE(next.result.written) << c.label;
  }
}

// The file cut while a window is read, after the first record learned in it: the window is
// visited again, and what was written since the checkpoint before it (all of it) goes too.
TEST(PeriodRunTest, LearningInAWindowCutShortIsDoneAgain) {
  TestDirectory directory;
  const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), Numbered("U", 100, 5)).ok);
  RecordReadOptions options;
  options.window_bytes = 16 * 1024;  // ten records
  bool cut = false;
  const std::string user_path = directory.PathOf("USERS.DAT");
  options.before_read = [&](int, std::uint64_t offset, std::size_t) {
    if (!cut && offset >= 32 * 1024) {
      cut = true;
      ASSERT_EQ(::truncate(user_path.c_str(), 27 * kUserRecordLayout.record_size), 0);
    }
  };
  std::vector<User> users = Numbered("U", 100, 7);
  users[21] = {"ROBERT", 9};  // record 23, in the window cut after record 26
  const RunOutput out = RunPeriods(directory.path, settings, D(2027, 1, 6), users, options);
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_TRUE(cut);
  EXPECT_TRUE(out.result.written);
  // Records 2..26, each ranked once: the renamed caller learned (9 over 5), the others 7 over 5.
  EXPECT_EQ(out.lists[static_cast<std::size_t>(ListPeriod::kWeek)],
            "ROBERT 4, " + NumberedList("U", 0, 20, 2) + ", " + NumberedList("U", 22, 24, 2));
  EXPECT_EQ(out.result.warnings,
            (std::vector<std::string>{
                "zarvine: warning: week lists: USERS.DAT holds 25 user records, 75 fewer than the "
                "week's baseline; those count 0 when they are back (remove ZARVINE.SNP to start "
                "the periods over)"}));
  EXPECT_EQ(directory.Entries(),
            (std::vector<std::string>{"USERS.DAT", "ZARVINE.SNP", "ZARVINE.SNP.OLD"}));
  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshotFile(directory.PathOf("ZARVINE.SNP"), &reader, &error), ReadOutcome::kRead)
      << error;
  EXPECT_EQ(reader.info.record_counts[0], 100u);  // the rows past the cut copied
  SnapshotRow row;
  ASSERT_EQ(ReadSnapshotRow(reader, 23, &row, &error), ReadOutcome::kRead) << error;
  EXPECT_EQ(row.entries[0], MakePeriodRecord(MakeStr<36>("ROBERT"), false, {5, 5, 5, 5, 0, 0}));
}

// Callers moved by a pack or a restore begin the period anew, whatever the 1% says; a record
// renamed to a neighbour's name that neighbour still holds is no move.
TEST(PeriodRunTest, CallersMovedByAPackOrARestoreBeginAnew) {
  const PeriodSettings settings =
      Periods({ListPeriod::kWeek, ListPeriod::kLastWeek}, Weekday::kMonday);
  std::vector<User> whole = Numbered("U", 600, 100);
  whole[590].deleted = true;
  std::vector<User> packed = whole;
  packed.erase(packed.begin() + 590);
  std::vector<User> six_deleted = whole;
  for (std::size_t i = 300; i < 306; ++i) six_deleted[i].deleted = true;
  std::vector<User> six_packed = six_deleted;
  six_packed.erase(six_packed.begin() + 300, six_packed.begin() + 306);
  std::vector<User> renamed = whole;
  renamed[10] = {"U12", 100};
  const auto moved = [](int count, const std::string& today) {
    return std::vector<std::string>{
        "zarvine: warning: week lists: " + std::to_string(count) +
            " user records hold the name of a caller of the week baseline of 2027-01-04 up to 64 "
            "records from them, so the user file was packed or restored from a backup: week "
            "lists begin anew from " +
            today + ", and last week lists are empty",
        "zarvine: warning: week lists count from " + today + ", not 2027-01-04"};
  };
  struct {
    const char* label;
    std::vector<User> baseline;
    std::vector<User> now;
    CivilDate today;
    std::vector<std::string> warnings;
  } cases[] = {
      // Records 592..601 (U591..U599) one row up: nine of 599 held, under 1%.
      {"a pack that removes one Deleted record near the end", whole, packed, D(2027, 1, 6),
       moved(9, "2027-01-06")},
      {"one of six Deleted callers in a row: moved six rows", six_deleted, six_packed,
       D(2027, 1, 6), moved(294, "2027-01-06")},
      {"a restore of a file from before the pack: moved down, one past the baseline's end", packed,
       whole, D(2027, 1, 6), moved(9, "2027-01-06")},
      {"a pack on the day the week rolls over",
       whole,
       packed,
       D(2027, 1, 11),
       {moved(9, "2027-01-11")[0]}},
      {"renamed to a neighbour's name he still holds: no move",
       whole,
       renamed,
       D(2027, 1, 6),
       {"zarvine: warning: last week lists are empty: there is no week baseline before the one "
        "of 2027-01-04"}},
  };
  for (const auto& c : cases) {
    TestDirectory directory;
    ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), c.baseline).ok);
    const RunOutput out = RunPeriods(directory.path, settings, c.today, c.now);
    ASSERT_TRUE(out.ok) << c.label << ": " << out.error;
    EXPECT_EQ(out.result.warnings, c.warnings) << c.label;
    const bool begins_anew =
        c.warnings.size() != 1 || c.warnings[0].find("hold the name") != std::string::npos;
    EXPECT_EQ(out.result.outcomes[0] == BaselineOutcome::kStartedOver, begins_anew) << c.label;
  }
}

TEST(PeriodRunTest, TheSecondPassKeepsWhatTheFirstWroteForTheOtherKind) {
  // Weeks from Thursday: 2027-01-29 and 2027-02-01 lie in one week, in two months.
  const PeriodSettings month_only = Periods({ListPeriod::kMonth}, Weekday::kThursday);
  const PeriodSettings both =
      Periods({ListPeriod::kWeek, ListPeriod::kMonth, ListPeriod::kLastMonth}, Weekday::kThursday);
  TestDirectory directory;
  ASSERT_TRUE(RunPeriods(directory.path, month_only, D(2027, 1, 4), Numbered("U", 10, 100)).ok);
  ASSERT_TRUE(RunPeriods(directory.path, both, D(2027, 1, 29), Numbered("U", 10, 200)).ok);
  // Every counter below the week's baseline but above the month's: the week starts over in
  // mid-week (a second pass writes its baseline) while the month rolls over on the first pass.
  const RunOutput rolled = RunPeriods(directory.path, both, D(2027, 2, 1), Numbered("U", 10, 150));
  ASSERT_TRUE(rolled.ok) << rolled.error;
  EXPECT_TRUE(rolled.result.written);
  EXPECT_EQ(rolled.result.outcomes[0], BaselineOutcome::kStartedOver);
  EXPECT_EQ(rolled.result.outcomes[1], BaselineOutcome::kRolled);
  EXPECT_EQ(directory.Entries(),
            (std::vector<std::string>{"USERS.DAT", "ZARVINE.SNP", "ZARVINE.SNP.OLD"}));
  EXPECT_EQ(rolled.lists[static_cast<std::size_t>(ListPeriod::kLastMonth)],
            NumberedList("U", 0, 9, 50));
  const RunOutput next = RunPeriods(directory.path, both, D(2027, 2, 2), Numbered("U", 10, 160));
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.lists[static_cast<std::size_t>(ListPeriod::kWeek)], NumberedList("U", 0, 9, 10));
  EXPECT_EQ(next.lists[static_cast<std::size_t>(ListPeriod::kMonth)], NumberedList("U", 0, 9, 10));
  EXPECT_EQ(next.lists[static_cast<std::size_t>(ListPeriod::kLastMonth)],
            NumberedList("U", 0, 9, 50));
  EXPECT_FALSE(next.result.written);
}

TEST(PeriodRunTest, AFileCutWhileReadLeavesTheBaselineOfTheRecordsRanked) {
  TestDirectory directory;
  const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), Numbered("U", 100, 5)).ok);
  // Windows of 16 KiB (ten records); the file is cut to 300 records while the third is read.
  RecordReadOptions options;
  options.window_bytes = 16 * 1024;
  bool cut = false;
  const std::string user_path = directory.PathOf("USERS.DAT");
  options.before_read = [&](int, std::uint64_t offset, std::size_t) {
    if (!cut && offset >= 32 * 1024) {
      cut = true;
      ASSERT_EQ(::truncate(user_path.c_str(), 300 * kUserRecordLayout.record_size), 0);
    }
  };
  const RunOutput out =
      RunPeriods(directory.path, settings, D(2027, 1, 11), Numbered("U", 600, 7), options);
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_TRUE(cut);
  // Rolled over: this week's list is empty, last week's counts the records past the old
  // baseline's 100 from 0 (7), the others over their 5 (2); the first 25 of the 7s rank.
  EXPECT_EQ(out.lists[static_cast<std::size_t>(ListPeriod::kWeek)], "");
  EXPECT_EQ(out.lists[static_cast<std::size_t>(ListPeriod::kLastWeek)],
            NumberedList("U", 100, 124, 7));
  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshotFile(directory.PathOf("ZARVINE.SNP"), &reader, &error), ReadOutcome::kRead)
      << error;
  const KindBaselines week = KindBaselinesOf(reader.info, PeriodKind::kWeek);
  EXPECT_EQ(week.current_taken, D(2027, 1, 11));
  EXPECT_EQ(week.current_records, 298u);
  EXPECT_EQ(week.previous_taken, D(2027, 1, 4));
  EXPECT_EQ(reader.info.row_count, 298u);  // the old baseline held 100
  SnapshotRow row;
  const PeriodRecord expected = MakePeriodRecord(MakeStr<36>("U297"), false, {7, 7, 7, 7, 0, 0});
  ASSERT_EQ(ReadSnapshotRow(reader, 299, &row, &error), ReadOutcome::kRead) << error;
  EXPECT_EQ(row.entries[static_cast<std::size_t>(
                FindSnapshotSlot(reader.info, PeriodKind::kWeek, BaselineRole::kCurrent))],
            expected);
}

TEST(PeriodRunTest, TheOldFileIsKeptAsAHardLinkAndAKindNotInUseStays) {
  TestDirectory directory;
  const std::string snapshot = directory.PathOf("ZARVINE.SNP");
  const std::vector<User> users = {{"ANN", 10}};
  ASSERT_TRUE(RunPeriods(directory.path, Periods({ListPeriod::kMonth}, Weekday::kMonday),
                         D(2027, 1, 4), users)
                  .ok);
  const std::vector<std::uint8_t> first = ReadBytes(snapshot);
  struct stat before {};
  ASSERT_EQ(::stat(snapshot.c_str(), &before), 0);
  ASSERT_TRUE(RunPeriods(directory.path, Periods({ListPeriod::kWeek}, Weekday::kMonday),
                         D(2027, 1, 5), users)
                  .ok);
  struct stat old {};
  ASSERT_EQ(::stat((snapshot + ".OLD").c_str(), &old), 0);
  EXPECT_EQ(old.st_ino, before.st_ino);  // the very file, not a copy
  EXPECT_EQ(ReadBytes(snapshot + ".OLD"), first);
  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshotFile(snapshot, &reader, &error), ReadOutcome::kRead) << error;
  EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kMonth).current_taken, D(2027, 1, 4));
  EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kWeek).current_taken, D(2027, 1, 5));

  // Through a symbolic link: the file it leads to is replaced, its old one kept beside it.
  fs::create_directory(directory.PathOf("real"));
  fs::rename(snapshot, directory.PathOf("real/snap"));
  fs::create_symlink("real/snap", snapshot);
  ASSERT_TRUE(RunPeriods(directory.path, Periods({ListPeriod::kWeek}, Weekday::kMonday),
                         D(2027, 1, 11), users)
                  .ok);
  EXPECT_TRUE(fs::is_symlink(snapshot));
  EXPECT_TRUE(fs::exists(directory.PathOf("real/snap.OLD")));
  ASSERT_EQ(OpenSnapshotFile(snapshot, &reader, &error), ReadOutcome::kRead) << error;
  EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kWeek).previous_taken, D(2027, 1, 5));
}

// A ZARVINE.SNP as a version 1 Zarvine would have written it: `bytes` (a file this one wrote)
// with every held entry's name hash made the FNV-1a hash of the name record r + 2 had, and the
// version and checksums to match.
std::vector<std::uint8_t> AsVersionOne(const std::vector<std::uint8_t>& bytes,
                                       const std::vector<User>& users, std::uint8_t version = 1) {
  const auto long_word = [&bytes](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      bytes[at + 3] << 24);
  };
  std::vector<std::uint8_t> old;
  const auto put_long_word = [&old](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) old[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  const auto put_quad_word = [&old](std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) old[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  // Version 1's header: 48 bytes, no columns.
  old.assign(bytes.begin(), bytes.begin() + 48);
  old[8] = version;
  old[11] = 0;
  put_quad_word(40, SnapshotChecksum(std::span<const std::uint8_t>(old).first(40), 0x534E5048));
  old.insert(old.end(), bytes.begin() + 64, bytes.end());
  const std::size_t slots = old[10];
  const std::size_t rows_per_block = long_word(12);
  const std::size_t trailer = bytes.size() - 32;
  const std::size_t rows = long_word(trailer);
  std::size_t at = 48;
  for (std::size_t first = 0, block = 0; first < rows; first += rows_per_block, ++block) {
    const std::size_t block_rows = std::min(rows_per_block, rows - first);
    for (std::size_t r = 0; r < block_rows; ++r) {
      for (std::size_t s = 0; s < slots; ++s) {
        if (first + r >= long_word(trailer + 4 + 4 * s)) continue;  // past the slot's records
        // FNV-1a of the name, the Deleted flag in UploadK's top bit, a frozen counter kept as
        // 2147483647.
        const std::size_t entry = at + (r * slots + s) * 32;
        const bool deleted = (old[entry + 7] & 0x20) != 0;
        put_quad_word(entry, version == 1 ? Fnv1aStoredName(MakeStr<36>(users[first + r].name))
                                          : HashStoredName(MakeStr<36>(users[first + r].name)));
        for (std::size_t c = 0; c < 6; ++c) {
          const std::uint32_t counter = static_cast<std::uint32_t>(
              old[entry + 8 + 4 * c] | old[entry + 9 + 4 * c] << 8 | old[entry + 10 + 4 * c] << 16 |
              old[entry + 11 + 4 * c] << 24);
          put_long_word(entry + 8 + 4 * c, (counter & 0x80000000U) != 0 ? 0x7FFFFFFFU : counter);
        }
        if (deleted) old[entry + 11] |= 0x80;
      }
    }
    const std::size_t size = block_rows * slots * 32;
    put_quad_word(at + size,
                  SnapshotChecksum(std::span<const std::uint8_t>(old).subspan(at, size), block));
    at += size + 8;
  }
  return old;
}

// A version 1 file is read hashing names its way, and the first file written from it is version
// 3 with every copied entry converted: the lists are those of the rules, before, on and after
// the conversion, through a rename, a record taken over and a counter lowered.
TEST(PeriodRunTest, AVersionOneFileIsReadAndConvertedWhenWritten) {
  const std::size_t week = static_cast<std::size_t>(ListPeriod::kWeek);
  const std::size_t last_week = static_cast<std::size_t>(ListPeriod::kLastWeek);
  const std::size_t month = static_cast<std::size_t>(ListPeriod::kMonth);
  const PeriodSettings settings =
      Periods({ListPeriod::kWeek, ListPeriod::kLastWeek, ListPeriod::kMonth}, Weekday::kMonday);
  TestDirectory directory;
  const std::string snapshot = directory.PathOf("ZARVINE.SNP");
  const std::vector<User> taken = {{"ANN", 100}, {"BOB", 50}, {"DOT", 80}, {"CAT", 30}};
  ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), taken).ok);
  WriteBytes(snapshot, AsVersionOne(ReadBytes(snapshot), taken));

  // Read as it is, nothing learned: left as it was.
  const RunOutput read = RunPeriods(directory.path, settings, D(2027, 1, 6),
                                    {{"ANN", 130}, {"BOB", 60}, {"DOT", 80}, {"CAT", 30}});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.lists[week], "ANN 30, BOB 10");
  EXPECT_EQ(read.lists[month], "ANN 30, BOB 10");
  EXPECT_FALSE(read.result.written);
  EXPECT_EQ(ReadBytes(snapshot)[8], 1);

  // The week rolls over, the month's baseline is copied: BOB renamed ROBERT is the same caller,
  // learned in both; ZED holds DOT's record now (not Deleted) with a lower counter, which cannot
  // be followed: 0 in both.
  const RunOutput rolled = RunPeriods(directory.path, settings, D(2027, 1, 11),
                                      {{"ANN", 150}, {"ROBERT", 70}, {"ZED", 5}, {"CAT", 30}});
  ASSERT_TRUE(rolled.ok) << rolled.error;
  EXPECT_EQ(rolled.lists[week], "");
  EXPECT_EQ(rolled.lists[last_week], "ANN 50, ROBERT 20");
  EXPECT_EQ(rolled.lists[month], "ANN 50, ROBERT 20");
  EXPECT_TRUE(rolled.result.written);
  EXPECT_EQ(ReadBytes(snapshot)[8], 3);

  // From the converted file: the previous week's ROBERT is BOB renamed, its ZED stale, as is the
  // month's.
  const RunOutput next = RunPeriods(directory.path, settings, D(2027, 1, 12),
                                    {{"ANN", 160}, {"ROBERT", 75}, {"ZED", 8}, {"CAT", 31}});
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.lists[week], "ANN 10, ROBERT 5, ZED 3, CAT 1");
  EXPECT_EQ(next.lists[last_week], "ANN 50, ROBERT 20");
  EXPECT_EQ(next.lists[month], "ANN 60, ROBERT 25, CAT 1");
  EXPECT_FALSE(next.result.written);

  // A counter lowered under a version 1 baseline in use: learned in the one pass, which
  // converts the rest.
  TestDirectory other;
  const std::vector<User> two = {{"ANN", 100}, {"BOB", 50}};
  const PeriodSettings week_only = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  ASSERT_TRUE(RunPeriods(other.path, week_only, D(2027, 1, 4), two).ok);
  WriteBytes(other.PathOf("ZARVINE.SNP"),
             AsVersionOne(ReadBytes(other.PathOf("ZARVINE.SNP")), two));
  const RunOutput lowered =
      RunPeriods(other.path, week_only, D(2027, 1, 5), {{"ANN", 120}, {"BOB", 40}});
  ASSERT_TRUE(lowered.ok) << lowered.error;
  EXPECT_EQ(lowered.lists[week], "ANN 20");
  EXPECT_TRUE(lowered.result.written);
  EXPECT_EQ(ReadBytes(other.PathOf("ZARVINE.SNP"))[8], 3);
  const RunOutput after =
      RunPeriods(other.path, week_only, D(2027, 1, 6), {{"ANN", 125}, {"BOB", 45}});
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.lists[week], "ANN 25");
  EXPECT_FALSE(after.result.written);

  // A counter frozen in the current baseline as versions 1 and 2 kept it, 2147483647 (its value
  // lost): still frozen, and 0 in the last week's list, not 2147483647 minus its old value.
  const PeriodSettings with_last =
      Periods({ListPeriod::kWeek, ListPeriod::kLastWeek}, Weekday::kMonday);
  for (const std::uint8_t version : {1, 2}) {
    TestDirectory older;
    ASSERT_TRUE(RunPeriods(older.path, with_last, D(2027, 1, 4), two).ok);
    ASSERT_TRUE(RunPeriods(older.path, with_last, D(2027, 1, 11), {{"ANN", 130}, {"BOB", 80}}).ok);
    const RunOutput lowered_now =
        RunPeriods(older.path, with_last, D(2027, 1, 12), {{"ANN", 131}, {"BOB", 70}});
    ASSERT_TRUE(lowered_now.ok) << lowered_now.error;
    EXPECT_EQ(lowered_now.lists[last_week], "ANN 30, BOB 30") << int{version};
    WriteBytes(older.PathOf("ZARVINE.SNP"),
               AsVersionOne(ReadBytes(older.PathOf("ZARVINE.SNP")), two, version));
    const RunOutput read_old =
        RunPeriods(older.path, with_last, D(2027, 1, 13), {{"ANN", 132}, {"BOB", 90}});
    ASSERT_TRUE(read_old.ok) << read_old.error;
    EXPECT_EQ(read_old.lists[week], "ANN 2") << int{version};
    EXPECT_EQ(read_old.lists[last_week], "ANN 30") << int{version};
    EXPECT_FALSE(read_old.result.written) << int{version};
  }
}

// What goes wrong with permissions that bind: one line per mismatch, none when all is right.
std::string PermissionFaults() {
  std::string faults;
  const auto expect = [&faults](const std::string& got, const std::string& want) {
    if (got != want) faults += "got:  " + got + "\nwant: " + want + "\n";
  };
  const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  const std::vector<User> users = {{"ANN", 10}, {"BOB", 20}, {"CAT", 30}};
  TestDirectory directory;
  const std::string snapshot = directory.PathOf("ZARVINE.SNP");
  if (!RunPeriods(directory.path, settings, D(2027, 1, 4), users).ok) return "first run failed";
  const std::vector<std::uint8_t> good = ReadBytes(snapshot);
  ::chmod(snapshot.c_str(), 0);
  const RunOutput out = RunPeriods(directory.path, settings, D(2027, 1, 6), users);
  expect(out.error, "zarvine: ZARVINE.SNP (" + snapshot +
                        "): cannot read: Permission denied; make it a readable file, put "
                        "ZARVINE.SNP.OLD back in its place, or remove ZARVINE.SNP to start the "
                        "periods over");
  ::chmod(snapshot.c_str(), 0644);

  // A folder that cannot be written: a run that would keep a new baseline stops.
  ::chmod(directory.path.c_str(), 0555);
  PeriodRun run;
  std::string error;
  if (!OpenPeriodRun(settings, D(2027, 1, 11), directory.path, &run, &error)) return error;
  PeriodPass pass;
  expect(BeginPeriodPass(run, &pass, &error) ? "began" : error,
         "zarvine: ZARVINE.SNP (" + snapshot +
             "): cannot write the new baselines: Permission denied; ZARVINE.SNP is left as it "
             "was: let Zarvine create and rename files in its folder");
  // A run that only reads its baselines goes on.
  if (!OpenPeriodRun(settings, D(2027, 1, 6), directory.path, &run, &error)) return error;
  expect(BeginPeriodPass(run, &pass, &error) ? "began" : error, "began");
  ::chmod(directory.path.c_str(), 0755);
  if (ReadBytes(snapshot) != good) faults += "ZARVINE.SNP changed\n";
  return faults;
}

TEST(PeriodRunTest, PermissionsThatForbidStopTheRun) {
  if (::geteuid() != 0) {
    EXPECT_EQ(PermissionFaults(), "");
    return;
  }
  // Root reads and writes whatever the mode says: the checks run as nobody, in a child.
  EXPECT_EXIT(
      {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
          std::fputs("cannot become nobody\n", stderr);
          std::_Exit(1);
        }
        const std::string faults = PermissionFaults();
        std::fputs(faults.c_str(), stderr);
        std::_Exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PeriodRunTest, StopsLeaveZarvineSnpAsItWas) {
  const PeriodSettings settings = Periods({ListPeriod::kWeek}, Weekday::kMonday);
  const std::vector<User> users = {{"ANN", 10}, {"BOB", 20}, {"CAT", 30}};
  const std::string remedy =
      "put ZARVINE.SNP.OLD back in its place, or remove ZARVINE.SNP to start the periods over";
  // A good file of one week baseline: header, one block of three rows, trailer.
  std::vector<std::uint8_t> good;
  {
    TestDirectory directory;
    ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 4), users).ok);
    good = ReadBytes(directory.PathOf("ZARVINE.SNP"));
    ASSERT_EQ(good.size(), 64u + 3 * 32 + 8 + 32);
  }
  struct Case {
    const char* label;
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> damage;
    std::string problem;  // after "damaged: "
  };
  const Case cases[] = {
      {"short",
       [](auto bytes) { return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20); },
       "too short: 20 bytes, a snapshot file has at least 96"},
      {"magic",
       [](auto bytes) {
         bytes[0] = 'X';
         return bytes;
       },
       "bad magic: not a Zarvine snapshot file"},
      {"version",
       [](auto bytes) {
         bytes[8] = 4;
         return bytes;
       },
       "version 4 is newer than this Zarvine reads (3)"},
      {"a byte of a row",
       [](auto bytes) {
         bytes[64 + 40] ^= 0x10;
         return bytes;
       },
       "checksum failed at block 0 (records 2 to 4)"},
      {"a byte of the trailer",
       [](auto bytes) {
         bytes[bytes.size() - 30] ^= 1;
         return bytes;
       },
       "trailer checksum failed"},
      // A seventh column whose byte names counter 11, held by baseline 0: no counter has that
      // number (the header's checksum made right for it).
      {"a column of no counter",
       [](auto bytes) {
         bytes[11] = 7;
         bytes[46] = 0x1B;
         const std::uint64_t sum =
             SnapshotChecksum(std::span<const std::uint8_t>(bytes.data(), 56), 0x534E5048);
         for (int i = 0; i < 8; ++i) bytes[56 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
         return bytes;
       },
       "impossible header: column 6 is 27"},
  };
  for (const Case& test : cases) {
    TestDirectory directory;
    const std::string snapshot = directory.PathOf("ZARVINE.SNP");
    const std::vector<std::uint8_t> damaged = test.damage(good);
    // On the day of a roll-over too, when the new file would be written.
    for (const CivilDate today : {D(2027, 1, 6), D(2027, 1, 11)}) {
      WriteBytes(snapshot, damaged);
      const RunOutput out = RunPeriods(directory.path, settings, today, users);
      EXPECT_FALSE(out.ok) << test.label;
      EXPECT_EQ(out.error,
                "zarvine: ZARVINE.SNP (" + snapshot + "): damaged: " + test.problem + "; " + remedy)
          << test.label;
      EXPECT_EQ(ReadBytes(snapshot), damaged) << test.label;
      EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"USERS.DAT", "ZARVINE.SNP"}))
          << test.label;
    }
  }

  {
    TestDirectory directory;
    const std::string snapshot = directory.PathOf("ZARVINE.SNP");
    fs::create_directory(snapshot);
    const RunOutput out = RunPeriods(directory.path, settings, D(2027, 1, 6), users);
    EXPECT_EQ(out.error, "zarvine: ZARVINE.SNP (" + snapshot +
                             "): cannot read: not a regular file; make it a readable file, " +
                             remedy);
    EXPECT_TRUE(fs::is_directory(snapshot));
  }
  // The clock gone back, and put right with ZARVINE.SNP.OLD.
  TestDirectory directory;
  const std::string snapshot = directory.PathOf("ZARVINE.SNP");
  WriteBytes(snapshot, good);
  ASSERT_TRUE(RunPeriods(directory.path, settings, D(2027, 1, 11), users).ok);
  const std::vector<std::uint8_t> rolled = ReadBytes(snapshot);
  const RunOutput back = RunPeriods(directory.path, settings, D(2027, 1, 10), users);
  EXPECT_EQ(back.error, "zarvine: ZARVINE.SNP (" + snapshot +
                            "): the clock went back: today is 2027-01-10, before the week "
                            "baseline taken 2027-01-11; set the clock (or ZARVINE_TODAY) right; "
                            "if it was wrong when that baseline was taken, " +
                            remedy);
  EXPECT_EQ(ReadBytes(snapshot), rolled);
  fs::rename(snapshot + ".OLD", snapshot);
  const RunOutput put_back =
      RunPeriods(directory.path, settings, D(2027, 1, 10), {{"ANN", 15}, {"BOB", 20}, {"CAT", 30}});
  ASSERT_TRUE(put_back.ok) << put_back.error;
  EXPECT_EQ(put_back.lists[static_cast<std::size_t>(ListPeriod::kWeek)], "ANN 5");
}

TEST(PeriodRunTest, Today) {
  CivilDate today;
  std::string error;
  ASSERT_TRUE(ChoosePeriodToday("2028-02-29", 0, &today, &error)) << error;
  EXPECT_EQ(today, D(2028, 2, 29));
  const struct {
    const char* value;
    std::string line;
  } cases[] = {
      {"2027-02-29",
       "zarvine: ZARVINE_TODAY=\"2027-02-29\": 2027-02-29 is no day: February 2027 has 28 days; "
       "set it to a real day as YYYY-MM-DD, or unset it for the local date"},
      {"2027-1-05",
       "zarvine: ZARVINE_TODAY=\"2027-1-05\": not a date of the form YYYY-MM-DD; set it to a "
       "real day as YYYY-MM-DD, or unset it for the local date"},
      {" ",
       "zarvine: ZARVINE_TODAY=\" \": not a date of the form YYYY-MM-DD; set it to a real day as "
       "YYYY-MM-DD, or unset it for the local date"},
      {"2027-01-05\x1B[2J",
       "zarvine: ZARVINE_TODAY=\"2027-01-05\\x1B[2J\": not a date of the form YYYY-MM-DD; set it "
       "to a real day as YYYY-MM-DD, or unset it for the local date"},
  };
  for (const auto& test : cases) {
    EXPECT_FALSE(ChoosePeriodToday(test.value, 0, &today, &error)) << test.value;
    EXPECT_EQ(error, test.line) << test.value;
  }
  // Set but empty is as if unset: the clock's date (0 is 1970-01-01 in UTC, the day before or
  // the same day in every zone).
  today = CivilDate{};
  ASSERT_TRUE(ChoosePeriodToday("", 0, &today, &error)) << error;
  EXPECT_TRUE(today == D(1970, 1, 1) || today == D(1969, 12, 31)) << FormatCivilDate(today);
  EXPECT_FALSE(PeriodsInUse(PeriodSettings{}));
  EXPECT_TRUE(PeriodsInUse(Periods({ListPeriod::kAll, ListPeriod::kLastMonth}, Weekday::kMonday)));
}

}  // namespace
}  // namespace zarvine
