/*
 * Checks the calendar and period functions against tables of literal dates, looping over each
 * table and naming the case in the failure message where one is given. Many cases sit where
 * carrying goes wrong: the turn of 2026 to 2027, the leap day of 2028, and the century years 2000
 * and 2100. The day count is also walked one day at a time over 400 years against a separately
 * kept date. The last test changes the process's TZ, so it saves the old value first and puts it
 * back after its checks.
 */
#include "stats/periods.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace zarvine {
namespace {

// Shorthand for the tables. It checks nothing, so a mistyped day would be stored as written.
CivilDate D(int year, int month, int day) { return CivilDate{year, month, day}; }

// The refused texts reach different checks. "+027-01-04" and "2027-01--4" have ten characters with
// dashes in the right places, so only the digit test stops them, while "2027-01-04 " already fails
// on length. "2027-01-00" passes the shape test and gets the message about the month's length.
TEST(ParseCivilDateTest, TakesRealDaysOnly) {
  struct {
    const char* text;
    // Whether a date is present decides which half of the loop runs. The error text is compared
    // for refused cases only, so the empty strings beside accepted dates are just fillers.
    std::optional<CivilDate> date;  // none: refused
    const char* error;              // the reason given when refused
  } cases[] = {
      {"2027-01-04", D(2027, 1, 4), ""},
      {"2028-02-29", D(2028, 2, 29), ""},  // a leap year
      {"2000-02-29", D(2000, 2, 29), ""},  // divisible by 400: leap
      {"2100-02-29", std::nullopt, "2100-02-29 is no day: February 2100 has 28 days"},
      {"2027-02-29", std::nullopt, "2027-02-29 is no day: February 2027 has 28 days"},
      {"2027-04-31", std::nullopt, "2027-04-31 is no day: April 2027 has 30 days"},
      {"2027-01-00", std::nullopt, "2027-01-00 is no day: January 2027 has 31 days"},
      {"2027-12-31", D(2027, 12, 31), ""},
      {"0001-01-01", D(1, 1, 1), ""},
      {"9999-12-31", D(9999, 12, 31), ""},
      {"0000-01-01", std::nullopt, "year 0000 is no year: the years run from 0001"},
      {"2027-13-01", std::nullopt, "month 13 is no month: they run from 01 to 12"},
      {"2027-00-10", std::nullopt, "month 00 is no month: they run from 01 to 12"},
      // Anything but exactly ten characters of the form YYYY-MM-DD.
      {"2027-1-04", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"27-01-04", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {" 2027-01-04", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"2027-01-04 ", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"2027-01-04\n", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"2027/01/04", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"20270104", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"2027-01-0a", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"+027-01-04", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"2027-01--4", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"today", std::nullopt, "not a date of the form YYYY-MM-DD"},
      {"\xef\xbc\x92"
       "027-01-04",
       std::nullopt, "not a date of the form YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    // A day that no case expects, so that a parser writing to its output before refusing would be
    // noticed.
    CivilDate date = D(1999, 9, 9);
    std::string error;
    const bool parsed = ParseCivilDate(c.text, &date, &error);
    EXPECT_EQ(parsed, c.date.has_value()) << c.text;
    if (c.date) {
      EXPECT_EQ(date, *c.date) << c.text;
    } else {
      EXPECT_EQ(error, c.error) << c.text;
      EXPECT_EQ(date, D(1999, 9, 9)) << c.text << ": a refused text changes nothing";
    }
  }
}

TEST(CivilDaysTest, CountsDaysAcrossYearsAndLeapDays) {
  EXPECT_EQ(DaysFromCivil(D(1970, 1, 1)), 0);
  // Counts below zero take the same path as the others, so the day before the first one must be
  // exactly -1.
  EXPECT_EQ(DaysFromCivil(D(1969, 12, 31)), -1);
  // 30 * 365 + 7 = 10957.
  EXPECT_EQ(DaysFromCivil(D(2000, 1, 1)), 10957);  // 30 years, 7 leap days
  // January's 31 days plus February's 29: this holds only if 2000 is a leap year, although it is
  // divisible by 100.
  EXPECT_EQ(DaysFromCivil(D(2000, 3, 1)), 10957 + 31 + 29);
  // 57 * 365 + 14 = 20819. LocalDateTest builds its moments from the same number.
  EXPECT_EQ(DaysFromCivil(D(2027, 1, 1)), 20819);  // 57 years, 14 leap days

  // Adding 365 shows the two year lengths: from 2027-01-01 it reaches the next New Year, but from
  // 2028-01-01 only December 31st, since 2028 has 366 days. 2100-02-28 steps straight to March
  // 1st, as 2100 is not a leap year.
  struct {
    CivilDate from;
    int days;
    CivilDate to;
  } steps[] = {
      {D(2026, 12, 31), 1, D(2027, 1, 1)},  {D(2027, 1, 1), -1, D(2026, 12, 31)},
      {D(2028, 2, 28), 1, D(2028, 2, 29)},  {D(2028, 2, 29), 1, D(2028, 3, 1)},
      {D(2100, 2, 28), 1, D(2100, 3, 1)},   {D(2000, 2, 28), 1, D(2000, 2, 29)},
      {D(2027, 1, 4), -7, D(2026, 12, 28)}, {D(2027, 1, 31), 1, D(2027, 2, 1)},
      {D(2027, 1, 1), 365, D(2028, 1, 1)},  {D(2028, 1, 1), 365, D(2028, 12, 31)},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(AddDays(s.from, s.days), s.to) << FormatCivilDate(s.from) << " + " << s.days;
  }

  // Every day of four centuries comes back as itself, one day after the one before.
  CivilDate expected = D(1900, 1, 1);
  // The range is one full cycle of 146097 days, with 1900, 2100 and 2200 as common years and 2000
  // as a leap year.
  for (std::int64_t day = DaysFromCivil(expected); day < DaysFromCivil(D(2300, 1, 1)); ++day) {
    const CivilDate date = CivilFromDays(day);
    // An assertion that stops the test, because one wrong day could otherwise bring a failure for
    // each of the many days after it.
    ASSERT_EQ(date, expected) << day;
    ASSERT_EQ(DaysFromCivil(date), day);
    // The expected date is carried forward by day, month and year, using DaysInMonth but not the
    // day count, so an error shared by both conversions would still show.
    expected.day += 1;
    if (expected.day > DaysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

TEST(CivilDaysTest, WeekdaysAndNames) {
  EXPECT_EQ(WeekdayOf(D(1970, 1, 1)), Weekday::kThursday);
  EXPECT_EQ(WeekdayOf(D(2027, 1, 1)), Weekday::kFriday);
  EXPECT_EQ(WeekdayOf(D(2027, 1, 4)), Weekday::kMonday);
  EXPECT_EQ(WeekdayOf(D(2028, 2, 29)), Weekday::kTuesday);
  // Day -4, where a plain remainder would be negative.
  EXPECT_EQ(WeekdayOf(D(1969, 12, 28)), Weekday::kSunday);

  Weekday weekday = Weekday::kMonday;
  EXPECT_TRUE(ParseWeekday("SUNDAY", &weekday));
  EXPECT_EQ(weekday, Weekday::kSunday);
  EXPECT_TRUE(ParseWeekday("Wednesday", &weekday));
  EXPECT_EQ(weekday, Weekday::kWednesday);
  // The whole name has to match: a short form, a plural, an empty text, a leading space and a name
  // in another language are all refused.
  for (const char* bad : {"sun", "mondays", "", " monday", "Montag"}) {
    EXPECT_FALSE(ParseWeekday(bad, &weekday)) << bad;
  }
  EXPECT_EQ(WeekdayName(Weekday::kSaturday), "saturday");
  // Year 7 is padded to four digits, and the month and day to two.
  EXPECT_EQ(FormatCivilDate(D(7, 3, 9)), "0007-03-09");
}

// The week cases for 2027-01-01, a Friday, cover both ends of the step back: a week from Friday
// starts that same day, and one from Saturday starts six days earlier, on 2026-12-26. For months
// the start weekday is varied but must make no difference.
TEST(PeriodStartTest, WeeksAndMonthsAcrossAYearBoundary) {
  struct {
    PeriodKind kind;
    Weekday starts;
    CivilDate day;
    CivilDate start;
    CivilDate previous;
  } cases[] = {
      // 2027-01-01 is a Friday.
      {PeriodKind::kWeek, Weekday::kMonday, D(2027, 1, 1), D(2026, 12, 28), D(2026, 12, 21)},
      {PeriodKind::kWeek, Weekday::kSunday, D(2027, 1, 1), D(2026, 12, 27), D(2026, 12, 20)},
      {PeriodKind::kWeek, Weekday::kMonday, D(2027, 1, 3), D(2026, 12, 28), D(2026, 12, 21)},
      {PeriodKind::kWeek, Weekday::kSunday, D(2027, 1, 3), D(2027, 1, 3), D(2026, 12, 27)},
      {PeriodKind::kWeek, Weekday::kMonday, D(2027, 1, 4), D(2027, 1, 4), D(2026, 12, 28)},
      {PeriodKind::kWeek, Weekday::kSunday, D(2027, 1, 4), D(2027, 1, 3), D(2026, 12, 27)},
      {PeriodKind::kWeek, Weekday::kFriday, D(2027, 1, 1), D(2027, 1, 1), D(2026, 12, 25)},
      {PeriodKind::kWeek, Weekday::kSaturday, D(2027, 1, 1), D(2026, 12, 26), D(2026, 12, 19)},
      // The leap day, a Tuesday.
      {PeriodKind::kWeek, Weekday::kMonday, D(2028, 2, 29), D(2028, 2, 28), D(2028, 2, 21)},
      {PeriodKind::kWeek, Weekday::kWednesday, D(2028, 3, 1), D(2028, 3, 1), D(2028, 2, 23)},
      {PeriodKind::kWeek, Weekday::kThursday, D(2028, 3, 1), D(2028, 2, 24), D(2028, 2, 17)},
      {PeriodKind::kMonth, Weekday::kSunday, D(2027, 1, 15), D(2027, 1, 1), D(2026, 12, 1)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2027, 1, 1), D(2027, 1, 1), D(2026, 12, 1)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2028, 3, 1), D(2028, 3, 1), D(2028, 2, 1)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2028, 2, 29), D(2028, 2, 1), D(2028, 1, 1)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2027, 12, 31), D(2027, 12, 1), D(2027, 11, 1)},
  };
  for (const auto& c : cases) {
    // The names are string_views, which are turned into strings so that + can join them.
    const std::string label = std::string(PeriodKindName(c.kind)) + " from " +
                              std::string(WeekdayName(c.starts)) + " holding " +
                              FormatCivilDate(c.day);
    EXPECT_EQ(PeriodStart(c.kind, c.starts, c.day), c.start) << label;
    EXPECT_EQ(PreviousPeriodStart(c.kind, c.starts, c.day), c.previous) << label;
  }
  EXPECT_TRUE(IsBefore(D(2026, 12, 31), D(2027, 1, 1)));
  // The comparison is strict: a day is not before itself.
  EXPECT_FALSE(IsBefore(D(2027, 1, 1), D(2027, 1, 1)));
  // The month outweighs the day number, so February 1st is not before January 31st.
  EXPECT_FALSE(IsBefore(D(2027, 2, 1), D(2027, 1, 31)));
}

TEST(PeriodEndTest, TheLastDayOfTheWeekOrMonthThatHoldsTheDay) {
  struct {
    PeriodKind kind;
    Weekday starts;
    CivilDate day;
    // The end is inclusive, the last day still in the period. 2027-01-03, a Sunday, closes the
    // week from Monday but opens the one from Sunday, which therefore ends on the 9th.
    CivilDate end;
  } cases[] = {
      // 2027-01-01 is a Friday: its Monday week is 2026-12-28 to 2027-01-03.
      {PeriodKind::kWeek, Weekday::kMonday, D(2027, 1, 1), D(2027, 1, 3)},
      {PeriodKind::kWeek, Weekday::kMonday, D(2027, 1, 3), D(2027, 1, 3)},
      {PeriodKind::kWeek, Weekday::kSunday, D(2027, 1, 3), D(2027, 1, 9)},
      // The leap day, a Tuesday, ends the Wednesday week from 2028-02-23.
      {PeriodKind::kWeek, Weekday::kWednesday, D(2028, 2, 29), D(2028, 2, 29)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2028, 2, 10), D(2028, 2, 29)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2027, 2, 1), D(2027, 2, 28)},
      {PeriodKind::kMonth, Weekday::kSunday, D(2027, 4, 30), D(2027, 4, 30)},
      {PeriodKind::kMonth, Weekday::kMonday, D(2027, 12, 31), D(2027, 12, 31)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeriodEnd(c.kind, c.starts, c.day), c.end)
        << PeriodKindName(c.kind) << " from " << WeekdayName(c.starts) << " holding "
        << FormatCivilDate(c.day);
  }
}

