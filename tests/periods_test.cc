// Whole-program tests of the lists on a period: the real zarvine binary run on a dated sequence
// of days (ZARVINE_TODAY) over one BBS whose callers' counters grow between runs, and the stops
// of ZARVINE_TODAY and ZARVINE.SNP. Expected lists are worked out by hand from the counters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "as_nobody.h"
#include "base/test_directory.h"
#include "dated_runs.h"
#include "settings/test_config_bytes.h"
#include "stats/test_user_records.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;
using zarvine::testing::PutStr;

// One caller of USERS.DAT, records from 2 on; the other counters are 0.
struct Caller {
  std::string name;
  std::int64_t upload_k = 0;
  std::int64_t download_k = 0;
  std::int64_t calls = 0;
  std::uint16_t flags = 0;
};

Bytes UserFile(const std::vector<Caller>& callers) {
  Bytes bytes = zarvine::testing::UserRecordBytes("NEW USER", 0, {9000, 9000, 0, 0, 0, 90});
  bytes += zarvine::testing::UserRecordBytes("SYSOP", 0, {9000, 9000, 0, 0, 0, 90});
  for (const Caller& c : callers) {
    bytes += zarvine::testing::UserRecordBytes(c.name, c.flags,
                                               {c.upload_k, c.download_k, 0, 0, 0, c.calls});
  }
  return bytes;
}

// Bulletin 1 (TOP1.ASC, header layout): A (4 lines), B and F (3 lines each). Bulletin 2
// (TOP2.ASC): F alone.
Bytes Config() {
  std::array<std::uint8_t, 425> bytes = zarvine::testing::FirstRunConfigBytes();
  PutStr(bytes, 0, "bbs/RENEGADE.DAT");
  bytes[46] = 1;
  PutStr(bytes, 51, "TOP1");
  bytes[96] = 0x02 | 0x04 | 0x40;  // A, B, F
  bytes[47] = 1;
  PutStr(bytes, 51 + 9, "TOP2");
  bytes[97] = 0x40;  // F
  for (std::size_t s = 0; s < 7; ++s) bytes[418 + s] = 3;
  bytes[418] = 4;
  return Bytes(bytes.begin(), bytes.end());
}

// RENEGADE.DAT: UserFileDir at 0, BulletinDir at 41.
Bytes SystemFile() {
  Bytes bytes(8461, '\0');
  PutStr(bytes, 0, "data/");
  PutStr(bytes, 41, "bull/");
  return bytes;
}

using RunResult = zarvine::test_support::DatedRun;

class PeriodsTest : public ::testing::Test {
 public:  // the case tables' lambdas use the helpers
  void SetUp() override {
    ASSERT_FALSE(temporary_.path.empty());
    directory_ = temporary_.path;
    Write("ZARVINE.CFG", Config());
    Write("bbs/RENEGADE.DAT", SystemFile());
    fs::create_directories(directory_ / "bull");
    Write("ZARVINE.INI", "period A = week\nperiod B = last week\n");
  }

  void Write(const std::string& name, const Bytes& bytes) const {
    zarvine::test_support::WriteInFolder(directory_, name, bytes);
  }
  Bytes Read(const std::string& name) const {
    return zarvine::test_support::ReadInFolder(directory_, name);
  }
  bool Exists(const std::string& name) const { return fs::exists(directory_ / name); }

  // Runs zarvine in the directory with ZARVINE_TODAY set to `today` (unset when empty; set to
  // nothing for kTodaySetEmpty).
  RunResult Run(const std::string& today, bool as_nobody = false) const {
    return zarvine::test_support::RunDated(ZARVINE_BINARY, directory_.string(), today, as_nobody);
  }

  // The ranked lines of a bulletin, top to bottom: "NAME VALUE".
  std::vector<std::string> Ranked(const std::string& name) const {
    return zarvine::test_support::RankedLines(Read(name));
  }

  zarvine::TestDirectory temporary_;
  fs::path directory_;
};

const std::string kNobodyK = "<Nobody> 0K";
const std::string kNobody = "<Nobody> 0";

