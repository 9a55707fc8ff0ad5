// Lists on a period through a whole generation run: ZARVINE.INI's `period` lines, USERS.DAT in
// every layout and ZARVINE.SNP read beside it, the one ranking and the bulletins as written. Each
// table is a dated sequence of runs over one BBS whose callers' counters change between runs;
// every expected list is worked out by hand from the counters of the days.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "run/generation.h"
#include "stats/test_user_records.h"

namespace zarvine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// One caller from record 2 on. Counters in list order A..F: upload K, download K, uploaded
// files, downloaded files, posts, calls.
struct Caller {
  std::string name;
  UserCounters counters{};
  std::uint16_t flags = 0;  // 0x01 locked out, 0x02 deleted
};

constexpr std::uint16_t kLocked = 0x01;
constexpr std::uint16_t kDeleted = 0x02;

// RENEGADE.DAT of the generation whose user records are `record_size` bytes, both directories
// empty (USERS.DAT and the bulletins in the current folder).
Bytes SystemFileFor(std::size_t record_size) {
  switch (record_size) {
    case 528:
      return Bytes(11323, 0);
    case 562:
      return Bytes(11392, 0);
    default:
      return Bytes(8461, 0);
  }
}

// Record 0 blank, record 1 the sysop's name alone, then the callers.
Bytes UserFileOf(std::size_t record_size, const std::vector<Caller>& callers,
                 const std::string& sysop_name = "SYSOP") {
  std::vector<testing::UserRecordFields> records = {{}, {sysop_name}};
  for (const Caller& caller : callers)
    records.push_back({caller.name, caller.counters, caller.flags});
  return testing::UserFileBytes(records, *UserRecordLayoutOfSize(record_size));
}

// The list letters "A".."G" as a bulletin's contents byte.
std::uint8_t Contents(const std::string& letters) {
  std::uint8_t bits = 0;
  for (const char letter : letters) bits |= static_cast<std::uint8_t>(1u << (letter - 'A' + 1));
  return bits;
}

struct DayResult {
  ExitCode exit = ExitCode::kSuccess;
  Lines errors;
  Lines warnings;                  // sorted
  std::array<Lines, 5> bulletins;  // ranked lines "NAME VALUE" of B1.ASC .. B5.ASC
};

// One BBS run day after day: the BBS's files in memory, ZARVINE.SNP too, in a folder of its own.
struct PeriodBbs {
  MemoryBbs bbs;
  std::size_t record_size = kUserRecordSize;
  std::array<std::string, 5> bulletins;  // the lists of each bulletin ("" for none)
  std::uint8_t lines = 3;                // every list's SubUserCount
  std::string sysop_name = "SYSOP";      // record 1's name

  std::string Snapshot() const { return "/settings/ZARVINE.SNP"; }

  DayResult Run(const std::string& today, const std::string& ini,
                const std::vector<Caller>& callers) {
    bbs.files["RENEGADE.DAT"] = SystemFileFor(record_size);
    bbs.files["USERS.DAT"] = UserFileOf(record_size, callers, sysop_name);
    bbs.files["ZARVINE.INI"] = Bytes(ini.begin(), ini.end());
    Settings settings = FirstRunSettings();
    settings.config.SystemFilePath.Assign("RENEGADE.DAT");
    for (std::size_t s = 0; s < kListCount; ++s) settings.config.SubUserCount[s] = lines;
    for (std::size_t b = 0; b < bulletins.size(); ++b) {
      if (bulletins[b].empty()) continue;
      settings.config.BulletinActive[b] = 1;
      settings.config.BulletinFile[b].Assign("B" + std::to_string(b + 1));
      settings.config.BulletinContents[b] = Contents(bulletins[b]);
    }
    Console console = MakeMemoryConsole("");
    GenerationState state;
    GenerationContext context;
    context.console = &console;
    bbs.directories.insert("/settings");
    context.files = bbs.Files();
    context.zarvine_today = today;
    context.settings_directory = "/settings/";
    DayResult result;
    result.exit = RunGeneration(settings, state, context);
    result.errors = context.errors;
    result.warnings = context.warnings;
    std::sort(result.warnings.begin(), result.warnings.end());
    static const std::regex kLine(R"(\d+\. \|10([^|]*)\|08\.+\|15 (\S+)\r)");
    for (std::size_t b = 0; b < bulletins.size(); ++b) {
      const std::map<std::string, std::string> all = bbs.Written();
      const auto written = all.find("B" + std::to_string(b + 1) + ".ASC");
      if (bulletins[b].empty() || written == all.end()) continue;
      const std::string& text = written->second;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), kLine);
           it != std::sregex_iterator(); ++it) {
        result.bulletins[b].push_back((*it)[1].str() + " " + (*it)[2].str());
      }
    }
    return result;
  }
};

