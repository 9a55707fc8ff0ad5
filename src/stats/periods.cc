/*
 * Turns calendar dates into a count of days from 1970-01-01 and back, so that shifting a date,
 * finding its weekday and finding where a week starts are all integer arithmetic. The period
 * functions take their rule from the kind's row in kPeriodKinds and switch on its calendar. Names
 * are looked up in tables whose positions equal the enumerators' values, so table order and enum
 * order must change together. Functions that return false leave the date, weekday or period they
 * were given as it was.
 */
#include "stats/periods.h"

#include <array>

#include "base/text.h"

namespace zarvine {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

// Indexed by ListPeriod's value. The static_assert below ties the week and month entries to
// kPeriodKinds, but it does not look at "all".
constexpr std::array<std::string_view, kListPeriodCount> kListPeriodNames = {
    "all", "week", "month", "last week", "last month"};

// True when the names of every kind's two lists are the kind's name and "last " before it.
constexpr bool ListNamesFollowTheKinds() {
  for (const PeriodKindRow& row : kPeriodKinds) {
    const std::string_view last = kListPeriodNames[static_cast<std::size_t>(row.last_period)];
    // The prefix test has to come before substr(5), which throws on a name shorter than five
    // characters; substr(0, 5) merely returns what there is.
    if (kListPeriodNames[static_cast<std::size_t>(row.this_period)] != row.name ||
        last.substr(0, 5) != "last " || last.substr(5) != row.name) {
      return false;
    }
  }
  return true;
}
static_assert(ListNamesFollowTheKinds(),
              "the lists of a kind are named as the kind, and \"last \" and the kind");

// A plain range test takes ASCII digits only, whatever the locale, and is well defined for bytes
// that are negative as char.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The caller must have checked that every character is a digit. Inputs here are at most four long,
// so the value cannot overflow: "2027" goes 2, 20, 202, 2027.
int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// The index of the name `text` is, without regard to case; `names.size()` for none.
template <std::size_t kCount>
std::size_t IndexOfName(const std::array<std::string_view, kCount>& names, std::string_view text) {
  std::size_t i = 0;
  while (i < kCount && !SameIgnoringCase(names[i], text)) ++i;
  return i;
}

// Right for 0..99 only: 7 gives "07", but 100 would give a first character past '9'.
std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This must precede the table read below, where month 0 would become a huge unsigned index.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

bool IsRealDay(const CivilDate& date) {
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

bool ParseCivilDate(std::string_view text, CivilDate* date, std::string* error) {
  // The length is tested first, so text[4] and text[7] are read only when they exist.
  bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
  for (std::size_t i = 0; shaped && i < text.size(); ++i) {
    if (i != 4 && i != 7 && !IsDigit(text[i])) shaped = false;
  }
  if (!shaped) {
    *error = "not a date of the form YYYY-MM-DD";
    return false;
  }
  // The shape check has made each field pure digits. Four digits cannot exceed 9999, so only the
  // lower bound of the year is left to test.
  const CivilDate parsed{Digits(text.substr(0, 4)), Digits(text.substr(5, 2)),
                         Digits(text.substr(8, 2))};
  if (parsed.year < 1) {
    *error = "year 0000 is no year: the years run from 0001";
    return false;
  }
  if (parsed.month < 1 || parsed.month > 12) {
    *error = "month " + std::string(text.substr(5, 2)) + " is no month: they run from 01 to 12";
    return false;
  }
  // Needs the month check above: the day count and the month name in the message both rely on
  // 1..12.
  const int days = DaysInMonth(parsed.year, parsed.month);
  if (parsed.day < 1 || parsed.day > days) {
    *error = std::string(text) +
             " is no day: " + std::string(kMonthNames[static_cast<std::size_t>(parsed.month - 1)]) +
             " " + std::string(text.substr(0, 4)) + " has " + std::to_string(days) + " days";
    return false;
  }
  *date = parsed;
  return true;
}

std::string FormatCivilDate(const CivilDate& date) {
  std::string year = std::to_string(date.year);
  // Year 7 gets three zeros and becomes "0007". The size test keeps 4 - size from wrapping round
  // for a longer year.
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "-" + TwoDigits(date.month) + "-" + TwoDigits(date.day);
}

// Counting in eras of 400 years (146097 days), which repeat exactly, from a year that begins
// on March 1st so that the leap day is the last day of its year.
std::int64_t DaysFromCivil(const CivilDate& date) {
  // January and February belong to the year before. 2027-01-04 becomes year 2026, month 10,
  // day_of_year 306 + 3 = 309; with era 5 and year_of_era 26 the result is 20822.
  const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so a negative year is first lowered by 399 to round down: year
  // -1 falls in era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;                                 // 0..399
  const std::int64_t month_from_march = (date.month + 9) % 12;                       // March is 0
  // (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31 for April, 61 for May.
  const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;  // 0..365
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;  // 0..146096
  return era * 146097 + day_of_era - 719468;  // 719468: days from 0000-03-01 to 1970-01-01
}

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days so that 365 divides evenly into years. On the era's last day, 146096 -
  // 100 + 4 - 1 = 145999 gives year 399; without the last term it would give 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula of DaysFromCivil: day_of_year 309 gives 1547 / 153 = 10, which is
  // January, and then day 309 - 306 + 1 = 4.
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

CivilDate AddDays(const CivilDate& date, std::int64_t days) {
  return CivilFromDays(DaysFromCivil(date) + days);
}

// The second modulo keeps days before 1970 in 0..6: 1969-12-28 is day -4, so -1 becomes 6, Sunday.
Weekday WeekdayOf(const CivilDate& date) {
  // 1970-01-01 was a Thursday, index 3 counting from Monday.
  const std::int64_t index = ((DaysFromCivil(date) + 3) % 7 + 7) % 7;
  return static_cast<Weekday>(index);
}

std::string_view WeekdayName(Weekday weekday) {
  return kWeekdayNames[static_cast<std::size_t>(weekday)];
}

bool ParseWeekday(std::string_view text, Weekday* weekday) {
  const std::size_t i = IndexOfName(kWeekdayNames, text);
  if (i == kWeekdayNames.size()) return false;
  *weekday = static_cast<Weekday>(i);
  return true;
}

std::string_view ListPeriodName(ListPeriod period) {
  return kListPeriodNames[static_cast<std::size_t>(period)];
}

bool ParseListPeriod(std::string_view text, ListPeriod* period) {
  const std::size_t i = IndexOfName(kListPeriodNames, text);
  if (i == kListPeriodNames.size()) return false;
  *period = static_cast<ListPeriod>(i);
  return true;
}

PeriodKind ListPeriodKind(ListPeriod period) {
  for (const PeriodKindRow& row : kPeriodKinds) {
    if (period == row.this_period || period == row.last_period) return row.kind;
  }
  // Only kAll matches no row, so a caller that must tell it from a week has to test for it first.
  return kPeriodKinds[0].kind;
}

bool IsLastPeriod(ListPeriod period) {
  for (const PeriodKindRow& row : kPeriodKinds) {
    if (period == row.last_period) return true;
  }
  return false;
}

std::string_view PeriodKindName(PeriodKind kind) { return PeriodKindOf(kind).name; }

bool IsBefore(const CivilDate& a, const CivilDate& b) { return a < b; }

CivilDate PeriodStart(PeriodKind kind, Weekday week_starts, const CivilDate& day) {
  switch (PeriodKindOf(kind).calendar) {
    case PeriodCalendar::kWeekFromStartDay: {
      // Adding 7 keeps the difference from going negative: a Friday (4) in a week from Sunday (6)
      // goes back (4 - 6 + 7) % 7 = 5 days.
      const int back = (static_cast<int>(WeekdayOf(day)) - static_cast<int>(week_starts) + 7) % 7;
      return AddDays(day, -back);
    }
    case PeriodCalendar::kCalendarMonth:
      return CivilDate{day.year, day.month, 1};
  }
  return day;
}

CivilDate PreviousPeriodStart(PeriodKind kind, Weekday week_starts, const CivilDate& day) {
  const CivilDate start = PeriodStart(kind, week_starts, day);
  switch (PeriodKindOf(kind).calendar) {
    case PeriodCalendar::kWeekFromStartDay:
      return AddDays(start, -7);
    case PeriodCalendar::kCalendarMonth:
      // Month 0 does not exist, so January steps to December of the year before.
      if (start.month == 1) return CivilDate{start.year - 1, 12, 1};
      return CivilDate{start.year, start.month - 1, 1};
  }
  return start;
}

CivilDate PeriodEnd(PeriodKind kind, Weekday week_starts, const CivilDate& day) {
  switch (PeriodKindOf(kind).calendar) {
    case PeriodCalendar::kWeekFromStartDay:
      // The start day is itself one of the seven, hence 6.
      return AddDays(PeriodStart(kind, week_starts, day), 6);
    case PeriodCalendar::kCalendarMonth:
      return CivilDate{day.year, day.month, DaysInMonth(day.year, day.month)};
  }
  return day;
}

bool LocalDate(std::time_t now, CivilDate* date) {
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return false;
  // tm_year counts from 1900 and tm_mon from 0.
  const CivilDate found{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  if (!IsRealDay(found)) return false;
  *date = found;
  return true;
}

bool ChooseToday(const char* zarvine_today, std::time_t now, CivilDate* today, std::string* error) {
  // Set but empty is as if unset.
  if (zarvine_today != nullptr && *zarvine_today != '\0') {
    // A value that is set but does not parse is an error; the clock is not used in its place.
    return ParseCivilDate(zarvine_today, today, error);
  }
  if (LocalDate(now, today)) return true;
  *error = "the local date cannot be found from the clock";
  return false;
}

}  // namespace zarvine