// Runs on Wednesday 6 January 2027 (the first), Saturday the 9th and Monday the 11th (a new week,
// weeks starting on Monday). List A ranks the week's upload K, B last week's download K, F
// all-time calls.
TEST_F(PeriodsTest, WeekAndLastWeekAcrossADatedSequenceOfRuns) {
  struct Day {
    std::string today;
    std::vector<Caller> callers;
    std::vector<std::string> bulletin1;  // A, then B, then F
    std::vector<std::string> warnings;
  };
  const std::vector<Day> days = {
      // The first run takes the baseline: nothing happened since, and there is no week before.
      {"2027-01-06",
       {{"ALICE", 100, 10, 5}, {"BOB", 50, 20, 8}, {"CAROL", 70, 0, 2}},
       {kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyK, "BOB 8", "ALICE 5",
        "CAROL 2"},
       {"zarvine: warning: week lists count from 2027-01-06, not 2027-01-04",
        "zarvine: warning: last week lists are empty: there is no week baseline before the one of "
        "2027-01-06"}},
      // Three days on: ALICE +300K, CAROL renamed CAROLINE (no counter lower: the same caller)
      // +100K, DAVE new (counts from zero: all his 30K), BOB +10K.
      {"2027-01-09",
       {{"ALICE", 400, 10, 7}, {"BOB", 60, 120, 9}, {"CAROLINE", 170, 0, 3}, {"DAVE", 30, 0, 1}},
       {"ALICE 300K", "CAROLINE 100K", "DAVE 30K", "BOB 10K", kNobodyK, kNobodyK, kNobodyK, "BOB 9",
        "ALICE 7", "CAROLINE 3"},
       {"zarvine: warning: week lists count from 2027-01-06, not 2027-01-04",
        "zarvine: warning: last week lists are empty: there is no week baseline before the one of "
        "2027-01-06"}},
      // Monday: the week begins with this run's baseline, so `week` is empty; `last week` is from
      // the 6th to now. DAVE is new since the 6th's baseline: all his 40K count; CAROLINE's 5K
      // is fourth of three.
      {"2027-01-11",
       {{"ALICE", 450, 35, 8}, {"BOB", 60, 150, 9}, {"CAROLINE", 170, 5, 3}, {"DAVE", 30, 40, 2}},
       {kNobodyK, kNobodyK, kNobodyK, kNobodyK, "BOB 130K", "DAVE 40K", "ALICE 25K", "BOB 9",
        "ALICE 8", "CAROLINE 3"},
       {"zarvine: warning: last week lists cover 2027-01-06 to 2027-01-11, not 2027-01-04 to "
        "2027-01-11"}},
      // Tuesday: the week counts from Monday's baseline.
      {"2027-01-12",
       {{"ALICE", 455, 35, 9}, {"BOB", 90, 150, 9}, {"CAROLINE", 170, 5, 3}, {"DAVE", 30, 40, 2}},
       {"BOB 30K", "ALICE 5K", kNobodyK, kNobodyK, "BOB 130K", "DAVE 40K", "ALICE 25K", "ALICE 9",
        "BOB 9", "CAROLINE 3"},
       {"zarvine: warning: last week lists cover 2027-01-06 to 2027-01-11, not 2027-01-04 to "
        "2027-01-11"}},
  };
  Bytes snapshot_before;
  for (const Day& day : days) {
    SCOPED_TRACE(day.today);
    Write("data/USERS.DAT", UserFile(day.callers));
    const RunResult result = Run(day.today);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, day.warnings);
    EXPECT_EQ(Ranked("bull/TOP1.ASC"), day.bulletin1);
    // The all-time list alone, in a bulletin of its own.
    EXPECT_EQ(Ranked("bull/TOP2.ASC"),
              std::vector<std::string>(day.bulletin1.end() - 3, day.bulletin1.end()));
    const Bytes snapshot = Read("ZARVINE.SNP");
    EXPECT_FALSE(snapshot.empty());
    if (day.today == "2027-01-12") {
      // The baseline is used as it is: the file is not written.
      EXPECT_EQ(snapshot, snapshot_before);
    }
    if (day.today == "2027-01-09" || day.today == "2027-01-11") {
      // CAROL's new name learned on the 9th, rolled over on the 11th: the file replaced is kept
      // beside it.
      EXPECT_NE(snapshot, snapshot_before);
      EXPECT_EQ(Read("ZARVINE.SNP.OLD"), snapshot_before);
    }
    snapshot_before = snapshot;
  }
}

