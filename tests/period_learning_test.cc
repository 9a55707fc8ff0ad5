// Whole-program tests of what a run learns of a record for the lists on a period: the real
// zarvine binary run on dated sequences of days (ZARVINE_TODAY) over a small BBS whose records
// the sysop and the BBS edit between runs (renames, corrections, deletions, slots reused, packs,
// restores, a cut-short user file). Every expected list and warning is worked out by hand from
// the rules: a caller who may have a past never counts from zero, no gain is counted against an
// entry that may be another caller's, and what cannot be followed counts 0 and is said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/test_directory.h"
#include "dated_runs.h"
#include "settings/test_config_bytes.h"
#include "stats/baselines.h"
#include "stats/snapshot_file.h"
#include "stats/test_user_records.h"
#include "stats/user_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;
using Lines = std::vector<std::string>;
using zarvine::testing::PutStr;

constexpr std::uint16_t kDeleted = 0x02;  // UserFlags: flag 1, a deleted caller

// One caller of USERS.DAT, records from 2 on, with the six counters the lists rank.
struct Caller {
  std::string name;
  std::int64_t upload_k = 0;
  std::int64_t download_k = 0;
  std::int64_t calls = 0;
  std::uint16_t flags = 0;
  std::int64_t upload_files = 0;
  std::int64_t download_files = 0;
  std::int64_t posts = 0;
};

// The four generations of the BBS: the user record's layout, and RENEGADE.DAT's size and the
// offsets of UserFileDir and BulletinDir in it.
struct Generation {
  const zarvine::UserRecordLayout* layout;
  std::size_t system_size;
  std::size_t user_dir_at;
  std::size_t bulletin_dir_at;
};
const std::array<Generation, 4> kGenerations = {{
    {&zarvine::kUserRecordLayouts[0], 8461, 0, 41},
    {&zarvine::kUserRecordLayouts[1], 9473, 0, 41},
    {&zarvine::kUserRecordLayouts[2], 11323, 275, 316},
    {&zarvine::kUserRecordLayouts[3], 11392, 275, 316},
}};

Bytes UserFile(const std::vector<Caller>& callers, const Generation& generation = kGenerations[0]) {
  const zarvine::UserRecordLayout& layout = *generation.layout;
  using zarvine::testing::UserRecordBytes;
  Bytes bytes = UserRecordBytes("NEW USER", 0, {9000, 9000, 0, 0, 0, 90}, '\0', layout);
  bytes += UserRecordBytes("SYSOP", 0, {9000, 9000, 0, 0, 0, 90}, '\0', layout);
  for (const Caller& c : callers) {
    bytes += UserRecordBytes(
        c.name, c.flags,
        {c.upload_k, c.download_k, c.upload_files, c.download_files, c.posts, c.calls}, '\0',
        layout);
  }
  return bytes;
}

// Bulletin 1 (TOP1.ASC, header layout): list A (uploaded K), then, `with_b`, list B
// (downloaded K), four lines each.
Bytes Config(bool with_b) {
  std::array<std::uint8_t, 425> bytes = zarvine::testing::FirstRunConfigBytes();
  PutStr(bytes, 0, "bbs/RENEGADE.DAT");
  bytes[46] = 1;
  PutStr(bytes, 51, "TOP1");
  bytes[96] = with_b ? 0x02 | 0x04 : 0x02;
  for (std::size_t s = 0; s < 7; ++s) bytes[418 + s] = 4;
  return Bytes(bytes.begin(), bytes.end());
}

// RENEGADE.DAT of the generation: the user directory data/, the bulletin directory bull/.
Bytes SystemFile(const Generation& generation = kGenerations[0]) {
  Bytes bytes(generation.system_size, '\0');
  PutStr(bytes, generation.user_dir_at, "data/");
  PutStr(bytes, generation.bulletin_dir_at, "bull/");
  return bytes;
}

const std::string kNobodyK = "<Nobody> 0K";

// Four ranked lines: the callers given, then "<Nobody>".
Lines Four(Lines lines) {
  while (lines.size() < 4) lines.push_back(kNobodyK);
  return lines;
}

// The warnings a run gives. An expected line is matched exactly, or, starting with "~", as a
// regular expression over the whole line (for the lines whose wording the rules leave open:
// the count of moved callers, "1 record" or "1 records"), or, starting with "?", exactly but
// it may be missing. Every line the run gave must be expected; the order is free.
void ExpectWarnings(const Lines& got, const Lines& expected) {
  std::vector<bool> used(got.size(), false);
  auto take = [&](auto&& matches) {
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (!used[i] && matches(got[i])) {
        used[i] = true;
        return true;
      }
    }
    return false;
  };
  for (const std::string& line : expected) {
    if (line.empty() || line[0] == '~') continue;
    const bool optional = line[0] == '?';
    const std::string text = optional ? line.substr(1) : line;
    EXPECT_TRUE(take([&](const std::string& g) { return g == text; }) || optional)
        << "missing warning: " << text;
  }
  for (const std::string& line : expected) {
    if (line.empty() || line[0] != '~') continue;
    const std::regex pattern(line.substr(1));
    EXPECT_TRUE(take([&](const std::string& g) { return std::regex_match(g, pattern); }))
        << "missing warning like: " << line.substr(1);
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(used[i]) << "unexpected line: " << got[i];
  }
}