// ZARVINE.SNP's bytes in the BBS's tree; none when it is missing.
Bytes ReadBytes(const PeriodBbs& bbs) {
  const std::optional<std::string> text = MemoryFileText(bbs.bbs.tree, bbs.Snapshot());
  return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

void WriteBytes(PeriodBbs& bbs, const Bytes& bytes) {
  PutMemoryFile(bbs.bbs.tree, bbs.Snapshot(), bytes);
}

Lines Warned(Lines lines) {
  for (std::string& line : lines) line = "zarvine: warning: " + line;
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::string kNobodyK = "<Nobody> 0K";
const std::string kNobody = "<Nobody> 0";
const std::string kNobodyRatio = "<Nobody> 0.00";

struct Day {
  std::string today;
  std::string ini;
  std::vector<Caller> callers;
  std::array<Lines, 5> bulletins;  // only those the sequence has
  Lines warnings;                  // after "zarvine: warning: ", any order
};

struct Sequence {
  const char* label;
  std::size_t record_size;
  std::array<std::string, 5> bulletins;
  std::uint8_t lines;
  std::vector<Day> days;
};

const std::string kLastWeekNone =
    "last week lists are empty: there is no week baseline before the one of ";
const std::string kLastMonthNone =
    "last month lists are empty: there is no month baseline before the one of ";

std::vector<Sequence> Sequences() {
  std::vector<Sequence> sequences;

  // List G over a week: the week's posts over the week's calls; ties go to the earlier record
  // (ZED, record 2, before AMY, record 3, whatever the names' order).
  sequences.push_back(
      {"posts per call over a week, and ties",
       kUserRecordSize,
       {"A", "G", "AG"},
       4,
       {
           {"2027-01-04",  // Monday: the week's baseline
            "period A = week\nperiod G = week\n",
            {{"ZED", {100, 0, 0, 0, 10, 5}},
             {"AMY", {200, 0, 0, 0, 40, 10}},
             {"CAT", {50, 0, 0, 0, 0, 0}},
             {"DOT", {0, 0, 0, 0, 20, 3}}},
            {{{kNobodyK, kNobodyK, kNobodyK, kNobodyK},
              {kNobodyRatio, kNobodyRatio, kNobodyRatio, kNobodyRatio},
              {kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyRatio, kNobodyRatio, kNobodyRatio,
               kNobodyRatio}}},
            {"week lists count from 2027-01-04"}},
           // ZED +30K, 6 posts in 4 calls; AMY +30K, 3 posts in 2 calls; CAT +10K, 5 in 2; DOT
           // 5 posts and no call this week: 0, in no list (all time it is 25/3).
           {"2027-01-06",
            "period A = week\nperiod G = week\n",
            {{"ZED", {130, 0, 0, 0, 16, 9}},
             {"AMY", {230, 0, 0, 0, 43, 12}},
             {"CAT", {60, 0, 0, 0, 5, 2}},
             {"DOT", {0, 0, 0, 0, 25, 3}}},
            {{{"ZED 30K", "AMY 30K", "CAT 10K", kNobodyK},
              {"CAT 2.50", "ZED 1.50", "AMY 1.50", kNobodyRatio},
              {"ZED 30K", "AMY 30K", "CAT 10K", kNobodyK, "CAT 2.50", "ZED 1.50", "AMY 1.50",
               kNobodyRatio}}},
            {}},
           // G back to all time in the same bulletin as the week's A: 25/3, 43/12, 5/2, 16/9.
           {"2027-01-07",
            "period A = week\n",
            {{"ZED", {130, 0, 0, 0, 16, 9}},
             {"AMY", {230, 0, 0, 0, 43, 12}},
             {"CAT", {60, 0, 0, 0, 5, 2}},
             {"DOT", {0, 0, 0, 0, 25, 3}}},
            {{{"ZED 30K", "AMY 30K", "CAT 10K", kNobodyK},
              {"DOT 8.33", "AMY 3.58", "CAT 2.50", "ZED 1.78"},
              {"ZED 30K", "AMY 30K", "CAT 10K", kNobodyK, "DOT 8.33", "AMY 3.58", "CAT 2.50",
               "ZED 1.78"}}},
            {}},
       }});

  // Who is in a period list is judged by the record as it is now: locked out (skipped) now,
  // deleted now, excluded, are off; unlocked since the baseline, on. A record Deleted in the
  // baseline and held by another caller now counts from zero, and is not counted as changed.
  const std::string rules = "period A = week\nskip locked out = yes\nexclude = eve\n";
  sequences.push_back({"deleted, locked out and excluded callers",
                       kUserRecordSize,
                       {"A", "B"},
                       5,
                       {
                           {"2027-01-04",
                            rules,
                            {{"ANN", {100, 100}},
                             {"BOB", {100, 100}, kLocked},
                             {"CAT", {500, 500}, kDeleted},
                             {"DOT", {100, 100}},
                             {"EVE", {100, 100}},
                             {"FAY", {100, 100}, kLocked},
                             {"GUS", {100, 100}}},
                            {{{kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyK},
                              {"ANN 100K", "DOT 100K", "GUS 100K", kNobodyK, kNobodyK}}},
                            {"week lists count from 2027-01-04"}},
                           {"2027-01-06",
                            rules,
                            {{"ANN", {110, 110}},
                             {"BOB", {150, 150}, kLocked},
                             {"IVY", {20, 20}},  // CAT's record, taken by a new caller
                             {"DOT", {190, 190}, kLocked},
                             {"EVE", {300, 300}},
                             {"FAY", {170, 170}},
                             {"GUS", {180, 180}, kDeleted},
                             {"HAL", {40, 40}}},  // new since the baseline
                            {{{"FAY 70K", "HAL 40K", "IVY 20K", "ANN 10K", kNobodyK},
                              {"FAY 170K", "ANN 110K", "HAL 40K", "IVY 20K", kNobodyK}}},
                            {}},
                           // Locked-out callers ranked again (the default), in both lists.
                           {"2027-01-07",
                            "period A = week\nexclude = eve\n",
                            {{"ANN", {110, 110}},
                             {"BOB", {150, 150}, kLocked},
                             {"IVY", {20, 20}},
                             {"DOT", {190, 190}, kLocked},
                             {"EVE", {300, 300}},
                             {"FAY", {170, 170}},
                             {"GUS", {180, 180}, kDeleted},
                             {"HAL", {40, 40}}},
                            {{{"DOT 90K", "FAY 70K", "BOB 50K", "HAL 40K", "IVY 20K"},
                              {"DOT 190K", "FAY 170K", "BOB 150K", "ANN 110K", "HAL 40K"}}},
                            {}},
                       }});

  // The sysop lowers or resets a counter, or a Word counter wraps past 65535: below the
  // baseline, it counts 0 while the week lasts; the next week counts it again.
  sequences.push_back({"counters lowered, reset and wrapped",
                       kUserRecordSize,
                       {"E", "A"},
                       3,
                       {
                           {"2027-01-04",
                            "period A = week\nperiod E = week\n",
                            {{"ANN", {100, 0, 0, 0, 65530, 1}},
                             {"BOB", {100, 0, 0, 0, 500, 1}},
                             {"CAT", {100, 0, 0, 0, 10, 1}}},
                            {{{kNobody, kNobody, kNobody}, {kNobodyK, kNobodyK, kNobodyK}}},
                            {"week lists count from 2027-01-04"}},
                           // ANN's posts wrapped (65540 stored as 4), BOB's reset to 0.
                           {"2027-01-06",
                            "period A = week\nperiod E = week\n",
                            {{"ANN", {120, 0, 0, 0, 4, 1}},
                             {"BOB", {150, 0, 0, 0, 0, 1}},
                             {"CAT", {100, 0, 0, 0, 15, 1}}},
                            {{{"CAT 5", kNobody, kNobody}, {"BOB 50K", "ANN 20K", kNobodyK}}},
                            {}},
                           {"2027-01-08",
                            "period A = week\nperiod E = week\n",
                            {{"ANN", {120, 0, 0, 0, 20, 1}},
                             {"BOB", {150, 0, 0, 0, 300, 1}},
                             {"CAT", {100, 0, 0, 0, 16, 1}}},
                            {{{"CAT 6", kNobody, kNobody}, {"BOB 50K", "ANN 20K", kNobodyK}}},
                            {}},
                           {"2027-01-11",  // Monday: a new baseline
                            "period A = week\nperiod E = week\n",
                            {{"ANN", {120, 0, 0, 0, 20, 1}},
                             {"BOB", {150, 0, 0, 0, 300, 1}},
                             {"CAT", {100, 0, 0, 0, 16, 1}}},
                            {{{kNobody, kNobody, kNobody}, {kNobodyK, kNobodyK, kNobodyK}}},
                            {}},
                           {"2027-01-12",
                            "period A = week\nperiod E = week\n",
                            {{"ANN", {120, 0, 0, 0, 25, 1}},
                             {"BOB", {151, 0, 0, 0, 310, 1}},
                             {"CAT", {100, 0, 0, 0, 16, 1}}},
                            {{{"BOB 10", "ANN 5", kNobody}, {"BOB 1K", kNobodyK, kNobodyK}}},
                            {}},
                       }});

  // The later layouts keep every counter as a signed Longint: past 65535 a week's gain is
  // exact; a negative counter is 0, in the baseline as now.
  for (const std::size_t size : {std::size_t{528}, std::size_t{562}}) {
    const std::string ini = "period A = week\nperiod C = week\nperiod E = week\nperiod F = week\n";
    sequences.push_back(
        {size == 528 ? "Longint counters, 528-byte records" : "Longint counters, 562-byte records",
         size,
         {"C", "E", "F", "E", "A"},
         3,
         {
             {"2027-01-04",
              ini,
              {{"ANN", {1000000, 0, 65530, 0, 70000, 100}},
               {"BOB", {-100, 0, 10, 0, -5, 50}},
               {"CAT", {2147483647, 0, 200000, 0, 3, 1}}},
              {{{kNobody, kNobody, kNobody},
                {kNobody, kNobody, kNobody},
                {kNobody, kNobody, kNobody},
                {kNobody, kNobody, kNobody},
                {kNobodyK, kNobodyK, kNobodyK}}},
              {"week lists count from 2027-01-04"}},
             // BOB's posts count 7 from a baseline of 0 (not 12 from -5), his upload K 50 (not
             // 150); CAT's posts are now -2, 0 and below the baseline's 3: lowered, 0 for the
             // week, while its files and calls still count. ANN's 150000K this week are 146M.
             {"2027-01-06",
              ini,
              {{"ANN", {1150000, 0, 65545, 0, 70100, 100}},
               {"BOB", {50, 0, 12, 0, 7, 51}},
               {"CAT", {2147483647, 0, 200003, 0, -2, 3}}},
              {{{"ANN 15", "CAT 3", "BOB 2"},
                {"ANN 100", "BOB 7", kNobody},
                {"CAT 2", "BOB 1", kNobody},
                {"ANN 100", "BOB 7", kNobody},
                {"ANN 146M", "BOB 50K", kNobodyK}}},
              {}},
         }});
    // The same files, E all time in bulletin 4: a negative counter ranks in no list.
    sequences.back().days.push_back({"2027-01-07",
                                     "period A = week\nperiod C = week\nperiod F = week\n",
                                     sequences.back().days.back().callers,
                                     {{{"ANN 15", "CAT 3", "BOB 2"},
                                       {"ANN 70100", "BOB 7", kNobody},
                                       {"CAT 2", "BOB 1", kNobody},
                                       {"ANN 70100", "BOB 7", kNobody},
                                       {"ANN 146M", "BOB 50K", kNobodyK}}},
                                     {}});
  }

  // `period` lines changed between runs: a kind newly in use takes its first baseline, a kind
  // no longer in use stays as it was (and is not rolled over while unused). Every caller's
  // download K equals the upload K, so A and B rank the same counts.
  const auto both = [](const char* name, std::int64_t k) { return Caller{name, {k, k}}; };
  sequences.push_back(
      {"period lines changed between runs",
       kUserRecordSize,
       {"A", "B"},
       2,
       {
           {"2027-01-04",
            "period A = week\n",
            {both("ANN", 100), both("BOB", 100)},
            {{{kNobodyK, kNobodyK}, {"ANN 100K", "BOB 100K"}}},
            {"week lists count from 2027-01-04"}},
           {"2027-01-06",
            "period A = week\nperiod B = month\n",
            {both("ANN", 110), both("BOB", 130)},
            {{{"BOB 30K", "ANN 10K"}, {kNobodyK, kNobodyK}}},
            {"month lists count from 2027-01-06, not 2027-01-01"}},
           {"2027-01-07",
            "period B = month\n",
            {both("ANN", 150), both("BOB", 135)},
            {{{"ANN 150K", "BOB 135K"}, {"ANN 40K", "BOB 5K"}}},
            {"month lists count from 2027-01-06, not 2027-01-01"}},
           // The week's baseline of the 4th was kept while no list used it.
           {"2027-01-08",
            "period A = week\nperiod B = month\n",
            {both("ANN", 160), both("BOB", 140)},
            {{{"ANN 60K", "BOB 40K"}, {"ANN 50K", "BOB 10K"}}},
            {"month lists count from 2027-01-06, not 2027-01-01"}},
           {"2027-01-11",
            "period B = month\n",
            {both("ANN", 170), both("BOB", 200)},
            {{{"BOB 200K", "ANN 170K"}, {"BOB 70K", "ANN 60K"}}},
            {"month lists count from 2027-01-06, not 2027-01-01"}},
           // The week in use again the day after its roll-over: the baseline of the 4th is the
           // week before today's, so it becomes last week's start and today's the week's.
           {"2027-01-12",
            "period A = week\nperiod B = last week\n",
            {both("ANN", 175), both("BOB", 200)},
            {{{kNobodyK, kNobodyK}, {"BOB 100K", "ANN 75K"}}},
            {"week lists count from 2027-01-12, not 2027-01-11",
             "last week lists cover 2027-01-04 to 2027-01-12, not 2027-01-04 to 2027-01-11"}},
           // The month's baseline of the 6th is still there.
           {"2027-01-13",
            "period A = week\nperiod B = month\n",
            {both("ANN", 180), both("BOB", 201)},
            {{{"ANN 5K", "BOB 1K"}, {"BOB 71K", "ANN 70K"}}},
            {"week lists count from 2027-01-12, not 2027-01-11",
             "month lists count from 2027-01-06, not 2027-01-01"}},
       }});

  // One bulletin with this week's uploads, this month's downloads and all-time calls, stacked
  // in letter order.
  const std::string mixed = "period A = week\nperiod B = month\n";
  sequences.push_back(
      {"a bulletin mixing periods",
       kUserRecordSize,
       {"ABF"},
       3,
       {
           {"2027-02-01",
            mixed,
            {{"ANN", {100, 100, 0, 0, 0, 10}},
             {"BOB", {50, 50, 0, 0, 0, 30}},
             {"CAT", {0, 0, 0, 0, 0, 5}}},
            {{{kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyK, kNobodyK, "BOB 30", "ANN 10",
               "CAT 5"}}},
            {"month lists count from 2027-02-01", "week lists count from 2027-02-01"}},
           {"2027-02-03",
            mixed,
            {{"ANN", {120, 110, 0, 0, 0, 11}},
             {"BOB", {90, 60, 0, 0, 0, 31}},
             {"CAT", {5, 40, 0, 0, 0, 6}}},
            {{{"BOB 40K", "ANN 20K", "CAT 5K", "CAT 40K", "ANN 10K", "BOB 10K", "BOB 31", "ANN 11",
               "CAT 6"}}},
            {}},
           {"2027-02-08",  // Monday: the week begins again, the month goes on
            mixed,
            {{"ANN", {130, 150, 0, 0, 0, 12}},
             {"BOB", {95, 60, 0, 0, 0, 31}},
             {"CAT", {5, 45, 0, 0, 0, 7}}},
            {{{kNobodyK, kNobodyK, kNobodyK, "ANN 50K", "CAT 45K", "BOB 10K", "BOB 31", "ANN 12",
               "CAT 7"}}},
            {}},
           {"2027-02-09",
            mixed,
            {{"ANN", {131, 150, 0, 0, 0, 12}},
             {"BOB", {95, 70, 0, 0, 0, 32}},
             {"CAT", {25, 45, 0, 0, 0, 7}}},
            {{{"CAT 20K", "ANN 1K", kNobodyK, "ANN 50K", "CAT 45K", "BOB 20K", "BOB 32", "ANN 12",
               "CAT 7"}}},
            {}},
       }});
  // Both kinds and both `last` kinds at once; uploads and downloads in K, uploaded and downloaded
  // files, all four the same count k for every caller.
  const auto four = [](const char* name, std::int64_t k) { return Caller{name, {k, k, k, k}}; };
  const std::string all_kinds =
      "period A = week\nperiod B = last week\nperiod C = month\nperiod D = last month\n";
  const Lines none_k = {kNobodyK, kNobodyK};
  const Lines none = {kNobody, kNobody};
  // Weeks from Sunday: the week of 2027-12-26 holds New Year's Day, which rolls the month and
  // the year; then the weeks change to Monday's, and the Sunday baseline of 2028-01-02 belongs
  // to the week before Monday 2028-01-03.
  const std::string sunday = all_kinds + "week starts = sunday\n";
  sequences.push_back(
      {"a year change in weeks from Sunday, then from Monday",
       kUserRecordSize,
       {"A", "B", "C", "D"},
       2,
       {
           {"2027-12-26",
            sunday,
            {four("ANN", 100), four("BOB", 100)},
            {{none_k, none_k, none, none}},
            {"week lists count from 2027-12-26", kLastWeekNone + "2027-12-26",
             "month lists count from 2027-12-26, not 2027-12-01", kLastMonthNone + "2027-12-26"}},
           {"2028-01-01",
            sunday,
            {four("ANN", 130), four("BOB", 110)},
            {{{"ANN 30K", "BOB 10K"}, none_k, none, {"ANN 30", "BOB 10"}}},
            {kLastWeekNone + "2027-12-26",
             "last month lists cover 2027-12-26 to 2028-01-01, not 2027-12-01 to 2028-01-01"}},
           {"2028-01-02",
            sunday,
            {four("ANN", 140), four("BOB", 150)},
            {{none_k, {"BOB 50K", "ANN 40K"}, {"BOB 40", "ANN 10"}, {"ANN 30", "BOB 10"}}},
            {"last month lists cover 2027-12-26 to 2028-01-01, not 2027-12-01 to 2028-01-01"}},
           {"2028-01-03",
            all_kinds + "week starts = monday\n",
            {four("ANN", 145), four("BOB", 150)},
            {{none_k, {"ANN 5K", kNobodyK}, {"BOB 40", "ANN 15"}, {"ANN 30", "BOB 10"}}},
            {"last week lists cover 2028-01-02 to 2028-01-03, not 2027-12-27 to 2028-01-03",
             "last month lists cover 2027-12-26 to 2028-01-01, not 2027-12-01 to 2028-01-01"}},
       }});
  return sequences;
}

TEST(PeriodListsTest, DatedSequencesThroughTheRankingAndBulletins) {
  for (const Sequence& sequence : Sequences()) {
    PeriodBbs bbs;
    bbs.record_size = sequence.record_size;
    bbs.bulletins = sequence.bulletins;
    bbs.lines = sequence.lines;
    for (const Day& day : sequence.days) {
      SCOPED_TRACE(std::string(sequence.label) + ", " + day.today);
      const DayResult result = bbs.Run(day.today, day.ini, day.callers);
      EXPECT_EQ(result.exit, ExitCode::kSuccess);
      EXPECT_EQ(result.errors, Lines{});
      EXPECT_EQ(result.warnings, Warned(day.warnings));
      for (std::size_t b = 0; b < sequence.bulletins.size(); ++b) {
        if (sequence.bulletins[b].empty()) continue;
        EXPECT_EQ(result.bulletins[b], day.bulletins[b]) << "bulletin " << b + 1;
      }
    }
  }
}

// A kind no longer in use is neither rolled over nor rewritten: a run that uses only the other
// kind, and changes none of its baselines, leaves ZARVINE.SNP byte for byte.
TEST(PeriodListsTest, AKindNoLongerInUseLeavesTheFileAlone) {
  PeriodBbs bbs;
  bbs.bulletins = {"A"};
  const std::vector<Caller> callers = {{"ANN", {100}}};
  ASSERT_EQ(bbs.Run("2027-01-06", "period A = week\nperiod B = month\n", callers).exit,
            ExitCode::kSuccess);
  const Bytes kept = ReadBytes(bbs);
  ASSERT_FALSE(kept.empty());
  // Two weeks on, the week unused: nothing to write.
  const DayResult later = bbs.Run("2027-01-20", "period A = month\n", {{"ANN", {150}}});
  EXPECT_EQ(later.exit, ExitCode::kSuccess);
  EXPECT_EQ(later.bulletins[0], (Lines{"ANN 50K", kNobodyK, kNobodyK}));
  EXPECT_EQ(ReadBytes(bbs), kept);
}

// ZARVINE.SNP cut short stops the run; put back from a backup against a user file restored
// from an older one, the start-over rule holds at its threshold in a file of 600 records: more
// than 1% of 600 is 7 records now holding another name and a lower counter.
TEST(PeriodListsTest, BaselinesRestoredAgainstAUserFileRestoredOf600Records) {
  const std::string ini = "period A = week\nperiod B = last week\n";
  std::vector<Caller> all;
  for (int i = 0; i < 600; ++i) all.push_back({"U" + std::to_string(i), {100, 100}});
  for (const int taken : {6, 7}) {
    SCOPED_TRACE(std::to_string(taken) + " records taken over");
    PeriodBbs bbs;
    bbs.bulletins = {"A", "B"};
    ASSERT_EQ(bbs.Run("2027-01-04", ini, all).exit, ExitCode::kSuccess);
    const Bytes backup = ReadBytes(bbs);

    std::vector<Caller> tuesday = all;
    tuesday[5].counters = {130, 100};
    const DayResult ran = bbs.Run("2027-01-05", ini, tuesday);
    EXPECT_EQ(ran.bulletins[0], (Lines{"U5 30K", kNobodyK, kNobodyK}));

    // Cut short: one line, exit code 2, no bulletin written, the file as it was.
    Bytes cut = backup;
    cut.resize(cut.size() - 20);
    WriteBytes(bbs, cut);
    bbs.bbs.ClearWritten();
    const DayResult stopped = bbs.Run("2027-01-06", ini, tuesday);
    EXPECT_EQ(stopped.exit, ExitCode::kFileError);
    ASSERT_EQ(stopped.errors.size(), 1u);
    const std::string start = "zarvine: ZARVINE.SNP (" + bbs.Snapshot() + "): damaged: ";
    EXPECT_EQ(stopped.errors[0].rfind(start, 0), 0u) << stopped.errors[0];
    EXPECT_NE(stopped.errors[0].find("put ZARVINE.SNP.OLD back in its place, or remove "
                                     "ZARVINE.SNP to start the periods over"),
              std::string::npos)
        << stopped.errors[0];
    EXPECT_TRUE(bbs.bbs.Written().empty());
    EXPECT_EQ(ReadBytes(bbs), cut);

    // Both restored: the user file's records 2, 52, 102, ... held by other callers.
    WriteBytes(bbs, backup);
    std::vector<Caller> restored = tuesday;
    for (int i = 0; i < taken; ++i) {
      restored[static_cast<std::size_t>(i) * 50] = {"NEW" + std::to_string(i), {1, 1}};
    }
    restored[5].counters = {130, 130};
    const DayResult wednesday = bbs.Run("2027-01-06", ini, restored);
    EXPECT_EQ(wednesday.exit, ExitCode::kSuccess);
    std::vector<Caller> thursday = restored;
    thursday[5].counters = {135, 135};
    thursday[0].counters = {4, 4};
    const DayResult next = bbs.Run("2027-01-07", ini, thursday);
    EXPECT_EQ(next.exit, ExitCode::kSuccess);
    if (taken == 6) {
      // Below the threshold, each of those records (not Deleted) holds another name and a
      // lower counter, which cannot be followed: they count 0 for the rest of the week, said
      // once, and the baseline learns it; every other one counts from the baseline of the 4th.
      EXPECT_EQ(wednesday.warnings,
                Warned({kLastWeekNone + "2027-01-04",
                        "week lists: 6 records hold another name and a lower counter; they count "
                        "0 until the next week"}));
      EXPECT_EQ(wednesday.bulletins[0], (Lines{"U5 30K", kNobodyK, kNobodyK}));
      EXPECT_NE(ReadBytes(bbs), backup);
      EXPECT_EQ(next.warnings, Warned({kLastWeekNone + "2027-01-04"}));
      EXPECT_EQ(next.bulletins[0], (Lines{"U5 35K", kNobodyK, kNobodyK}));
    } else {
      // Begun anew on Wednesday: empty lists, the count in the warning, Thursday from then.
      EXPECT_EQ(wednesday.warnings,
                Warned({"7 of the 600 user records of the week baseline of 2027-01-04 now hold "
                        "another name or a lower counter, so the user file was packed, "
                        "renumbered or restored from a backup: week lists begin anew from "
                        "2027-01-06, and last week lists are empty",
                        "week lists count from 2027-01-06, not 2027-01-04"}));
      EXPECT_EQ(wednesday.bulletins[0], (Lines{kNobodyK, kNobodyK, kNobodyK}));
      EXPECT_EQ(next.warnings, Warned({"week lists count from 2027-01-06, not 2027-01-04",
                                       kLastWeekNone + "2027-01-06"}));
      EXPECT_EQ(next.bulletins[0], (Lines{"U5 5K", "NEW0 3K", kNobodyK}));
    }
    EXPECT_EQ(wednesday.bulletins[1], (Lines{kNobodyK, kNobodyK, kNobodyK}));
    EXPECT_EQ(next.bulletins[1], (Lines{kNobodyK, kNobodyK, kNobodyK}));
  }
}

}  // namespace
}  // namespace zarvine