// The upload ratio over a week divides the week's uploaded kilobytes by its downloaded ones (by 1
// when the week has none), beside calls ranked by list B over the week and the all-time upload
// ratio on list F: a period run ranks any statistic of the six counters on any letter.
TEST_F(PeriodsTest, TheUploadRatioAndAnotherLettersStatisticOverAWeek) {
  Write("ZARVINE.INI",
        "list A = upload ratio\nperiod A = week\nlist B = calls\nperiod B = week\n"
        "list F = upload ratio\n");
  // The lists keep their letters' first-run titles: a warning for each.
  const std::vector<std::string> warnings = {
      "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04",
      "zarvine: warning: list A ranks upload ratio (ZARVINE.INI line 1) but keeps the title of "
      "uploaded kilobytes, \"Top Uploaders in K\"; give it its own title with 'ZARVINE /C'",
      "zarvine: warning: list B ranks calls (ZARVINE.INI line 3) but keeps the title of "
      "downloaded kilobytes, \"Top Downloaders in K\"; give it its own title with 'ZARVINE /C'",
      "zarvine: warning: list F ranks upload ratio (ZARVINE.INI line 5) but keeps the title of "
      "calls, \"Top Callers\"; give it its own title with 'ZARVINE /C'"};
  const std::string nobody_ratio = "<Nobody> 0.00";
  struct Day {
    std::string today;
    std::vector<Caller> callers;
    std::vector<std::string> bulletin1;  // A, then B, then F
  };
  const Day days[] = {
      // The baseline: nothing this week yet. All time CAROL's 70K without downloads is 70 / 1.
      {"2027-01-06",
       {{"ALICE", 100, 10, 5}, {"BOB", 50, 20, 8}, {"CAROL", 70, 0, 2}},
       {nobody_ratio, nobody_ratio, nobody_ratio, nobody_ratio, kNobody, kNobody, kNobody,
        "CAROL 70.00", "ALICE 10.00", "BOB 2.50"}},
      // This week: ALICE 300K up and nothing down (300 / 1), CAROL 100 / 1, DAVE new (all his
      // 30K, 30 / 1), BOB 10K up and 100K down (0.10); calls ALICE 2, BOB 1, CAROL 1 and DAVE 1
      // (a tie, later, off the three lines).
      {"2027-01-09",
       {{"ALICE", 400, 10, 7}, {"BOB", 60, 120, 9}, {"CAROL", 170, 0, 3}, {"DAVE", 30, 0, 1}},
       {"ALICE 300.00", "CAROL 100.00", "DAVE 30.00", "BOB 0.10", "ALICE 2", "BOB 1", "CAROL 1",
        "CAROL 170.00", "ALICE 40.00", "DAVE 30.00"}},
  };
  for (const Day& day : days) {
    SCOPED_TRACE(day.today);
    Write("data/USERS.DAT", UserFile(day.callers));
    const RunResult result = Run(day.today);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, warnings);
    EXPECT_EQ(Ranked("bull/TOP1.ASC"), day.bulletin1);
    EXPECT_EQ(Ranked("bull/TOP2.ASC"),
              std::vector<std::string>(day.bulletin1.end() - 3, day.bulletin1.end()));
  }
}

// A `list` line changed in the middle of a week to another statistic of the six counters: every
// baseline keeps all six, so the week goes on from the same baseline and the list ranks the new
// statistic's gains at once, with no new start and no warning of one.
TEST_F(PeriodsTest, AListChangedMidWeekToAnotherOfTheSixCountsFromTheSameBaseline) {
  Write("ZARVINE.INI", "period A = week\n");
  Write("data/USERS.DAT", UserFile({{"ALICE", 100, 10, 5}, {"BOB", 50, 20, 8}}));
  const RunResult first = Run("2027-01-06");
  EXPECT_EQ(first.exit_code, 0);
  // Three days on, list A ranks the week's calls: BOB 8 to 12, ALICE 5 to 6.
  Write("ZARVINE.INI", "period A = week\nlist A = calls\n");
  Write("data/USERS.DAT", UserFile({{"ALICE", 400, 10, 6}, {"BOB", 60, 20, 12}}));
  const RunResult result = Run("2027-01-09");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            (std::vector<std::string>{
                "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04",
                "zarvine: warning: list A ranks calls (ZARVINE.INI line 2) but keeps the title of "
                "uploaded kilobytes, \"Top Uploaders in K\"; give it its own title with "
                "'ZARVINE /C'"}));
  const std::vector<std::string> lines = Ranked("bull/TOP1.ASC");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"BOB 4", "ALICE 1", kNobody, kNobody}));
}