// The warnings of the rules, as each run of these tests gives them.
std::string CountFrom(const std::string& day) {
  return "zarvine: warning: week lists count from " + day;
}
std::string CountFromNot(const std::string& day, const std::string& first) {
  return "zarvine: warning: week lists count from " + day + ", not " + first;
}
std::string LastEmpty(const std::string& day) {
  return "zarvine: warning: last week lists are empty: there is no week baseline before the one "
         "of " +
         day;
}
// Records that hold another name and a lower counter at once: they count 0 this week.
std::string CannotFollow(int count) {
  if (count == 1) {
    return "~zarvine: warning: week lists: 1 records? holds? another name and a lower counter; "
           "(they|it) counts? 0 until the next week";
  }
  return "zarvine: warning: week lists: " + std::to_string(count) +
         " records hold another name and a lower counter; they count 0 until the next week";
}
// A run whose USERS.DAT lacks records the week's baseline holds.
std::string Fewer(int records, int fewer) {
  return "zarvine: warning: week lists: USERS.DAT holds " + std::to_string(records) +
         " user records, " + std::to_string(fewer) +
         " fewer than the week's baseline; those count 0 when they are back (remove ZARVINE.SNP "
         "to start the periods over)";
}
// Callers moved by a pack or a restore: the week begins anew, the line gives the count.
std::string Moved(int count) {
  return "~zarvine: warning: (?=.*\\bweek\\b)(?=.*\\b" + std::to_string(count) + "\\b).*";
}

class PeriodLearningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temporary_.path.empty());
    directory_ = temporary_.path;
    Write("bbs/RENEGADE.DAT", SystemFile());
    fs::create_directories(directory_ / "bull");
  }

  void Write(const std::string& name, const Bytes& bytes) const {
    zarvine::test_support::WriteInFolder(directory_, name, bytes);
  }
  Bytes Read(const std::string& name) const {
    return zarvine::test_support::ReadInFolder(directory_, name);
  }
  bool Exists(const std::string& name) const { return fs::exists(directory_ / name); }
  ino_t Inode(const std::string& name) const {
    struct stat status {};
    return ::stat((directory_ / name).c_str(), &status) == 0 ? status.st_ino : 0;
  }

  zarvine::test_support::DatedRun Run(const std::string& today) const {
    return zarvine::test_support::RunDated(ZARVINE_BINARY, directory_.string(), today);
  }
  Lines Ranked() const { return zarvine::test_support::RankedLines(Read("bull/TOP1.ASC")); }

  zarvine::TestDirectory temporary_;
  fs::path directory_;
};

// One run: the user file as it is that day, list A's four lines and list B's (none when the
// bulletin holds A alone), the warnings.
struct Day {
  std::string today;
  std::vector<Caller> callers;
  Lines list_a;
  Lines list_b;
  Lines warnings;
};

struct Scenario {
  std::string name;
  std::string ini;
  std::vector<Day> days;
};

const std::string kWeekAndLastWeek = "period A = week\nperiod B = last week\n";
const std::string kWeekAlone = "period A = week\n";