TEST(PeriodKindTest, EachListPeriodNamesItsKind) {
  struct {
    ListPeriod period;
    std::string_view name;
    PeriodKind kind;  // kWeek for `all`, which has none
    bool last;
  } cases[] = {
      {ListPeriod::kAll, "all", PeriodKind::kWeek, false},
      {ListPeriod::kWeek, "week", PeriodKind::kWeek, false},
      {ListPeriod::kMonth, "month", PeriodKind::kMonth, false},
      {ListPeriod::kLastWeek, "last week", PeriodKind::kWeek, true},
      {ListPeriod::kLastMonth, "last month", PeriodKind::kMonth, true},
  };
  // Each name is also parsed back to its period, which checks that the name table stands in the
  // order of the enumerators in both directions.
  for (const auto& c : cases) {
    EXPECT_EQ(ListPeriodName(c.period), c.name);
    EXPECT_EQ(ListPeriodKind(c.period), c.kind) << c.name;
    EXPECT_EQ(IsLastPeriod(c.period), c.last) << c.name;
    ListPeriod parsed = ListPeriod::kAll;
    EXPECT_TRUE(ParseListPeriod(c.name, &parsed)) << c.name;
    EXPECT_EQ(parsed, c.period) << c.name;
  }
  EXPECT_EQ(PeriodKindName(PeriodKind::kWeek), "week");
  EXPECT_EQ(PeriodKindName(PeriodKind::kMonth), "month");
}