// Minutes online all time (list F) beside a list of the week's uploads (A): the run's one pass
// ranks the record's own minutes for F and the week's gains for A.
TEST_F(PeriodsTest, MinutesOnlineAllTimeBesideAWeekList) {
  Write("ZARVINE.INI", "list F = minutes online\nperiod A = week\n");
  struct Online {
    std::string name;
    std::int64_t upload_k, download_k, minutes;
  };
  const auto users = [](const std::vector<Online>& callers) {
    Bytes bytes = zarvine::testing::UserRecordBytes("NEW USER", 0, {9000, 9000, 0, 0, 0, 90, 900});
    bytes += zarvine::testing::UserRecordBytes("SYSOP", 0, {9000, 9000, 0, 0, 0, 90, 900});
    for (const Online& c : callers) {
      // Counters in the order of Counter: TimeOnline after the six.
      bytes += zarvine::testing::UserRecordBytes(c.name, 0,
                                                 {c.upload_k, c.download_k, 0, 0, 0, 1, c.minutes});
    }
    return bytes;
  };
  const std::vector<std::string> warnings = {
      "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04",
      "zarvine: warning: list F ranks minutes online (ZARVINE.INI line 1) but keeps the title of "
      "calls, \"Top Callers\"; give it its own title with 'ZARVINE /C'"};
  struct Day {
    std::string today;
    std::vector<Online> callers;
    std::vector<std::string> bulletin1;  // A (this week), B (all time), F (all time)
  };
  const Day days[] = {
      {"2027-01-06",
       {{"ALICE", 100, 10, 50}, {"BOB", 50, 20, 80}, {"CAROL", 70, 0, 50}},
       {kNobodyK, kNobodyK, kNobodyK, kNobodyK, "BOB 20K", "ALICE 10K", kNobodyK, "BOB 80",
        "ALICE 50", "CAROL 50"}},
      {"2027-01-09",
       {{"ALICE", 400, 10, 90}, {"BOB", 60, 20, 81}, {"CAROL", 170, 0, 50}},
       {"ALICE 300K", "CAROL 100K", "BOB 10K", kNobodyK, "BOB 20K", "ALICE 10K", kNobodyK,
        "ALICE 90", "BOB 81", "CAROL 50"}},
  };
  for (const Day& day : days) {
    SCOPED_TRACE(day.today);
    Write("data/USERS.DAT", users(day.callers));
    const RunResult result = Run(day.today);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, warnings);
    EXPECT_EQ(Ranked("bull/TOP1.ASC"), day.bulletin1);
  }
}

// Without a list on a period, ZARVINE_TODAY is not looked at and ZARVINE.SNP neither read nor
// written, even a damaged one.
TEST_F(PeriodsTest, WithoutAPeriodNeitherTheDateNorTheBaselinesAreLookedAt) {
  Write("ZARVINE.INI", "period A = all\n");
  Write("ZARVINE.SNP", "not a baseline file");
  Write("data/USERS.DAT", UserFile({{"ALICE", 100, 10, 5}}));
  const RunResult result = Run("tomorrow");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, std::vector<std::string>{});
  EXPECT_EQ(Read("ZARVINE.SNP"), "not a baseline file");
  EXPECT_EQ(Ranked("bull/TOP1.ASC")[0], "ALICE 100K");
}

// ZARVINE_TODAY set but empty is as if unset: today is the machine's local date.
TEST_F(PeriodsTest, AnEmptyZarvineTodayIsTheLocalDate) {
  Write("data/USERS.DAT", UserFile({{"ALICE", 100, 10, 5}}));
  const auto utc_today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return std::string(text);
  };
  const std::string before = utc_today();
  const RunResult result = Run(zarvine::test_support::kTodaySetEmpty);
  const std::string after = utc_today();
  EXPECT_EQ(result.exit_code, 0) << ::testing::PrintToString(result.err);
  ASSERT_FALSE(result.err.empty());
  // The first run with a week list takes its baseline today (a run past midnight: either day).
  const std::string start = "zarvine: warning: week lists count from ";
  EXPECT_TRUE(result.err[0].rfind(start + before, 0) == 0 ||
              result.err[0].rfind(start + after, 0) == 0)
      << result.err[0];
  EXPECT_TRUE(Exists("ZARVINE.SNP"));
}

