// The seven top lists, A to G: one row each says what the list ranks and how its ranked lines
// show it. Ranking (stats/rank_lists.cc), the value texts of the ranked lines with their
// suffixes (stats/value_text.cc, by unit), the first-run titles (settings/config_file.cc) and the
// menus' letters (config_ui/) all read this table.
//
// To add a list: add its row below and raise kListCount. The settings record has room for exactly
// seven titles, user counts and letter bits (ZARVINE.CFG is 425 bytes, a letter set is one byte),
// so an eighth list also needs a place to store those (settings/config_file.h), and the main and
// sub-bulletin menus a line to show it on.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zarvine {

inline constexpr int kListCount = 7;

/// What a list's values are: kilobytes ("K", "M" or "G" after the value), a count ("k" or "M"
/// after a large one), or a ratio of two counters (two decimals while they fit).
enum class ListUnit { kKilobytes, kCount, kRatio };

/// The counters of a user that lists rank, whatever record layout they were read from.
enum class Counter { kUploadK, kDownloadK, kUploadFiles, kDownloadFiles, kPosts, kCalls };
inline constexpr int kCounterCount = 6;

constexpr std::size_t CounterIndex(Counter counter) { return static_cast<std::size_t>(counter); }

struct TopList {
  char letter;                     // 'A'..'G': the sub-bulletin's name in the menus and letter sets
  std::string_view default_title;  // the title a first run stores (at most 30 characters)
  Counter counter;                 // the counter ranked, or the numerator of a ratio
  Counter per;                     // kRatio only: the denominator (a user with 0 of it ranks 0)
  ListUnit unit;
};

/// Row s - 1 is list s (1..7), sub-bulletin 'A' + s - 1.
inline constexpr std::array<TopList, kListCount> kTopLists = {{
    {'A', "Top Uploaders in K", Counter::kUploadK, Counter::kUploadK, ListUnit::kKilobytes},
    {'B', "Top Downloaders in K", Counter::kDownloadK, Counter::kDownloadK, ListUnit::kKilobytes},
    {'C', "Top Uploaders in Files", Counter::kUploadFiles, Counter::kUploadFiles, ListUnit::kCount},
    {'D', "Top Dowloaders in Files", Counter::kDownloadFiles, Counter::kDownloadFiles,
     ListUnit::kCount},
    {'E', "Top Posters", Counter::kPosts, Counter::kPosts, ListUnit::kCount},
    {'F', "Top Callers", Counter::kCalls, Counter::kCalls, ListUnit::kCount},
    {'G', "Top Post/Call Ratios", Counter::kPosts, Counter::kCalls, ListUnit::kRatio},
}};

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
