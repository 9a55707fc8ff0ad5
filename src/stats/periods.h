// Calendar days and the periods (weeks, months) that period lists count over. Pure: nothing
// here reads the clock or the environment; the caller reads today once and passes it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zarvine {

/// A day of the proleptic Gregorian calendar. Only real days (years 1..9999) are made by the
/// functions here; the fields are plain so records and tests can spell them.
struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..DaysInMonth(year, month)

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

enum class Weekday { kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday, kSunday };

enum class PeriodKind { kWeek, kMonth };
inline constexpr std::size_t kPeriodKindCount = 2;

/// What a list ranks: all-time counters, or what happened in this week or month, or in the last
/// whole one.
enum class ListPeriod { kAll, kWeek, kMonth, kLastWeek, kLastMonth };
inline constexpr std::size_t kListPeriodCount = 5;

/// "all", "week", "month", "last week", "last month".
std::string_view ListPeriodName(ListPeriod period);

/// The period named by `text`, ASCII letters in any case, words one space apart.
bool ParseListPeriod(std::string_view text, ListPeriod* period);

/// The kind of period a list that is not kAll counts over (kWeek for kAll).
PeriodKind ListPeriodKind(ListPeriod period);

/// True for kLastWeek and kLastMonth.
bool IsLastPeriod(ListPeriod period);

bool IsLeapYear(int year);

/// Days in the month (1..12) of the year; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

/// True when the fields name a real day of the years 1..9999.
bool IsRealDay(const CivilDate& date);

/// Parses exactly "YYYY-MM-DD" (ten characters, ASCII digits) naming a real day. On failure
/// `error` says what is wrong ("not YYYY-MM-DD", "2027-02-29 is no day: February 2027 has 28
/// days") without naming where the text came from.
bool ParseCivilDate(std::string_view text, CivilDate* date, std::string* error);

/// "YYYY-MM-DD".
std::string FormatCivilDate(const CivilDate& date);

/// Days from 1970-01-01 to the date (negative before it).
std::int64_t DaysFromCivil(const CivilDate& date);

/// The date `days` days after 1970-01-01.
CivilDate CivilFromDays(std::int64_t days);

/// The date `days` days later (earlier when negative).
CivilDate AddDays(const CivilDate& date, std::int64_t days);

Weekday WeekdayOf(const CivilDate& date);

/// "monday" .. "sunday".
std::string_view WeekdayName(Weekday weekday);

/// The weekday named by `text` ("monday" .. "sunday", ASCII letters in any case).
bool ParseWeekday(std::string_view text, Weekday* weekday);

/// "week" or "month".
std::string_view PeriodKindName(PeriodKind kind);

/// True when `a` is an earlier day than `b`.
bool IsBefore(const CivilDate& a, const CivilDate& b);

/// The first day of the period that holds `day`: the latest `week_starts` day on or before it
/// for a week, the 1st of its month for a month (`week_starts` is then not looked at).
CivilDate PeriodStart(PeriodKind kind, Weekday week_starts, const CivilDate& day);

/// The first day of the period before the one that holds `day`.
CivilDate PreviousPeriodStart(PeriodKind kind, Weekday week_starts, const CivilDate& day);

/// The local date at `now` under the process's TZ (localtime_r). False when the time cannot be
/// converted or lies outside the years 1..9999.
bool LocalDate(std::time_t now, CivilDate* date);

/// Today for a run: the day `zarvine_today` names when it is set (the ZARVINE_TODAY variable,
/// or null when there is none; set but empty is as if there were none), else LocalDate(now). On
/// failure `error` gives the reason, for the caller to put after the variable's name and value.
bool ChooseToday(const char* zarvine_today, std::time_t now, CivilDate* today, std::string* error);

}  // namespace zarvine
