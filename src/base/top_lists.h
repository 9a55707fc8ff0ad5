// The seven top lists, A to G, and the statistics they rank: two tables.
//
// kStatistics: one row a statistic, what it counts and how its value is written. To add a
// statistic, add its row; a counter no row reads yet also needs its place in Counter (and
// kCounterCount) and its field in every row of kUserRecordLayouts (stats/user_file.h).
//
// kListDefaults: one row a list letter, its first-run title and the statistic it ranks, named as
// in kStatistics (a name no row has fails to compile). The settings files have room for exactly
// seven lists (ZARVINE.CFG is 425 bytes, a letter set one byte), so an eighth row fails to compile
// in settings/config_file.h, which says why.
//
// kTopLists joins the two: ranking (stats/rank_lists.cc), the value texts of the ranked lines
// (stats/value_text.cc, by unit), the first-run titles (settings/config_file.cc), the letters
// ZARVINE.INI takes (settings/zarvine_ini.cc) and the menus' letters (config_ui/) all read it.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace zarvine {

/// What a list's values are: kilobytes ("K", "M" or "G" after the value), a count ("k" or "M"
/// after a large one), or a ratio of two counters (two decimals while they fit).
enum class ListUnit { kKilobytes, kCount, kRatio };

/// The counters of a user that lists rank, whatever record layout they were read from. A new one
/// goes last, with kCounterCount raised, and gets its field in every row of kUserRecordLayouts
/// (stats/user_file.h, which fails to compile while a row lacks it).
enum class Counter {
  kUploadK,
  kDownloadK,
  kUploadFiles,
  kDownloadFiles,
  kPosts,
  kCalls,
  kTimeOnline,  // total minutes online
  kEmailSent,   // private mail sent
  kFeedback,    // mail sent to the sysop
  kFilePoints,  // file points on hand (not every layout holds them)
};
inline constexpr int kCounterCount = 10;

/// The counters every period baseline holds (ZARVINE.SNP's fixed columns): the first six of
/// Counter. A baseline holds a later one, a further counter, in a column of its own only while
/// a list of its kind of period ranks it.
inline constexpr int kBaselineCounterCount = 6;
/// The further counters: Counter kBaselineCounterCount + f is further counter f.
inline constexpr int kFurtherCounterCount = kCounterCount - kBaselineCounterCount;

constexpr std::size_t CounterIndex(Counter counter) { return static_cast<std::size_t>(counter); }

/// What a ratio is when its denominator is 0 or below: 0 (the user ranks nowhere), or the
/// numerator divided by 1.
enum class NoDenominator { kZero, kByOne };

/// A statistic a list can rank.
struct Statistic {
  std::string_view name;    // lower case, single spaces
  std::string_view counts;  // what it counts
  Counter counter;          // the counter ranked, or the numerator of a ratio
  Counter per;              // kRatio only: the denominator
  ListUnit unit;            // how its value is written: kKilobytes with "K", "M" or "G"
  NoDenominator no_per = NoDenominator::kZero;  // kRatio only: a denominator of 0 or below
};

inline constexpr Statistic kStatistics[] = {
    {"uploaded kilobytes", "kilobytes uploaded", Counter::kUploadK, Counter::kUploadK,
     ListUnit::kKilobytes},
    {"downloaded kilobytes", "kilobytes downloaded", Counter::kDownloadK, Counter::kDownloadK,
     ListUnit::kKilobytes},
    {"uploaded files", "files uploaded", Counter::kUploadFiles, Counter::kUploadFiles,
     ListUnit::kCount},
    {"downloaded files", "files downloaded", Counter::kDownloadFiles, Counter::kDownloadFiles,
     ListUnit::kCount},
    {"posts", "messages posted", Counter::kPosts, Counter::kPosts, ListUnit::kCount},
    {"calls", "calls to the BBS", Counter::kCalls, Counter::kCalls, ListUnit::kCount},
    {"posts per call", "posts divided by calls", Counter::kPosts, Counter::kCalls,
     ListUnit::kRatio},
    {"minutes online", "minutes spent online", Counter::kTimeOnline, Counter::kTimeOnline,
     ListUnit::kCount},
    {"email sent", "private mail sent", Counter::kEmailSent, Counter::kEmailSent, ListUnit::kCount},
    {"feedback", "mail sent to the sysop", Counter::kFeedback, Counter::kFeedback,
     ListUnit::kCount},
    {"file points", "file points on hand", Counter::kFilePoints, Counter::kFilePoints,
     ListUnit::kCount},
    {"upload ratio", "uploaded kilobytes per downloaded kilobyte", Counter::kUploadK,
     Counter::kDownloadK, ListUnit::kRatio, NoDenominator::kByOne},
};