// Weeks start on Monday: 2027-01-04, 01-11, 01-18, 01-25, 02-01 and 02-08 are Mondays. List A
// ranks uploaded K, list B downloaded K. A caller below is (name, upload K, download K, calls),
// then, where given, UserFlags, upload files, download files and posts.
std::vector<Scenario> Scenarios() {
  const std::string w4 = "2027-01-04";
  // A thousand callers, CALLER0001 to CALLER1000, caller i with 10i K each way and i calls;
  // CALLER0991 deleted; `packed`: without him; `more` K more each way for the callers named.
  auto thousand = [](bool packed, const std::vector<std::pair<int, int>>& more) {
    std::vector<Caller> callers;
    for (int i = 1; i <= 1000; ++i) {
      if (packed && i == 991) continue;
      char name[16];
      std::snprintf(name, sizeof name, "CALLER%04d", i);
      std::int64_t k = 10 * i;
      for (const auto& [who, extra] : more) k += who == i ? extra : 0;
      callers.push_back({name, k, k, i, i == 991 ? kDeleted : std::uint16_t{0}});
    }
    return callers;
  };
  return {
      // A sysop lowers a counter in the second week: the week before keeps its winner, on that
      // day and every day after (the lowered counter is marked, its value kept).
      {"a lowered counter and the next days' last week list",
       "period A = last week\nperiod B = week\n",
       {{w4,
         {{"LOOPBACK", 1000, 1000, 10}, {"ALICE", 500, 500, 5}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-11",
         {{"LOOPBACK", 19342, 1000, 11}, {"ALICE", 700, 500, 6}},
         Four({"LOOPBACK 18342K", "ALICE 200K"}),
         Four({}),
         {}},
        // 1000K off LOOPBACK's uploads: last week is what it was.
        {"2027-01-12",
         {{"LOOPBACK", 18342, 1000, 11}, {"ALICE", 700, 500, 6}},
         Four({"LOOPBACK 18342K", "ALICE 200K"}),
         Four({}),
         {}},
        {"2027-01-13",
         {{"LOOPBACK", 18342, 1300, 12}, {"ALICE", 700, 500, 6}},
         Four({"LOOPBACK 18342K", "ALICE 200K"}),
         Four({"LOOPBACK 300K"}),
         {}}}},

      // Renamed on Tuesday, his calls lowered by one on Wednesday: the same caller throughout.
      {"renamed, then a counter lowered the next day",
       kWeekAndLastWeek,
       {{w4,
         {{"LOOPBACK", 2000, 2000, 20}, {"ALICE", 300, 300, 3}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"LOOP BACK", 2500, 2000, 20}, {"ALICE", 400, 300, 4}},
         Four({"LOOP BACK 500K", "ALICE 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-06",
         {{"LOOP BACK", 2500, 2000, 19}, {"ALICE", 400, 300, 4}},
         Four({"LOOP BACK 500K", "ALICE 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-07",
         {{"LOOP BACK", 2600, 2000, 19}, {"ALICE", 400, 300, 4}},
         Four({"LOOP BACK 600K", "ALICE 100K"}),
         Four({}),
         {LastEmpty(w4)}}}},

      // LOOPBACK deleted, his record given to a newcomer as the BBS does (every counter below
      // his): the newcomer counts from zero, also once he has passed LOOPBACK's counters; when
      // a restore brings LOOPBACK back, his own gains count again.
      {"a deleted caller's slot taken, grown past him, the old caller restored",
       kWeekAndLastWeek,
       {{w4,
         {{"LOOPBACK", 2000, 3000, 40, 0, 20, 30, 5}, {"ALICE", 300, 300, 3}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"LOOPBACK", 2000, 3000, 40, kDeleted, 20, 30, 5}, {"ALICE", 300, 300, 3}},
         Four({}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-06",
         {{"FRESH CALLER", 10, 0, 1, 0, 1, 0, 0}, {"ALICE", 300, 300, 3}},
         Four({"FRESH CALLER 10K"}),
         Four({}),
         {LastEmpty(w4)}},
        // 900000K more each way and 60000 more of every Word counter: everything since he
        // came, 900010K, is 879M (878.9); his gain over LOOPBACK's counters would be 877M.
        {"2027-01-07",
         {{"FRESH CALLER", 900010, 900000, 60001, 0, 60001, 60000, 60000}, {"ALICE", 300, 300, 3}},
         Four({"FRESH CALLER 879M"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-08",
         {{"LOOPBACK", 2100, 3000, 40, 0, 20, 30, 5}, {"ALICE", 300, 300, 3}},
         Four({"LOOPBACK 100K"}),
         Four({}),
         {LastEmpty(w4)}}}},

      // The week rolls over while half the callers are missing from a cut-short USERS.DAT:
      // those keep their entries and count 0 once back (renamed or not); a newcomer in the
      // record of a deleted caller who was missing still counts from zero. Cut again at the
      // next roll-over, the run says so again.
      {"a roll-over on a cut-short user file",
       kWeekAndLastWeek,
       {{"2027-01-25",
         {{"ALICE", 100, 100, 1},
          {"BOB", 200, 200, 2},
          {"CAROL", 300, 300, 3},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5},
          {"FRANK", 600, 600, 6, kDeleted}},
         Four({}),
         Four({}),
         {CountFrom("2027-01-25"), LastEmpty("2027-01-25")}},
        {"2027-02-01",
         {{"ALICE", 150, 150, 2}, {"BOB", 200, 200, 2}, {"CAROL", 300, 300, 3}},
         Four({}),
         Four({"ALICE 50K"}),
         {Fewer(3, 3)}},
        {"2027-02-02",
         {{"ALICE", 170, 170, 3},
          {"BOB", 200, 200, 2},
          {"CAROL", 300, 300, 3},
          {"DAVE", 430, 430, 5},
          {"ERIN R", 500, 500, 5},
          {"NEWBIE", 15, 15, 1}},
         Four({"ALICE 20K", "NEWBIE 15K"}),
         Four({"ALICE 50K"}),
         {}},
        {"2027-02-08",
         {{"ALICE", 200, 200, 4}, {"BOB", 260, 260, 3}, {"CAROL", 300, 300, 3}},
         Four({}),
         Four({"BOB 60K", "ALICE 50K"}),
         {Fewer(3, 3)}},
        // NEWBIE came in the week of 02-01 and was cut at its roll-over: he counts from zero
        // (the known limit); DAVE and ERIN R still count 0.
        {"2027-02-09",
         {{"ALICE", 210, 210, 5},
          {"BOB", 260, 260, 3},
          {"CAROL", 300, 300, 3},
          {"DAVE", 450, 450, 6},
          {"ERIN R", 520, 520, 6},
          {"NEWBIE", 40, 40, 2}},
         Four({"NEWBIE 40K", "ALICE 10K"}),
         Four({"BOB 60K", "ALICE 50K"}),
         {}}}},

      // Renamed and corrected in one visit to the user editor: it cannot be followed, so the
      // record counts 0 for the rest of the week and in the last week's list that ends with
      // that baseline; the next week counts again.
      {"a rename and a lowering before one run",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 1000, 1000, 10}, {"BOB", 500, 500, 5}, {"CAROL", 300, 300, 3}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"ALICIA", 1200, 1000, 9}, {"BOB", 600, 600, 5}, {"CAROLINE", 400, 300, 2}},
         Four({"BOB 100K"}),
         Four({}),
         {CannotFollow(2), LastEmpty(w4)}},
        {"2027-01-06",
         {{"ALICIA", 1300, 1000, 9}, {"BOB", 600, 600, 5}, {"CAROLINE", 400, 300, 2}},
         Four({"BOB 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-11",
         {{"ALICIA", 1300, 1000, 9}, {"BOB", 600, 600, 5}, {"CAROLINE", 400, 300, 2}},
         Four({}),
         Four({"BOB 100K"}),
         {}},
        {"2027-01-12",
         {{"ALICIA", 1350, 1000, 9}, {"BOB", 600, 600, 5}, {"CAROLINE", 400, 300, 2}},
         Four({"ALICIA 50K"}),
         Four({"BOB 100K"}),
         {}}}},

      {"renamed twice, then a counter lowered",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 1000, 1000, 10}, {"BOB", 100, 100, 1}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"ALICIA", 1100, 1100, 11}, {"BOB", 100, 100, 1}},
         Four({"ALICIA 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-06",
         {{"ALI", 1150, 1150, 12}, {"BOB", 100, 100, 1}},
         Four({"ALI 150K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-07",
         {{"ALI", 1150, 1150, 9}, {"BOB", 100, 100, 1}},
         Four({"ALI 150K"}),
         Four({}),
         {LastEmpty(w4)}}}},

      // The rename is learned in the week it happened, so a correction later that week and
      // the last week's list after the roll-over still follow him.
      {"renamed across a roll-over",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 1000, 1000, 10}, {"BOB", 100, 100, 1}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-08",
         {{"ALICIA", 1100, 1100, 11}, {"BOB", 100, 100, 1}},
         Four({"ALICIA 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-09",
         {{"ALICIA", 1100, 1100, 9}, {"BOB", 100, 100, 1}},
         Four({"ALICIA 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-11",
         {{"ALICIA", 1100, 1100, 9}, {"BOB", 100, 130, 1}},
         Four({}),
         Four({"ALICIA 100K", "BOB 30K"}),
         {}},
        {"2027-01-12",
         {{"ALICIA", 1130, 1100, 9}, {"BOB", 100, 130, 1}},
         Four({"ALICIA 30K"}),
         Four({"ALICIA 100K", "BOB 30K"}),
         {}}}},

      // Newcomers in deleted callers' slots whose counters are not all below the old caller's:
      // one at or above every counter is taken for the old caller renamed and shows only his
      // gain over them (the known limit); one with a counter below and one above counts 0, said.
      {"newcomers not below the deleted caller's counters",
       kWeekAndLastWeek,
       {{w4,
         {{"LOOPBACK", 100, 100, 5}, {"DAVE", 200, 200, 8}, {"ALICE", 50, 50, 1}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"LOOPBACK", 100, 100, 5, kDeleted},
          {"DAVE", 200, 200, 8, kDeleted},
          {"ALICE", 50, 50, 1}},
         Four({}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-06",
         {{"NEWBIE", 150, 130, 5}, {"DORA", 500, 500, 1}, {"ALICE", 60, 60, 2}},
         Four({"NEWBIE 50K", "ALICE 10K"}),
         Four({}),
         {CannotFollow(1), LastEmpty(w4)}},
        {"2027-01-07",
         {{"NEWBIE", 170, 130, 5}, {"DORA", 600, 600, 2}, {"ALICE", 60, 60, 2}},
         Four({"NEWBIE 70K", "ALICE 10K"}),
         Four({}),
         {LastEmpty(w4)}}}},

      // Two records given to new callers without the old ones being deleted first.
      {"a takeover of slots not deleted",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 1000, 1000, 10}, {"BOB", 800, 800, 8}, {"CAROL", 100, 100, 1}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"ZED", 20, 20, 1}, {"YVES", 30, 30, 1}, {"CAROL", 140, 140, 2}},
         Four({"CAROL 40K"}),
         Four({}),
         {CannotFollow(2), LastEmpty(w4)}},
        {"2027-01-06",
         {{"ZED", 25, 25, 1}, {"YVES", 30, 30, 1}, {"CAROL", 150, 150, 2}},
         Four({"CAROL 50K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-11",
         {{"ZED", 40, 40, 2}, {"YVES", 30, 30, 1}, {"CAROL", 150, 150, 2}},
         Four({}),
         Four({"CAROL 50K"}),
         {}}}},

      // A counter lowered, lowered again, then grown back past what it was when the week
      // began: it counts 0 for the rest of the week, and in last week's list after the
      // roll-over; the new week counts it again.
      {"a counter lowered, lowered again and grown back past its baseline",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 1000, 1000, 10}, {"BOB", 500, 500, 5}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"ALICE", 900, 900, 10}, {"BOB", 600, 600, 5}},
         Four({"BOB 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-06",
         {{"ALICE", 800, 800, 10}, {"BOB", 600, 600, 5}},
         Four({"BOB 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-07",
         {{"ALICE", 1500, 1500, 11}, {"BOB", 650, 650, 5}},
         Four({"BOB 150K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-11",
         {{"ALICE", 1600, 1600, 12}, {"BOB", 700, 700, 6}},
         Four({}),
         Four({"BOB 200K"}),
         {}},
        {"2027-01-12",
         {{"ALICE", 1650, 1650, 12}, {"BOB", 700, 700, 6}},
         Four({"ALICE 50K"}),
         Four({"BOB 200K"}),
         {}}}},

      // ALICE's downloads lowered on Sunday, first seen by Monday's run, which rolls the week
      // over: last week counts 0 for them, on that day and the next.
      {"a counter lowered in the week before a roll-over",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 1000, 1000, 10}, {"BOB", 500, 500, 5}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-08",
         {{"ALICE", 1100, 1000, 10}, {"BOB", 500, 500, 5}},
         Four({"ALICE 100K"}),
         Four({}),
         {LastEmpty(w4)}},
        {"2027-01-11",
         {{"ALICE", 1100, 950, 11}, {"BOB", 500, 600, 5}},
         Four({}),
         Four({"BOB 100K"}),
         {}},
        {"2027-01-12",
         {{"ALICE", 1130, 1100, 11}, {"BOB", 500, 600, 5}},
         Four({"ALICE 30K"}),
         Four({"BOB 100K"}),
         {}}}},

      // A week list of uploads (A) and a month list of downloads (B), both from Monday
      // 1 February. ALICE's two counters are corrected down on the 9th, below the week's
      // baseline (taken on the 8th) but not the month's: the week counts 0 for them, the month
      // all it gained, also once they have grown back.
      {"a counter lowered in one kind's period and not the other's",
       "period A = week\nperiod B = month\n",
       {{"2027-02-01",
         {{"ALICE", 1000, 1000, 10}, {"BOB", 500, 500, 5}},
         Four({}),
         Four({}),
         {CountFrom("2027-02-01"), "zarvine: warning: month lists count from 2027-02-01"}},
        {"2027-02-03",
         {{"ALICE", 1300, 1300, 11}, {"BOB", 550, 550, 5}},
         Four({"ALICE 300K", "BOB 50K"}),
         Four({"ALICE 300K", "BOB 50K"}),
         {}},
        {"2027-02-08",
         {{"ALICE", 1300, 1300, 11}, {"BOB", 550, 550, 5}},
         Four({}),
         Four({"ALICE 300K", "BOB 50K"}),
         {}},
        {"2027-02-09",
         {{"ALICE", 1250, 1250, 11}, {"BOB", 570, 570, 5}},
         Four({"BOB 20K"}),
         Four({"ALICE 250K", "BOB 70K"}),
         {}},
        {"2027-02-10",
         {{"ALICE", 1400, 1400, 12}, {"BOB", 570, 570, 5}},
         Four({"BOB 20K"}),
         Four({"ALICE 400K", "BOB 70K"}),
         {}}}},

      // The same rules for months, in their own words: a rename and a lowering between two runs
      // of February, then March begun on a cut-short file and the whole file back the next day.
      {"a month: a rename and a lowering, then a roll-over on a cut-short file",
       "period A = month\nperiod B = last month\n",
       {{"2027-02-01",
         {{"ALICE", 1000, 1000, 10},
          {"BOB", 500, 500, 5},
          {"CAROL", 300, 300, 3},
          {"DAVE", 200, 200, 2}},
         Four({}),
         Four({}),
         {"zarvine: warning: month lists count from 2027-02-01",
          "zarvine: warning: last month lists are empty: there is no month baseline before the "
          "one of 2027-02-01"}},
        {"2027-02-10",
         {{"ALICIA", 1200, 1000, 9},
          {"BOB", 600, 600, 5},
          {"CAROLINE", 400, 300, 2},
          {"DAVE", 250, 250, 2}},
         Four({"BOB 100K", "DAVE 50K"}),
         Four({}),
         {"zarvine: warning: month lists: 2 records hold another name and a lower counter; they "
          "count 0 until the next month",
          "zarvine: warning: last month lists are empty: there is no month baseline before the "
          "one of 2027-02-01"}},
        {"2027-03-01",
         {{"ALICIA", 1250, 1000, 9}, {"BOB", 600, 650, 5}},
         Four({}),
         Four({"BOB 150K"}),
         {"zarvine: warning: month lists: USERS.DAT holds 2 user records, 2 fewer than the "
          "month's baseline; those count 0 when they are back (remove ZARVINE.SNP to start the "
          "periods over)"}},
        {"2027-03-02",
         {{"ALICIA", 1300, 1000, 9},
          {"BOB", 600, 650, 5},
          {"CAROLINE", 400, 300, 2},
          {"DAVE", 300, 300, 3}},
         Four({"ALICIA 50K"}),
         Four({"BOB 150K"}),
         {}}}},

      // A pack removes the deleted HEIDI near the end: IVAN and JUDY move up one row, which
      // would read as HEIDI and IVAN renamed with gains. Two moved callers are far below the
      // start-over threshold (more than 1% and at least 5), and the week begins anew all
      // the same.
      // Of a thousand callers, the pack removes the deleted CALLER0991: the nine after him
      // move up one row, and would read as renamed with 10K gains each. Nine is at least 5 but
      // under 1% of the records, so only the moved callers show the pack; the week begins anew.
      {"a pack removes one record near the end of a thousand, under the start-over threshold",
       kWeekAlone,
       {{w4, thousand(false, {}), Four({}), {}, {CountFrom(w4)}},
        {"2027-01-06",
         thousand(true, {{1, 5}}),
         Four({}),
         {},
         {Moved(9), CountFromNot("2027-01-06", w4)}},
        {"2027-01-07",
         thousand(true, {{1, 5}, {1000, 50}, {992, 20}}),
         Four({"CALLER1000 50K", "CALLER0992 20K"}),
         {},
         {CountFromNot("2027-01-06", w4)}}}},

      {"a pack mid-week removes one record near the end",
       kWeekAlone,
       {{w4,
         {{"ALICE", 100, 100, 1},
          {"BOB", 200, 200, 2},
          {"CAROL", 300, 300, 3},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5},
          {"FRANK", 600, 600, 6},
          {"GRACE", 700, 700, 7},
          {"HEIDI", 800, 800, 8, kDeleted},
          {"IVAN", 900, 900, 9},
          {"JUDY", 1000, 1000, 10}},
         Four({}),
         {},
         {CountFrom(w4)}},
        {"2027-01-06",
         {{"ALICE", 250, 250, 2},
          {"BOB", 200, 200, 2},
          {"CAROL", 300, 300, 3},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5},
          {"FRANK", 600, 600, 6},
          {"GRACE", 700, 700, 7},
          {"IVAN", 900, 900, 9},
          {"JUDY", 1000, 1000, 10}},
         Four({}),
         {},
         {Moved(2), CountFromNot("2027-01-06", w4)}},
        {"2027-01-07",
         {{"ALICE", 270, 270, 2},
          {"BOB", 200, 200, 2},
          {"CAROL", 300, 300, 3},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5},
          {"FRANK", 600, 600, 6},
          {"GRACE", 700, 700, 7},
          {"IVAN", 900, 900, 9},
          {"JUDY", 1050, 1050, 10}},
         Four({"JUDY 50K", "ALICE 20K"}),
         {},
         {CountFromNot("2027-01-06", w4)}}}},

      // On a roll-over day a pack removes six deleted callers in a row: CAROL, DAVE and ERIN
      // move up six rows. The week begins anew, and last week's list, which would count them
      // against the deleted callers' counters, is empty.
      {"a pack on a roll-over day removes six deleted callers in a row",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 100, 100, 1},
          {"BOB", 200, 200, 2},
          {"X1", 10, 10, 1, kDeleted},
          {"X2", 10, 10, 1, kDeleted},
          {"X3", 10, 10, 1, kDeleted},
          {"X4", 10, 10, 1, kDeleted},
          {"X5", 10, 10, 1, kDeleted},
          {"X6", 10, 10, 1, kDeleted},
          {"CAROL", 300, 300, 3},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-11",
         {{"ALICE", 150, 150, 2},
          {"BOB", 200, 200, 2},
          {"CAROL", 330, 330, 4},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5}},
         Four({}),
         Four({}),
         {Moved(3), "?" + CountFrom("2027-01-11"), "?" + LastEmpty("2027-01-11")}},
        {"2027-01-12",
         {{"ALICE", 160, 160, 2},
          {"BOB", 200, 200, 2},
          {"CAROL", 360, 360, 4},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5}},
         Four({"CAROL 30K", "ALICE 10K"}),
         Four({}),
         {LastEmpty("2027-01-11")}}}},

      // The week's baseline was taken from a packed file; on Wednesday the sysop restores a
      // USERS.DAT from before the pack (a deleted XDEL still in it, CAROL's, DAVE's and ERIN's
      // counters a little lower): those three sit one row further down, ERIN past the
      // baseline's end.
      {"a restore of a file from before a pack",
       kWeekAlone,
       {{w4,
         {{"ALICE", 100, 100, 1},
          {"BOB", 200, 200, 2},
          {"CAROL", 300, 300, 3},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5}},
         Four({}),
         {},
         {CountFrom(w4)}},
        {"2027-01-05",
         {{"ALICE", 130, 130, 2},
          {"BOB", 200, 200, 2},
          {"CAROL", 350, 350, 4},
          {"DAVE", 400, 400, 4},
          {"ERIN", 500, 500, 5}},
         Four({"CAROL 50K", "ALICE 30K"}),
         {},
         {}},
        {"2027-01-06",
         {{"ALICE", 100, 100, 1},
          {"BOB", 200, 200, 2},
          {"XDEL", 50, 50, 1, kDeleted},
          {"CAROL", 290, 290, 3},
          {"DAVE", 390, 390, 4},
          {"ERIN", 490, 490, 5}},
         Four({}),
         {},
         {Moved(3), CountFromNot("2027-01-06", w4)}},
        {"2027-01-07",
         {{"ALICE", 110, 110, 1},
          {"BOB", 200, 200, 2},
          {"XDEL", 50, 50, 1, kDeleted},
          {"CAROL", 290, 290, 3},
          {"DAVE", 390, 390, 4},
          {"ERIN", 520, 520, 5}},
         Four({"ERIN 30K", "ALICE 10K"}),
         {},
         {CountFromNot("2027-01-06", w4)}}}},

      // BOB, deleted when the week began, is undeleted, renamed and his calls corrected in one
      // visit to the user editor.
      {"a deleted caller undeleted, renamed and corrected at once",
       kWeekAndLastWeek,
       {{w4,
         {{"ALICE", 100, 100, 1}, {"BOB", 500, 500, 5, kDeleted}, {"CAROL", 300, 300, 3}},
         Four({}),
         Four({}),
         {CountFrom(w4), LastEmpty(w4)}},
        {"2027-01-05",
         {{"ALICE", 120, 120, 1}, {"ROBERT", 600, 600, 4}, {"CAROL", 300, 300, 3}},
         Four({"ALICE 20K"}),
         Four({}),
         {CannotFollow(1), LastEmpty(w4)}},
        {"2027-01-06",
         {{"ALICE", 120, 120, 1}, {"ROBERT", 700, 700, 5}, {"CAROL", 300, 300, 3}},
         Four({"ALICE 20K"}),
         Four({}),
         {LastEmpty(w4)}}}},
  };
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class LearningRowTest : public PeriodLearningTest,
                        public ::testing::WithParamInterface<std::tuple<Scenario, std::size_t>> {};

