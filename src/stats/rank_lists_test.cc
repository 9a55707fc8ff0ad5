#include "stats/rank_lists.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stats/ranking_loop.h"
#include "stats/test_user_records.h"

namespace zarvine {
namespace {

using Counts = std::array<std::uint8_t, kListCount>;

struct Counters {
  std::int32_t upload_k = 0;
  std::int32_t download_k = 0;
  std::uint16_t upload_files = 0;
  std::uint16_t download_files = 0;
  std::uint16_t posts = 0;
  std::uint16_t calls = 0;
  // The further counters, which the statistics beyond the six rank.
  std::int32_t time_online = 0;
  std::int32_t email_sent = 0;
  std::int32_t feedback = 0;
  std::int32_t file_points = 0;
};

UserStatistics User(const std::string& name, Counters counters) {
  UserStatistics user;
  user.Name = MakeStr<36>(name);
  CounterOf(user, Counter::kUploadK) = counters.upload_k;
  CounterOf(user, Counter::kDownloadK) = counters.download_k;
  CounterOf(user, Counter::kUploadFiles) = counters.upload_files;
  CounterOf(user, Counter::kDownloadFiles) = counters.download_files;
  CounterOf(user, Counter::kPosts) = counters.posts;
  CounterOf(user, Counter::kCalls) = counters.calls;
  CounterOf(user, Counter::kTimeOnline) = counters.time_online;
  CounterOf(user, Counter::kEmailSent) = counters.email_sent;
  CounterOf(user, Counter::kFeedback) = counters.feedback;
  CounterOf(user, Counter::kFilePoints) = counters.file_points;
  return user;
}

// A ranked value exactly: "n" in a list of whole numbers, "n/d" (as stored, not reduced) for
// posts per call; 0 is "0" in either.
std::string ValueText(int list, const RankValue& value) {
  if (TopListOf(list).unit != ListUnit::kRatio || value.numerator == 0) {
    return std::to_string(value.numerator);
  }
  return std::to_string(value.numerator) + "/" + std::to_string(value.denominator);
}

// The ranked lines of one list as (name, exact value) for positions 1..length.
std::vector<std::pair<std::string, std::string>> Ranked(const RankLists& lists, int list) {
  std::vector<std::pair<std::string, std::string>> lines;
  const RankList& ranked = lists[static_cast<std::size_t>(list - 1)];
  for (int p = 0; p < ranked.length; ++p) {
    lines.emplace_back(NameAt(ranked, p + 1).Text(), ValueText(list, ValueAt(ranked, p + 1)));
  }
  return lines;
}

const std::pair<std::string, std::string> kNobody{"<Nobody>", "0"};

struct OfferCase {
  const char* label;
  Counts counts;
  std::vector<UserStatistics> users;  // in file order
  int list;
  std::vector<std::pair<std::string, std::string>> expected;
};

TEST(OfferUserTest, RanksByTheRules) {
  const std::string name36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  UserStatistics long_length = User(name36, {.upload_k = 4});
  long_length.Name.length = 200;  // a damaged length byte: the 36 characters there are the name

  const std::vector<OfferCase> cases = {
      {"r3 goes below r1 and r4 pushes it out",
       {3, 25, 25, 25, 25, 25, 25},
       {User("r1", {.upload_k = 5}), User("r2", {.upload_k = 7}), User("r3", {.upload_k = 5}),
        User("r4", {.upload_k = 9})},
       1,
       {{"r4", "9"}, {"r2", "7"}, {"r1", "5"}}},
      {"equal values keep file order; a later equal one is passed over when the list is full",
       {25, 25, 25, 2, 25, 25, 25},
       {User("a", {.download_files = 3}), User("b", {.download_files = 3}),
        User("c", {.download_files = 3})},
       4,
       {{"a", "3"}, {"b", "3"}}},
      {"two posters in ten positions, the rest nobody",
       {25, 25, 25, 25, 10, 25, 25},
       {User("quiet", {}), User("p1", {.posts = 4}), User("p2", {.posts = 9})},
       5,
       {{"p2", "9"},
        {"p1", "4"},
        kNobody,
        kNobody,
        kNobody,
        kNobody,
        kNobody,
        kNobody,
        kNobody,
        kNobody}},
      {"negative UploadK never enters",
       {3, 25, 25, 25, 25, 25, 25},
       {User("minus", {.upload_k = -1}), User("min", {.upload_k = INT32_MIN}),
        User("one", {.upload_k = 1})},
       1,
       {{"one", "1"}, kNobody, kNobody}},
      {"DownloadK compares signed 32-bit",
       {25, 2, 25, 25, 25, 25, 25},
       {User("big", {.download_k = INT32_MAX}), User("negative", {.download_k = -5}),
        User("small", {.download_k = 2})},
       2,
       {{"big", "2147483647"}, {"small", "2"}}},
      {"Words compare unsigned",
       {25, 25, 2, 25, 25, 25, 25},
       {User("low", {.upload_files = 1}), User("top", {.upload_files = 65535})},
       3,
       {{"top", "65535"}, {"low", "1"}}},
      {"calls list",
       {25, 25, 25, 25, 25, 2, 25},
       {User("a", {.calls = 10}), User("b", {.calls = 11}), User("c", {.calls = 10})},
       6,
       {{"b", "11"}, {"a", "10"}}},
      {"ratio: no calls is 0; 1/8 after an earlier 3/24, before a later 2/16",
       {25, 25, 25, 25, 25, 25, 4},
       {User("nocalls", {.posts = 5, .calls = 0}), User("e", {.posts = 3, .calls = 24}),
        User("x", {.posts = 1, .calls = 8}), User("y", {.posts = 2, .calls = 16})},
       7,
       {{"e", "3/24"}, {"x", "1/8"}, {"y", "2/16"}, kNobody}},
      {"ratio: close fractions of 16-bit numbers stay apart",
       {25, 25, 25, 25, 25, 25, 3},
       {User("lower", {.posts = 65533, .calls = 65534}),
        User("higher", {.posts = 65534, .calls = 65535}), User("half", {.posts = 1, .calls = 2})},
       7,
       {{"higher", "65534/65535"}, {"lower", "65533/65534"}, {"half", "1/2"}}},
      {"SubUserCount 0 ranks nothing",
       {0, 25, 25, 25, 25, 25, 25},
       {User("a", {.upload_k = 100})},
       1,
       {}},
      {"a 36-character name is kept whole; a length byte above 36 reads as 36",
       {2, 25, 25, 25, 25, 25, 25},
       {User(name36, {.upload_k = 5}), long_length},
       1,
       {{name36, "5"}, {name36, "4"}}},
      {"control bytes, 127 and % become ?; |, ^ and bytes above 127 stay",
       {1, 25, 25, 25, 25, 25, 25},
       {User(std::string("a%b\x01\x1f\x7f|^\xe9 \x80") + '\0' + "z", {.upload_k = 1})},
       1,
       {{"a?b???|^\xe9 \x80?z", "1"}}},
  };
  for (const OfferCase& c : cases) {
    RankLists lists;
    ClearRankLists(lists, c.counts);
    for (const UserStatistics& user : c.users) OfferUser(lists, user);
    EXPECT_EQ(Ranked(lists, c.list), c.expected) << c.label;
  }
}

TEST(OfferUserTest, ListsOfDifferentLengthsRankIndependently) {
  RankLists lists;
  ClearRankLists(lists, {3, 10, 0, 0, 0, 0, 0});
  for (int i = 1; i <= 12; ++i) {
    OfferUser(lists, User("u" + std::to_string(i), {.upload_k = i, .download_k = 100 - i}));
  }
  EXPECT_EQ(Ranked(lists, 1), (std::vector<std::pair<std::string, std::string>>{
                                  {"u12", "12"}, {"u11", "11"}, {"u10", "10"}}));
  std::vector<std::pair<std::string, std::string>> expected_b;
  for (int i = 1; i <= 10; ++i)
    expected_b.emplace_back("u" + std::to_string(i), std::to_string(100 - i));
  EXPECT_EQ(Ranked(lists, 2), expected_b);
}

// Each list ranks the counters it is given: A a period's, B and G the records' own; C is given
// nothing and ranks nobody, though the records' own UploadFiles would enter it.
TEST(OfferUserEachTest, EachListRanksTheCountersItIsGiven) {
  RankLists lists;
  ClearRankLists(lists, {2, 2, 2, 0, 0, 0, 2});
  const std::vector<std::pair<UserStatistics, UserStatistics>> records = {
      // the record's own counters, its counters over a period
      {User("ANN", {.upload_k = 900, .download_k = 5, .upload_files = 9, .posts = 4, .calls = 8}),
       User("ANN", {.upload_k = 10})},
      {User("BEN", {.upload_k = 100, .download_k = 50, .upload_files = 1, .posts = 1, .calls = 1}),
       User("BEN", {.upload_k = 60})},
      {User("CY", {.upload_k = 500, .download_k = 7, .upload_files = 3, .posts = 0, .calls = 3}),
       User("CY", {.upload_k = 0})},
  };
  for (const auto& [own, period] : records) {
    OfferUserEach(lists, own.Name,
                  {&period.counters, &own.counters, nullptr, &own.counters, &own.counters,
                   &own.counters, &own.counters});
  }
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Ranked(lists, 1), (Lines{{"BEN", "60"}, {"ANN", "10"}}));  // not ANN's 900
  EXPECT_EQ(Ranked(lists, 2), (Lines{{"BEN", "50"}, {"CY", "7"}}));
  EXPECT_EQ(Ranked(lists, 3), (Lines{kNobody, kNobody}));
  EXPECT_EQ(Ranked(lists, 7), (Lines{{"BEN", "1/1"}, {"ANN", "4/8"}}));  // exact fractions
}

// True when a user with these counters, offered to list s alone, takes a position in it.
bool EntersList(const RankLists& lists, int s, const UserCounters& counters) {
  RankLists offered = lists;
  std::array<const UserCounters*, kListCount> each{};
  each[static_cast<std::size_t>(s - 1)] = &counters;
  OfferUserEach(offered, MakeStr<36>("NEWCOMER"), each);
  for (int position = 1; position <= kRankPositions; ++position) {
    if (NameAt(offered[static_cast<std::size_t>(s - 1)], position).Text() == "NEWCOMER")
      return true;
  }
  return false;
}

// A list's entry threshold is the value at its last ranked position: a value enters the list
// exactly when it is greater (a tie does not).
TEST(EntryThresholdsTest, AValueEntersExactlyWhenItIsGreater) {
  RankLists lists;
  Counts counts{};
  counts.fill(3);
  counts[1] = 0;  // list B ranks nobody
  ClearRankLists(lists, counts);
  OfferUser(lists, User("ANN", {50, 9, 7, 0, 30, 10}));
  OfferUser(lists, User("BOB", {20, 9, 5, 0, 10, 5}));
  OfferUser(lists, User("CAT", {80, 9, 6, 0, 5, 1}));
  const std::array<std::int32_t, kListCount> thresholds = EntryThresholds(lists);
  constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();
  // A: 80, 50, 20; B: no position; C: 7, 6, 5; D: three positions of 0; E: 30, 10, 5;
  // F: 10, 5, 1; G is a ratio list.
  EXPECT_EQ(thresholds, (std::array<std::int32_t, kListCount>{20, kNever, 5, 0, 5, 1, kNever}));
  for (int s = 1; s <= 6; ++s) {
    const std::int32_t threshold = thresholds[static_cast<std::size_t>(s - 1)];
    for (const std::int64_t value :
         {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{threshold} - 1,
          std::int64_t{threshold}, std::int64_t{threshold} + 1}) {
      if (s == 2 && value > 0) continue;  // beyond INT32_MAX: no stored counter
      UserCounters counters{};
      counters[CounterIndex(TopListOf(s).counter)] = value;
      EXPECT_EQ(EntersList(lists, s, counters), value > threshold)
          << "list " << s << " value " << value;
    }
  }
  // G: ANN 30/10, BOB 10/5, CAT 5/1 rank 5/1, 30/10, 10/5; its last is 10/5 = 2.
  const RatioThreshold g = RatioEntryThreshold(lists, 7);
  EXPECT_TRUE(g.ranks);
  EXPECT_EQ(g.numerator * 5, g.denominator * 10);
  struct {
    std::int64_t posts, calls;
    bool enters;
  } ratios[] = {{4, 2, false},     {6, 3, false}, {5, 2, true},   {201, 100, true},
                {199, 100, false}, {7, 0, false}, {7, -1, false}, {0, 5, false}};
  for (const auto& r : ratios) {
    UserCounters counters{};
    counters[CounterIndex(Counter::kPosts)] = r.posts;
    counters[CounterIndex(Counter::kCalls)] = r.calls;
    EXPECT_EQ(EntersList(lists, 7, counters), r.enters) << r.posts << "/" << r.calls;
    EXPECT_EQ(BeatsRatioThreshold(g, r.posts, r.calls), r.enters) << r.posts << "/" << r.calls;
  }
  EXPECT_FALSE(RatioEntryThreshold(lists, 2).ranks);  // B ranks no position
}

TEST(ClearRankListsTest, LengthIsTheCountUpTo25AndEveryPositionIsNobody) {
  RankLists lists;
  ClearRankLists(lists, {25, 25, 25, 25, 25, 25, 25});
  for (int i = 0; i < 30; ++i) OfferUser(lists, User("x", {1, 1, 1, 1, 1, 1}));
  ClearRankLists(lists, {0, 1, 24, 25, 26, 200, 255});
  const int expected_length[] = {0, 1, 24, 25, 25, 25, 25};
  for (int s = 0; s < kListCount; ++s) {
    const RankList& list = lists[static_cast<std::size_t>(s)];
    EXPECT_EQ(list.length, expected_length[s]) << "list " << s + 1;
    for (int p = 1; p <= kRankPositions; ++p) {
      EXPECT_EQ(NameAt(list, p).Text(), "<Nobody>") << "list " << s + 1;
      EXPECT_EQ(ValueAt(list, p).numerator, 0) << "list " << s + 1;
    }
  }
  // SubUserCount above 25: twenty-six users, the top 25 rank.
  for (int i = 1; i <= 26; ++i)
    OfferUser(lists,
              User("u" + std::to_string(i), {.posts = 1, .calls = static_cast<std::uint16_t>(i)}));
  const RankList& calls = lists[5];
  EXPECT_EQ(NameAt(calls, 1).Text(), "u26");
  EXPECT_EQ(NameAt(calls, 25).Text(), "u2");
}

// The literal ranking procedure: walk down while the value is not greater, shift down, insert.
void OfferByWalking(std::vector<std::pair<RankValue, std::string>>& list, const RankValue& value,
                    const std::string& name, bool fraction) {
  auto greater = [&](const RankValue& a, const RankValue& b) {
    if (fraction) {
      return static_cast<double>(a.numerator) / a.denominator >
             static_cast<double>(b.numerator) / b.denominator;
    }
    return a.numerator > b.numerator;
  };
  std::size_t p = 0;
  while (p < list.size() && !greater(value, list[p].first)) ++p;
  if (p == list.size()) return;
  for (std::size_t q = list.size() - 1; q > p; --q) list[q] = list[q - 1];
  list[p] = {value, name};
}

// Offers the users in order both to the lists and to the walk-down procedure, and compares every
// position of every list, ranked or not.
void ExpectWalkDownResult(const char* label, const Counts& counts,
                          const std::vector<Counters>& users) {
  RankLists lists;
  ClearRankLists(lists, counts);
  std::vector<std::vector<std::pair<RankValue, std::string>>> walked(kListCount);
  for (int s = 0; s < kListCount; ++s) {
    walked[static_cast<std::size_t>(s)].assign(counts[static_cast<std::size_t>(s)],
                                               {RankValue{}, "<Nobody>"});
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    const Counters& counters = users[i];
    const std::string name = "u" + std::to_string(i);
    OfferUser(lists, User(name, counters));
    const RankValue values[] = {
        {counters.upload_k, 1},
        {counters.download_k, 1},
        {counters.upload_files, 1},
        {counters.download_files, 1},
        {counters.posts, 1},
        {counters.calls, 1},
        counters.calls == 0 ? RankValue{0, 1} : RankValue{counters.posts, counters.calls}};
    for (int s = 0; s < kListCount; ++s) {
      OfferByWalking(walked[static_cast<std::size_t>(s)], values[s], name, s == 6);
    }
  }
  for (int s = 0; s < kListCount; ++s) {
    const RankList& list = lists[static_cast<std::size_t>(s)];
    const auto& expected = walked[static_cast<std::size_t>(s)];
    for (std::size_t p = 0; p < expected.size(); ++p) {
      const int position = static_cast<int>(p) + 1;
      EXPECT_EQ(NameAt(list, position).Text(), expected[p].second)
          << label << ": list " << s + 1 << " position " << position;
      EXPECT_EQ(ValueText(s + 1, ValueAt(list, position)), ValueText(s + 1, expected[p].first))
          << label << ": list " << s + 1 << " position " << position;
    }
  }
}

TEST(OfferUserTest, MatchesTheWalkDownProcedureOnManyUsers) {
  // Small value ranges give many ties, which is where a shortcut would go wrong.
  std::mt19937 random(7);
  std::vector<Counters> spread;
  for (int i = 0; i < 5000; ++i) {
    const auto small = [&](int limit) { return static_cast<std::uint16_t>(random() % limit); };
    spread.push_back(Counters{static_cast<std::int32_t>(random() % 400) - 100,
                              static_cast<std::int32_t>(random() % 3000), small(60), small(60),
                              small(9), small(9)});
  }

  // Rising values, the costliest order: every user enters lists 1..4 at position 1 or, when it
  // only ties the one there, just below the users with its value. Each value comes three times,
  // as v, v, v in lists 1..4 and as v/(v+1) written three ways in list 7.
  std::vector<Counters> rising;
  for (int i = 0; i < 5000; ++i) {
    const int v = i / 3;
    const int m = 1 + i % 3;
    rising.push_back(Counters{v - 100, v, static_cast<std::uint16_t>(v),
                              static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(m * v),
                              static_cast<std::uint16_t>(m * (v + 1))});
  }
  const std::vector<Counters> falling(rising.rbegin(), rising.rend());

  const struct {
    const char* label;
    Counts counts;
    const std::vector<Counters>& users;
  } cases[] = {
      {"values spread at random", {25, 1, 5, 12, 25, 24, 25}, spread},
      {"values rising", {25, 25, 25, 25, 25, 25, 25}, rising},
      {"values rising, shorter lists", {1, 2, 24, 3, 0, 13, 7}, rising},
      {"values falling", {25, 25, 25, 25, 25, 25, 25}, falling},
  };
  for (const auto& c : cases) ExpectWalkDownResult(c.label, c.counts, c.users);
}

// Counters of the layouts whose every counter is a Longint: 31-bit counts and posts-per-call
// fractions of 31-bit numbers compared exactly, and negative counters ranking below 0.
TEST(OfferUserTest, LongintCountersRankExactly) {
  const auto user = [](const std::string& name, std::int64_t posts, std::int64_t calls) {
    UserStatistics statistics;
    statistics.Name = MakeStr<36>(name);
    CounterOf(statistics, Counter::kPosts) = posts;
    CounterOf(statistics, Counter::kCalls) = calls;
    return statistics;
  };
  constexpr std::int64_t kMax = 2147483647;
  RankLists lists;
  ClearRankLists(lists, {0, 0, 0, 0, 4, 4, 5});
  // (2^31 - 3) / (2^31 - 2) is below (2^31 - 2) / (2^31 - 1) by about 2^-62: a double holds
  // the two as one number, so only the exact comparison puts the later record first.
  for (const UserStatistics& offered : {
           user("Lower", kMax - 2, kMax - 1),
           user("Higher", kMax - 1, kMax),
           user("Many Calls", 1, kMax),      // 1 / (2^31 - 1): above 0, so ranked
           user("Negative Calls", 100, -5),  // posts per call 0: in no ratio list
           user("Negative Posts", -100, 7),  // a negative value never beats 0
           user("Past A Word", 70000, 65536),
       }) {
    OfferUser(lists, offered);
  }
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Ranked(lists, 7), (Lines{{"Past A Word", "70000/65536"},  // 1.068...
                                     {"Higher", "2147483646/2147483647"},
                                     {"Lower", "2147483645/2147483646"},
                                     {"Many Calls", "1/2147483647"},
                                     {"<Nobody>", "0"}}));
  EXPECT_EQ(Ranked(lists, 6), (Lines{{"Higher", "2147483647"},
                                     {"Many Calls", "2147483647"},
                                     {"Lower", "2147483646"},
                                     {"Past A Word", "65536"}}));
  EXPECT_EQ(Ranked(lists, 5), (Lines{{"Higher", "2147483646"},
                                     {"Lower", "2147483645"},
                                     {"Past A Word", "70000"},
                                     {"Negative Calls", "100"}}));
  EXPECT_EQ(ValueAt(lists[6], 2).denominator, 2147483647u);
}

}  // namespace
}  // namespace zarvine