namespace zarvine {
namespace {

// A counter the sysop reset counts 0 for the rest of the week, even once it climbs back above
// its baseline (BOB's 600 on Friday is no gain of 100), and the whole week counts 0 in last
// week's list: the run that found it lowered kept it frozen in ZARVINE.SNP.
TEST(PeriodListsTest, ACounterResetCountsNothingForTheRestOfTheWeek) {
  PeriodBbs bbs;
  bbs.bulletins = {"E", "F"};
  bbs.lines = 2;
  const std::string ini = "period E = week\nperiod F = last week\n";
  // Posts, and calls kept equal to them, so that F ranks the same counts as E.
  const auto posts = [](const char* name, std::int64_t n) {
    return Caller{name, {0, 0, 0, 0, n, n}};
  };
  ASSERT_EQ(bbs.Run("2027-01-04", ini, {posts("ANN", 10), posts("BOB", 500)}).exit,
            ExitCode::kSuccess);
  EXPECT_EQ(bbs.Run("2027-01-06", ini, {posts("ANN", 15), posts("BOB", 0)}).bulletins[0],
            (Lines{"ANN 5", kNobody}));
  EXPECT_EQ(bbs.Run("2027-01-08", ini, {posts("ANN", 16), posts("BOB", 600)}).bulletins[0],
            (Lines{"ANN 6", kNobody}));
  EXPECT_EQ(bbs.Run("2027-01-11", ini, {posts("ANN", 16), posts("BOB", 600)}).bulletins[1],
            (Lines{"ANN 6", kNobody}));
}

// Read beside the baselines, the user file is still checked against the layout picked from
// RENEGADE.DAT's size: a sysop record with no name there stops the run before ZARVINE.SNP or a
// bulletin is written. The earliest generation's user file is never told apart by the sysop.
TEST(PeriodListsTest, ASysopRecordWithNoNameStopsTheRunAtALayoutPickedFromTheSize) {
  struct {
    const char* label;
    std::size_t record_size;
    const char* sysop_name;
    const char* stop;  // the start of the error line, "" for none
  } cases[] = {
      {"562 bytes, no name", 562, "",
       "zarvine: USERS.DAT: the sysop record (record 1) has no plausible name at the 562-byte "
       "layout picked from RENEGADE.DAT's size, 11392 bytes"},
      {"562 bytes, a control byte", 562, "SYS\x01OP",
       "zarvine: USERS.DAT: the sysop record (record 1) has no plausible name at the 562-byte "
       "layout picked from RENEGADE.DAT's size, 11392 bytes"},
      {"528 bytes, no name", 528, "",
       "zarvine: USERS.DAT: the sysop record (record 1) has no plausible name at the 528-byte "
       "layout picked from RENEGADE.DAT's size, 11323 bytes"},
      {"562 bytes, named", 562, "SYSOP", ""},
      {"1567 bytes, no name", 1567, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PeriodBbs bbs;
    bbs.record_size = c.record_size;
    bbs.bulletins = {"A"};
    bbs.sysop_name = c.sysop_name;
    const DayResult result = bbs.Run("2027-01-06", "period A = week\n", {{"ANN", {100}}});
    if (*c.stop == '\0') {
      EXPECT_EQ(result.exit, ExitCode::kSuccess);
      EXPECT_EQ(result.errors, Lines{});
      EXPECT_TRUE(MemoryFileText(bbs.bbs.tree, bbs.Snapshot()).has_value());
      continue;
    }
    EXPECT_EQ(result.exit, ExitCode::kFileError);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].rfind(c.stop, 0), 0u) << result.errors[0];
    EXPECT_FALSE(MemoryFileText(bbs.bbs.tree, bbs.Snapshot()).has_value());
    EXPECT_TRUE(bbs.bbs.Written().empty());
  }
}

}  // namespace
}  // namespace zarvine