// Each stop: one line, exit code 2, no bulletin written and ZARVINE.SNP as it was.
TEST_F(PeriodsTest, StopsLeaveEveryFileAsItWas) {
  struct Case {
    std::string name;
    std::string today;
    std::function<void(PeriodsTest&, Bytes&)> damage;  // changes the good ZARVINE.SNP
    std::string line_start;
    std::string line_holds;
  };
  const std::vector<Case> cases = {
      {"not a date", "2027-1-12", [](PeriodsTest&, Bytes&) {},
       "zarvine: ZARVINE_TODAY=\"2027-1-12\": ", "YYYY-MM-DD"},
      {"no such day", "2027-02-29", [](PeriodsTest&, Bytes&) {},
       "zarvine: ZARVINE_TODAY=\"2027-02-29\": ", "28 days"},
      {"a byte flipped", "2027-01-07",
       [](PeriodsTest&, Bytes& snp) { snp[snp.size() / 2] ^= 0x10; }, "zarvine: ZARVINE.SNP",
       "ZARVINE.SNP.OLD"},
      {"cut short", "2027-01-07", [](PeriodsTest&, Bytes& snp) { snp.resize(snp.size() - 9); },
       "zarvine: ZARVINE.SNP", "remove ZARVINE.SNP"},
      {"the clock went back", "2027-01-05", [](PeriodsTest&, Bytes&) {}, "zarvine: ZARVINE.SNP",
       "set the clock"},
      // The bulletin directory is a stop before them.
      {"no bulletin directory", "2027-01-07",
       [](PeriodsTest& test, Bytes& snp) {
         snp[snp.size() / 2] ^= 0x10;
         fs::remove_all(test.directory_ / "bull");
       },
       "zarvine: bulletin directory", "bull/"},
      // A run that would roll the week over: the new baselines, already begun beside the old
      // ones, are thrown away.
      {"no bulletin directory, a new week", "2027-01-11",
       [](PeriodsTest& test, Bytes&) { fs::remove_all(test.directory_ / "bull"); },
       "zarvine: bulletin directory", "bull/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_ / "bull");
    fs::remove(directory_ / "ZARVINE.SNP");
    fs::remove(directory_ / "ZARVINE.SNP.OLD");
    fs::create_directories(directory_ / "bull");
    Write("data/USERS.DAT", UserFile({{"ALICE", 100, 10, 5}, {"BOB", 50, 20, 8}}));
    ASSERT_EQ(Run("2027-01-06").exit_code, 0);
    Bytes snapshot = Read("ZARVINE.SNP");
    fs::remove(directory_ / "bull/TOP1.ASC");
    fs::remove(directory_ / "bull/TOP2.ASC");
    c.damage(*this, snapshot);
    Write("ZARVINE.SNP", snapshot);
    Write("data/USERS.DAT", UserFile({{"ALICE", 200, 10, 6}, {"BOB", 50, 20, 8}}));
    const RunResult result = Run(c.today);
    EXPECT_EQ(result.exit_code, 2);
    ASSERT_EQ(result.err.size(), 1u);
    EXPECT_EQ(result.err[0].rfind(c.line_start, 0), 0u) << result.err[0];
    EXPECT_NE(result.err[0].find(c.line_holds), std::string::npos) << result.err[0];
    EXPECT_FALSE(Exists("bull/TOP1.ASC"));
    EXPECT_FALSE(Exists("bull/TOP2.ASC"));
    EXPECT_EQ(Read("ZARVINE.SNP"), snapshot);
    EXPECT_FALSE(Exists("ZARVINE.SNP.OLD"));
    for (const auto& entry : fs::directory_iterator(directory_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "ZARVINE.SNP" || name.find("ZARVINE.SNP") == std::string::npos) << name;
    }
  }
}

// ZARVINE.SNP that cannot be written (its folder read-only to the run) stops the run before any
// bulletin, though the bulletins' folder could be written.
TEST_F(PeriodsTest, BaselinesThatCannotBeWrittenStopTheRun) {
  if (!zarvine::test_support::CanRunAsNobody()) GTEST_SKIP() << "nothing can drop root";
  Write("data/USERS.DAT", UserFile({{"ALICE", 100, 10, 5}}));
  ::chmod((directory_ / "bull").c_str(), 0777);
  ::chmod(directory_.c_str(), 0555);
  const RunResult result = Run("2027-01-06", /*as_nobody=*/true);
  ::chmod(directory_.c_str(), 0755);
  EXPECT_EQ(result.exit_code, 2);
  ASSERT_EQ(result.err.size(), 1u);
  EXPECT_EQ(result.err[0].rfind("zarvine: ZARVINE.SNP", 0), 0u) << result.err[0];
  EXPECT_FALSE(Exists("bull/TOP1.ASC"));
  EXPECT_FALSE(Exists("ZARVINE.SNP"));
}

}  // namespace