// One row of the table in one generation of the BBS: its days in order, in one directory, from
// no ZARVINE.SNP.
TEST_P(LearningRowTest, GivesTheRightListsOnEveryLaterRun) {
  const Scenario& scenario = std::get<0>(GetParam());
  const Generation& generation = kGenerations[std::get<1>(GetParam())];
  Write("bbs/RENEGADE.DAT", SystemFile(generation));
  Write("ZARVINE.INI", scenario.ini);
  Write("ZARVINE.CFG", Config(!scenario.days.front().list_b.empty()));
  for (const Day& day : scenario.days) {
    SCOPED_TRACE(day.today);
    Write("data/USERS.DAT", UserFile(day.callers, generation));
    const zarvine::test_support::DatedRun result = Run(day.today);
    EXPECT_EQ(result.exit_code, 0);
    ExpectWarnings(result.err, day.warnings);
    Lines expected = day.list_a;
    expected.insert(expected.end(), day.list_b.begin(), day.list_b.end());
    EXPECT_EQ(Ranked(), expected);
  }
}

// "ARenameAndALoweringBeforeOneRun1567", from the row's name and the record size.
std::string RowName(const ::testing::TestParamInfo<std::tuple<Scenario, std::size_t>>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::get<0>(info.param).name) {
    if (c == '\'') continue;
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
    } else {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return name + std::to_string(kGenerations[std::get<1>(info.param)].layout->record_size);
}