namespace zarvine {
namespace {

std::uint8_t Row(std::string_view name) { return static_cast<std::uint8_t>(StatisticIndex(name)); }

// The ranked lines of list s as (name, "n" or "n/d" as stored).
std::vector<std::pair<std::string, std::string>> RankedAs(const RankLists& lists, int s) {
  std::vector<std::pair<std::string, std::string>> lines;
  const RankList& ranked = lists[static_cast<std::size_t>(s - 1)];
  for (int p = 1; p <= ranked.length; ++p) {
    const RankValue value = ValueAt(ranked, p);
    std::string text = std::to_string(value.numerator);
    if (value.denominator != 1) text += "/" + std::to_string(value.denominator);
    lines.emplace_back(NameAt(ranked, p).Text(), text);
  }
  return lines;
}

// True when every list ranks its letter's own statistic.
bool EveryListRanksItsOwn(const RankLists& lists) {
  for (int s = 1; s <= kListCount; ++s) {
    if (&StatisticOfList(lists, s) != &kStatistics[TopListOf(s).statistic]) return false;
  }
  return true;
}

// Any letter ranks any statistic: its counter, ties to the earlier record, 0 and below in no
// position; the upload ratio is UploadK / DownloadK exactly, UploadK / 1 when DownloadK is 0 or
// below; posts per call on another letter still ranks 0 without calls.
TEST(ListStatisticsTest, EachListRanksTheStatisticItIsGiven) {
  const std::vector<UserStatistics> users = {
      User("ann", {.upload_k = 300,
                   .download_k = 100,
                   .posts = 3,
                   .calls = 0,
                   .time_online = 90,
                   .email_sent = 4,
                   .feedback = 1,
                   .file_points = 0}),
      User("ben", {.upload_k = 50,
                   .download_k = 0,
                   .posts = 2,
                   .calls = 4,
                   .time_online = 120,
                   .email_sent = 4,
                   .feedback = 0,
                   .file_points = 70000}),
      User("cy", {.upload_k = 70,
                  .download_k = -8,
                  .posts = 1,
                  .calls = 1,
                  .time_online = 90,
                  .email_sent = 0,
                  .feedback = -2,
                  .file_points = 5}),
      User("dot", {.upload_k = 1,
                   .download_k = 2,
                   .posts = 0,
                   .calls = 9,
                   .time_online = -1,
                   .email_sent = 65535,
                   .feedback = 3,
                   .file_points = 5}),
      User("eve",
           {.upload_k = -4, .download_k = 0, .time_online = 0, .email_sent = 4, .feedback = 1}),
  };
  RankLists lists;
  ClearRankLists(lists, {4, 4, 4, 4, 4, 4, 4},
                 {Row("minutes online"), Row("email sent"), Row("feedback"), Row("file points"),
                  Row("upload ratio"), Row("posts per call"), Row("minutes online")});
  EXPECT_FALSE(EveryListRanksItsOwn(lists));
  for (const UserStatistics& user : users) {
    OfferUser(lists, user);
  }
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(RankedAs(lists, 1),
            (Lines{{"ben", "120"}, {"ann", "90"}, {"cy", "90"}, {"<Nobody>", "0"}}));
  EXPECT_EQ(RankedAs(lists, 2),
            (Lines{{"dot", "65535"}, {"ann", "4"}, {"ben", "4"}, {"eve", "4"}}));
  EXPECT_EQ(RankedAs(lists, 3),
            (Lines{{"dot", "3"}, {"ann", "1"}, {"eve", "1"}, {"<Nobody>", "0"}}));
  EXPECT_EQ(RankedAs(lists, 4),
            (Lines{{"ben", "70000"}, {"cy", "5"}, {"dot", "5"}, {"<Nobody>", "0"}}));
  // 300/100 = 3; ben 50 and cy 70 divided by 1; dot 1/2; eve's negative UploadK ranks nowhere.
  EXPECT_EQ(RankedAs(lists, 5),
            (Lines{{"cy", "70"}, {"ben", "50"}, {"ann", "300/100"}, {"dot", "1/2"}}));
  // ann's 3 posts without a call rank 0.
  EXPECT_EQ(RankedAs(lists, 6),
            (Lines{{"cy", "1"}, {"ben", "2/4"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}}));
  EXPECT_EQ(RankedAs(lists, 7), RankedAs(lists, 1));

  // The record loop, which tells from the counters alone whether a record enters any list
  // before it reads the name, ranks a USERS.DAT of the same callers (the generation whose
  // counters are all Longints, so every value above is stored as it is) as offering each does;
  // after them, records at and around the full lists' ends: nothing above 0; 91 minutes beside
  // ann's and cy's 90; a tie with the end of list B; the upload ratio's 1/3 below dot's 1/2 at
  // the end of the full list E, and 2/3 above it; file points above ben's 70000.
  std::vector<UserStatistics> callers = users;
  for (const UserStatistics& late : {
           User("nil", {.download_k = 5, .calls = 2}),
           User("min", {.time_online = 91}),
           User("tie", {.email_sent = 4}),
           User("third", {.upload_k = 1, .download_k = 3}),
           User("twothirds", {.upload_k = 2, .download_k = 3}),
           User("top", {.file_points = 70001}),
       }) {
    callers.push_back(late);
  }
  std::vector<testing::UserRecordFields> records(2);  // records 0 and 1 are never ranked
  for (const UserStatistics& caller : callers) {
    records.push_back({caller.Name.Text(), caller.counters});
  }
  const UserRecordLayout& layout = *UserRecordLayoutOfSize(562);
  const std::vector<std::uint8_t> file = testing::UserFileBytes(records, layout);
  const auto clear = [](RankLists& each) {
    ClearRankLists(each, {4, 4, 4, 4, 4, 4, 4},
                   {Row("minutes online"), Row("email sent"), Row("feedback"), Row("file points"),
                    Row("upload ratio"), Row("posts per call"), Row("minutes online")});
  };
  RankLists offered;
  clear(offered);
  for (const UserStatistics& caller : callers) OfferUser(offered, caller);
  // Both loops: the one that tests the further counters inline, which a run with lists of them
  // takes, and the one that tests them out of line.
  RankLists looped;
  RankLists looped_out_of_line;
  const auto rank = [&](RankLists& lists, const auto& judge) {
    clear(lists);
    PeriodRanking ranking;
    ranking.lists = &lists;
    ranking.periods.fill(ListPeriod::kAll);
    RankRecords(file.data() + 2 * layout.record_size, callers.size(), 2, layout, &ranking, false,
                judge);
  };
  rank(looped, NoBaselinesWithFurtherLists{});
  rank(looped_out_of_line, NoBaselines{});
  for (int s = 1; s <= kListCount; ++s) {
    EXPECT_EQ(RankedAs(looped, s), RankedAs(offered, s)) << "list " << s;
    EXPECT_EQ(RankedAs(looped_out_of_line, s), RankedAs(offered, s)) << "list " << s;
  }
  EXPECT_EQ(RankedAs(looped, 1),
            (Lines{{"ben", "120"}, {"min", "91"}, {"ann", "90"}, {"cy", "90"}}));
  EXPECT_EQ(RankedAs(looped, 4),
            (Lines{{"top", "70001"}, {"ben", "70000"}, {"cy", "5"}, {"dot", "5"}}));
  EXPECT_EQ(RankedAs(looped, 5),
            (Lines{{"cy", "70"}, {"ben", "50"}, {"ann", "300/100"}, {"twothirds", "2/3"}}));
}

TEST(ListStatisticsTest, TheOwnStatisticsAreTheDefault) {
  RankLists lists;
  ClearRankLists(lists, {1, 1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(EveryListRanksItsOwn(lists));
  for (int s = 1; s <= kListCount; ++s) {
    EXPECT_EQ(StatisticOfList(lists, s).name,
              kListDefaults[static_cast<std::size_t>(s - 1)].statistic);
  }
  // Naming a letter's own statistic is ranking its own; a row past the table is its own too.
  ClearRankLists(lists, {1, 1, 1, 1, 1, 1, 1},
                 {Row("uploaded kilobytes"), kOwnStatistic, kOwnStatistic, kOwnStatistic, 200,
                  Row("calls"), kOwnStatistic});
  EXPECT_TRUE(EveryListRanksItsOwn(lists));
  ClearRankLists(lists, {1, 1, 1, 1, 1, 1, 1},
                 {kOwnStatistic, Row("uploaded kilobytes"), kOwnStatistic, kOwnStatistic,
                  kOwnStatistic, kOwnStatistic, kOwnStatistic});
  EXPECT_FALSE(EveryListRanksItsOwn(lists));
  EXPECT_EQ(StatisticOfList(lists, 2).name, "uploaded kilobytes");
}

}  // namespace
}  // namespace zarvine
