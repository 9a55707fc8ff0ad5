// Calendar days and the periods (weeks, months) that period lists count over. Pure: nothing
// here reads the clock or the environment; the caller reads today once and passes it in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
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

/// What a list ranks: all-time counters, or what happened in this week or month, or in the last
/// whole one.
enum class ListPeriod { kAll, kWeek, kMonth, kLastWeek, kLastMonth };
inline constexpr std::size_t kListPeriodCount = 5;

enum class PeriodKind { kWeek, kMonth };

/// How a kind's periods lie on the calendar.
enum class PeriodCalendar {
  kWeekFromStartDay,  // seven days from the `week starts` day
  kCalendarMonth,     // from the 1st to the last day of a month
};

/// One kind of period a list can count over.
struct PeriodKindRow {
  PeriodKind kind;
  std::string_view name;   // "week": ZARVINE.INI's word and the messages'
  ListPeriod this_period;  // the list of the period that holds today ("week")
  ListPeriod last_period;  // the list of the whole period before it ("last week")
  PeriodCalendar calendar;
  std::uint8_t snapshot_kind;  // the Kind byte of a baseline's descriptor in ZARVINE.SNP
};

/// The kinds of period, in PeriodKind's order: the only place a kind's rules are written.
/// To add a kind: its enumerator in PeriodKind and its two lists in ListPeriod (and their names
/// in periods.cc), a row here with a Kind byte of its own, and its tests. ZARVINE.SNP's header
/// has room for two baselines of each of two kinds, so another kind also needs a new version of
/// that file: the static_assert beside kSnapshotMaxSlots says so.
inline constexpr PeriodKindRow kPeriodKinds[] = {
    {PeriodKind::kWeek, "week", ListPeriod::kWeek, ListPeriod::kLastWeek,
     PeriodCalendar::kWeekFromStartDay, 1},
    {PeriodKind::kMonth, "month", ListPeriod::kMonth, ListPeriod::kLastMonth,
     PeriodCalendar::kCalendarMonth, 2},
};
inline constexpr std::size_t kPeriodKindCount = std::size(kPeriodKinds);

constexpr std::size_t KindIndex(PeriodKind kind) { return static_cast<std::size_t>(kind); }

constexpr const PeriodKindRow& PeriodKindOf(PeriodKind kind) {
  return kPeriodKinds[KindIndex(kind)];
}

/// Every kind, in the table's order.
inline constexpr std::array<PeriodKind, kPeriodKindCount> kEveryPeriodKind = [] {
  std::array<PeriodKind, kPeriodKindCount> kinds{};
  for (std::size_t k = 0; k < kPeriodKindCount; ++k) kinds[k] = kPeriodKinds[k].kind;
  return kinds;
}();

constexpr bool PeriodKindsInOrder() {
  for (std::size_t k = 0; k < kPeriodKindCount; ++k) {
    if (KindIndex(kPeriodKinds[k].kind) != k || kPeriodKinds[k].snapshot_kind == 0) return false;
    for (std::size_t j = 0; j < k; ++j) {
      if (kPeriodKinds[j].snapshot_kind == kPeriodKinds[k].snapshot_kind) return false;
    }
  }
  return true;
}
static_assert(
    PeriodKindsInOrder(),
    "kPeriodKinds lists the kinds in PeriodKind's order, each with a Kind byte of its own "
    "(not 0: ZARVINE.SNP's unused descriptors are zero)");
static_assert(kListPeriodCount == 1 + 2 * kPeriodKindCount,
              "every kind of period has two lists (this one, the last whole one) beside `all`");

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

/// The last day of the period that holds `day`.
CivilDate PeriodEnd(PeriodKind kind, Weekday week_starts, const CivilDate& day);

/// The local date at `now` under the process's TZ (localtime_r). False when the time cannot be
/// converted or lies outside the years 1..9999.
bool LocalDate(std::time_t now, CivilDate* date);

/// Today for a run: the day `zarvine_today` names when it is set (the ZARVINE_TODAY variable,
/// or null when there is none; set but empty is as if there were none), else LocalDate(now). On
/// failure `error` gives the reason, for the caller to put after the variable's name and value.
bool ChooseToday(const char* zarvine_today, std::time_t now, CivilDate* today, std::string* error);

}  // namespace zarvine