INSTANTIATE_TEST_SUITE_P(Rows, LearningRowTest,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()),
                                            ::testing::Range<std::size_t>(0, kGenerations.size())),
                         RowName);

// A run that learns nothing of any record leaves ZARVINE.SNP as it is, the same file; one that
// learns something (a counter lowered, a rename, a deletion) replaces it, the file before kept
// as ZARVINE.SNP.OLD.
TEST_F(PeriodLearningTest, OnlyARunThatLearnsSomethingRewritesTheBaselines) {
  struct Step {
    std::string today;
    std::vector<Caller> callers;
    bool learns;
  };
  const std::vector<Step> steps = {
      {"2027-01-04", {{"ALICE", 100, 100, 1}, {"BOB", 200, 200, 2}}, true},
      // Only gains.
      {"2027-01-05", {{"ALICE", 150, 150, 2}, {"BOB", 200, 200, 2}}, false},
      {"2027-01-06", {{"ALICE", 150, 90, 2}, {"BOB", 200, 200, 2}}, true},
      // Lowered again: the counter is already marked.
      {"2027-01-07", {{"ALICE", 150, 80, 2}, {"BOB", 210, 210, 3}}, false},
      {"2027-01-08", {{"ALICE", 150, 80, 2}, {"ROBERT", 210, 210, 3}}, true},
      {"2027-01-09", {{"ALICE", 150, 80, 2}, {"ROBERT", 220, 220, 3}}, false},
      {"2027-01-10", {{"ALICE", 150, 80, 2, kDeleted}, {"ROBERT", 220, 220, 3}}, true},
      {"2027-01-10", {{"ALICE", 150, 80, 2, kDeleted}, {"ROBERT", 220, 220, 3}}, false},
  };
  Write("ZARVINE.INI", kWeekAndLastWeek);
  Write("ZARVINE.CFG", Config(true));
  Bytes before;
  ino_t inode_before = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.today + " " + step.callers[1].name);
    Write("data/USERS.DAT", UserFile(step.callers));
    ASSERT_EQ(Run(step.today).exit_code, 0);
    const Bytes now = Read("ZARVINE.SNP");
    ASSERT_FALSE(now.empty());
    if (step.learns) {
      EXPECT_NE(now, before);
      EXPECT_NE(Inode("ZARVINE.SNP"), inode_before);
      if (!before.empty()) {
        EXPECT_EQ(Read("ZARVINE.SNP.OLD"), before);
      }
    } else {
      EXPECT_EQ(now, before);
      EXPECT_EQ(Inode("ZARVINE.SNP"), inode_before);
    }
    before = now;
    inode_before = Inode("ZARVINE.SNP");
  }
}