inline constexpr std::size_t kStatisticCount = std::size(kStatistics);

/// A list letter's first-run values.
struct ListDefault {
  char letter;                     // 'A'..'G': the sub-bulletin's name in the menus and letter sets
  std::string_view default_title;  // the title a first run stores (at most 30 characters)
  std::string_view statistic;      // the name of a row of kStatistics
};

/// Row s - 1 is list s (1..7), sub-bulletin 'A' + s - 1.
inline constexpr ListDefault kListDefaults[] = {
    {'A', "Top Uploaders in K", "uploaded kilobytes"},
    {'B', "Top Downloaders in K", "downloaded kilobytes"},
    {'C', "Top Uploaders in Files", "uploaded files"},
    {'D', "Top Dowloaders in Files", "downloaded files"},
    {'E', "Top Posters", "posts"},
    {'F', "Top Callers", "calls"},
    {'G', "Top Post/Call Ratios", "posts per call"},
};

inline constexpr int kListCount = static_cast<int>(std::size(kListDefaults));

/// The row of kStatistics named `name`; kStatistics' size when none is.
constexpr std::size_t StatisticIndex(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kStatistics) && kStatistics[i].name != name) ++i;
  return i;
}

static_assert(
    [] {
      for (const ListDefault& list : kListDefaults) {
        if (StatisticIndex(list.statistic) == std::size(kStatistics)) return false;
      }
      for (std::size_t i = 0; i < std::size(kStatistics); ++i) {
        if (StatisticIndex(kStatistics[i].name) != i) return false;
      }
      return true;
    }(),
    "every list's statistic is a row of kStatistics, and no two rows have one name");

/// A list: its letter and first-run title, and what its statistic ranks.
struct TopList {
  char letter;                     // 'A'..'G': the sub-bulletin's name in the menus and letter sets
  std::string_view default_title;  // the title a first run stores (at most 30 characters)
  Counter counter;                 // the counter ranked, or the numerator of a ratio
  Counter per;                     // kRatio only: the denominator
  ListUnit unit;
  NoDenominator no_per;   // kRatio only: a denominator of 0 or below
  std::size_t statistic;  // its row of kStatistics
};

/// kListDefaults with each row's statistic looked up.
inline constexpr std::array<TopList, kListCount> kTopLists = [] {
  std::array<TopList, kListCount> lists{};
  for (std::size_t s = 0; s < lists.size(); ++s) {
    const ListDefault& list = kListDefaults[s];
    const Statistic& statistic = kStatistics[StatisticIndex(list.statistic)];
    lists[s] = {list.letter,
                list.default_title,
                statistic.counter,
                statistic.per,
                statistic.unit,
                statistic.no_per,
                StatisticIndex(list.statistic)};
  }
  return lists;
}();

/// The row of list s (1..kListCount).
constexpr const TopList& TopListOf(int s) { return kTopLists[static_cast<std::size_t>(s - 1)]; }

/// The list (1..kListCount) whose letter is `letter` (a capital), or 0 when no list has it.
constexpr int ListOfLetter(int letter) {
  for (int s = 1; s <= kListCount; ++s) {
    if (TopListOf(s).letter == letter) return s;
  }
  return 0;
}

static_assert(kTopLists.size() == kListCount);
static_assert(
    [] {
      for (int s = 1; s <= kListCount; ++s) {
        if (TopListOf(s).letter != 'A' + s - 1) return false;
        if (TopListOf(s).default_title.size() > 30) return false;
      }
      return true;
    }(),
    "lists are lettered A, B, ... in order, and their titles fit a Str[30]");

}  // namespace zarvine