// The local date follows TZ: one moment is two days on either side of a date line.
TEST(LocalDateTest, FollowsTheTimeZone) {
  const char* saved = ::getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
  // optional records that TZ was not set at all.
  const std::optional<std::string> previous =
      saved == nullptr ? std::nullopt : std::optional<std::string>(saved);
  // 86400 seconds to a day; the product is worked out in time_t.
  const std::time_t new_year_2027 = std::time_t{20819} * 86400;  // 2027-01-01 00:00 UTC
  struct {
    // In this TZ form the number is what must be added to local time to get UTC, so EST5 is five
    // hours behind and XYZ-14 fourteen ahead. 23:00 UTC on December 31st is thus 13:00 on January
    // 1st in the latter.
    const char* zone;
    std::time_t moment;
    CivilDate date;
  } cases[] = {
      {"UTC0", new_year_2027, D(2027, 1, 1)},
      {"EST5", new_year_2027, D(2026, 12, 31)},           // 19:00 the evening before
      {"EST5", new_year_2027 + 5 * 3600, D(2027, 1, 1)},  // midnight there
      {"XYZ-14", new_year_2027 - 3600, D(2027, 1, 1)},    // 13:00 on New Year's Day
  };
  // tzset follows each setenv because localtime_r is not required to read TZ again by itself.
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    CivilDate date;
    ASSERT_TRUE(LocalDate(c.moment, &date)) << c.zone;
    EXPECT_EQ(date, c.date) << c.zone;
  }
  // ZARVINE_TODAY replaces the clock, and must be a date itself.
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  CivilDate today;
  std::string error;
  EXPECT_TRUE(ChooseToday(nullptr, new_year_2027, &today, &error));
  EXPECT_EQ(today, D(2027, 1, 1));
  // The moment passed is still New Year 2027, so getting the leap day back shows that the named
  // day wins over the clock.
  EXPECT_TRUE(ChooseToday("2028-02-29", new_year_2027, &today, &error));
  EXPECT_EQ(today, D(2028, 2, 29));
  // Set but empty: the clock, as if unset.
  today = D(2000, 6, 15);
  // The day was just set to one in 2000, so only a fresh write from the clock can give 2027-01-01.
  EXPECT_TRUE(ChooseToday("", new_year_2027, &today, &error));
  EXPECT_EQ(today, D(2027, 1, 1));
  // A single space is not empty, so it goes to the parser and is refused, with no return to the
  // clock.
  EXPECT_FALSE(ChooseToday(" ", new_year_2027, &today, &error));
  EXPECT_EQ(error, "not a date of the form YYYY-MM-DD");
  EXPECT_FALSE(ChooseToday("2100-02-29", new_year_2027, &today, &error));
  EXPECT_EQ(error, "2100-02-29 is no day: February 2100 has 28 days");
  // Being unset and being set to an empty string are different states for TZ, so each is restored
  // in its own way.
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace zarvine