// A version-2 ZARVINE.SNP, built here field by field, kept a counter found lowered as
// 2147483647, its value lost. Such a counter stays frozen: 0 in this week's list and in last
// week's, never 2147483647K less the week before's ("2048G").
TEST_F(PeriodLearningTest, AnOlderFilesFrozenCountersCountZero) {
  struct Entry {
    std::string name;
    std::array<std::uint32_t, 6> counters;  // UploadK, DownloadK, UploadFiles, DownloadFiles,
                                            // Posts, Calls
  };
  constexpr std::uint32_t kLost = 2147483647;
  // Slot 0: the week's current baseline, taken Monday 11 January; slot 1: the previous one, of
  // Monday 4 January.
  const std::vector<std::array<Entry, 2>> rows = {
      {Entry{"ALICE", {kLost, kLost, 0, 0, 0, 12}}, Entry{"ALICE", {1000, 1000, 0, 0, 0, 10}}},
      {Entry{"BOB", {600, 600, 0, 0, 0, 6}}, Entry{"BOB", {500, 500, 0, 0, 0, 5}}},
  };
  auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  auto put64 = [](Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  auto checksum = [](const Bytes& b, std::size_t from, std::size_t count, std::uint64_t seed) {
    return zarvine::SnapshotChecksum(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()) + from,
                                      count),
        seed);
  };
  Bytes header(48, '\0');
  std::memcpy(header.data(), "ZARVSNP\x1A", 8);
  put16(header, 8, 2);     // Version
  header[10] = 2;          // SlotCount
  put32(header, 12, 512);  // RowsPerBlock
  const std::array<std::array<std::uint8_t, 4>, 2> slots = {{{1, 1, 1, 11}, {1, 2, 1, 4}}};
  for (std::size_t s = 0; s < 2; ++s) {
    const std::size_t at = 16 + 6 * s;
    header[at] = static_cast<char>(slots[s][0]);      // Kind: week
    header[at + 1] = static_cast<char>(slots[s][1]);  // Role: current, previous
    put16(header, at + 2, 2027);
    header[at + 4] = static_cast<char>(slots[s][2]);
    header[at + 5] = static_cast<char>(slots[s][3]);
  }
  put64(header, 40, checksum(header, 0, 40, 0x534E5048));
  Bytes block(rows.size() * 2 * 32, '\0');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t s = 0; s < 2; ++s) {
      const Entry& entry = rows[r][s];
      const std::size_t at = (r * 2 + s) * 32;
      std::array<std::uint8_t, 36> chars{};
      std::memcpy(chars.data(), entry.name.data(), entry.name.size());
      put64(block, at, zarvine::HashNameChars(chars.data(), entry.name.size()));
      for (std::size_t c = 0; c < 6; ++c) put32(block, at + 8 + 4 * c, entry.counters[c]);
    }
  }
  Bytes block_sum(8, '\0');
  put64(block_sum, 0, checksum(block, 0, block.size(), 0));
  Bytes trailer(32, '\0');
  put32(trailer, 0, static_cast<std::uint32_t>(rows.size()));  // RowCount
  put32(trailer, 4, static_cast<std::uint32_t>(rows.size()));  // RecordCount, slot 0
  put32(trailer, 8, static_cast<std::uint32_t>(rows.size()));  // slot 1
  put64(trailer, 24, checksum(trailer, 0, 24, 0x534E5054));
  Write("ZARVINE.SNP", header + block + block_sum + trailer);
  Write("ZARVINE.INI", kWeekAndLastWeek);
  Write("ZARVINE.CFG", Config(true));

  // Tuesday: ALICE's counters as they are now, below what they were on the 4th; BOB 50K more
  // this week, and 100K in the week before.
  for (const std::string& today : std::vector<std::string>{"2027-01-12", "2027-01-13"}) {
    SCOPED_TRACE(today);
    Write("data/USERS.DAT",
          UserFile({{"ALICE", 900, 900, 13}, {"BOB", today == "2027-01-12" ? 650 : 680, 650, 7}}));
    const zarvine::test_support::DatedRun result = Run(today);
    EXPECT_EQ(result.exit_code, 0);
    ExpectWarnings(result.err, {});
    EXPECT_EQ(Ranked(), (Lines{today == "2027-01-12" ? "BOB 50K" : "BOB 80K", kNobodyK, kNobodyK,
                               kNobodyK, "BOB 100K", kNobodyK, kNobodyK, kNobodyK}));
  }
}

}  // namespace
