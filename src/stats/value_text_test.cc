/*
 * Checks FormatListValue in two ways. A table pins exact texts on both sides of the points where
 * one step gives way to the next, and a sweep runs far more values through each unit but asks only
 * that the text is non-empty and at most six characters long. The sweep accepts a wrong number of
 * the right width, so a change to a step or to the rounding shows up in the table. The tests share
 * only the two 32-bit limits and can run in either order.
 */
#include "stats/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zarvine {
namespace {

struct ValueCase {
  ListUnit unit;
  std::int64_t numerator;
  std::int64_t denominator;
  const char* expected;
  // Printed only when the row fails; it plays no part in the comparison.
  const char* why;
};

// Held in 64 bits, so that the sweep can double, multiply and negate near this limit without
// overflow.
constexpr std::int64_t kMaxLongInt = 2147483647;
// The minus applies to the literal 2147483648, which a 32-bit int cannot hold; LL gives it a wide
// enough type first.
constexpr std::int64_t kMinLongInt = -2147483648LL;

// Many rows come in pairs, one unit apart, where rounding pushes a text over the width. For
// 199999/200 the first ratio step computes 19999900/200 = 99999.5, rounds to 100000 and gives
// "1000.00", seven characters; the next computes 9999.95, rounds to 10000 and gives "1000.0",
// which fits.
TEST(FormatListValueTest, PicksTheFirstTextThatFitsSixCharacters) {
  using enum ListUnit;
  // Negative rows have five characters for the digits and suffix: 99995/1000 gives "100.00", one
  // too many, then "100.0", so the result is "-100.0".
  const ValueCase cases[] = {
      // Kilobytes.
      {kKilobytes, 0, 1, "0K", "zero"},
      {kKilobytes, 99999, 1, "99999K", "the widest K"},
      {kKilobytes, 100000, 1, "98M", "97.66 M rounds up"},
      {kKilobytes, 1000000, 1, "977M", "976.56 M"},
      {kKilobytes, 1048575, 1, "1024M", "1023.999 M rounds up"},
      {kKilobytes, 1048576, 1, "1024M", "one GiB"},
      {kKilobytes, 102399487, 1, "99999M", "99999 M and 511 K: below the half"},
      {kKilobytes, 102399488, 1, "98G", "99999.5 M rounds to 100000 M, too wide"},
      {kKilobytes, kMaxLongInt, 1, "2048G", "2047.999 G"},
      // Counts.
      {kCount, 0, 1, "0", "zero"},
      {kCount, 65535, 1, "65535", "a full Word"},
      {kCount, 999999, 1, "999999", "the widest plain count"},
      {kCount, 1000000, 1, "1000k", "a million"},
      {kCount, 1234499, 1, "1234k", "1234.499 k"},
      {kCount, 1234500, 1, "1235k", "1234.5 k: a half rounds up"},
      {kCount, 1234567, 1, "1235k", "1234.567 k"},
      {kCount, 99999499, 1, "99999k", "99999.499 k"},
      {kCount, 99999500, 1, "100M", "99999.5 k rounds to 100000 k, too wide"},
      {kCount, kMaxLongInt, 1, "2147M", "2147.48 M"},
      // Posts per call.
      {kRatio, 0, 1, "0.00", "no posts"},
      {kRatio, 5, 0, "0.00", "no calls"},
      {kRatio, 5, -3, "0.00", "calls below zero"},
      {kRatio, 1, 8, "0.13", "0.125"},
      {kRatio, 3, 40, "0.08", "0.075"},
      {kRatio, 3, 200, "0.02", "0.015"},
      {kRatio, 23, 40, "0.58", "0.575"},
      {kRatio, 2, 3, "0.67", "0.666..."},
      {kRatio, 1, 3, "0.33", "0.333..."},
      {kRatio, 199, 200, "1.00", "0.995 rounds up into the whole part"},
      {kRatio, 397, 400, "0.99", "0.9925"},
      {kRatio, 1, 65535, "0.00", "a sixteen-bit fraction below a half hundredth"},
      {kRatio, 255, 256, "1.00", "0.996 rounds to a whole"},
      {kRatio, 12, 1, "12.00", "a whole number keeps two decimals"},
      {kRatio, 999994, 1000, "999.99", "999.994"},
      {kRatio, 199999, 200, "1000.0", "999.995: two decimals give 1000.00, too wide"},
      {kRatio, 9999949, 1000, "9999.9", "9999.949"},
      {kRatio, 199999, 20, "10000", "9999.95: one decimal gives 10000.0, too wide"},
      {kRatio, 12345, 10, "1234.5", "1234.5"},
      {kRatio, 65535, 1, "65535", "65535"},
      {kRatio, 1999997, 2, "999999", "999998.5 rounds up to the widest whole"},
      {kRatio, 1999999, 2, "1000k", "999999.5 rounds to 1000000, too wide"},
      {kRatio, 199998999, 2, "99999k", "99999499.5: 99999.4995 k"},
      {kRatio, 199999000, 2, "100M", "99999500: 100000 k is too wide"},
      {kRatio, kMaxLongInt, 2, "1074M", "1073741823.5: 1073.74 M"},
      {kRatio, kMaxLongInt, 1, "2147M", "the largest ratio"},
      {kRatio, kMaxLongInt, kMaxLongInt, "1.00", "the largest denominator"},
      {kRatio, 1, kMaxLongInt, "0.00", "the smallest ratio above zero"},
      // Below zero: "-" and five characters for the magnitude.
      {kKilobytes, -1, 1, "-1K", "one below zero"},
      {kKilobytes, -9999, 1, "-9999K", "the widest negative K"},
      {kKilobytes, -10000, 1, "-10M", "9.77 M"},
      {kKilobytes, -10239487, 1, "-9999M", "9999.499 M"},
      {kKilobytes, -10239488, 1, "-10G", "9999.5 M rounds to 10000 M, too wide"},
      {kKilobytes, kMinLongInt, 1, "-2048G", "the lowest LongInt"},
      {kCount, -99999, 1, "-99999", "the widest negative count"},
      {kCount, -100000, 1, "-100k", "100 k"},
      {kCount, -9999499, 1, "-9999k", "9999.499 k"},
      {kCount, -9999500, 1, "-10M", "9999.5 k rounds to 10000 k, too wide"},
      {kCount, kMinLongInt, 1, "-2147M", "2147.48 M"},
      {kRatio, -1, 8, "-0.13", "a half rounds away from zero"},
      {kRatio, -1, 1000, "-0.00", "the sign stays though the digits round to zero"},
      {kRatio, -9999, 100, "-99.99", "the widest negative with two decimals"},
      {kRatio, -99995, 1000, "-100.0", "99.995: two decimals give 100.00, too wide"},
      {kRatio, -99999, 1, "-99999", "the widest negative whole"},
      {kRatio, -199999, 2, "-100k", "99999.5 rounds to 100000, too wide"},
      {kRatio, kMinLongInt, 1, "-2147M", "the lowest ratio"},
      // Past 32 bits (no counter): held to 4294967295.
      {kCount, std::numeric_limits<std::int64_t>::max(), 1, "4295M", "largest 64-bit value"},
      {kCount, std::numeric_limits<std::int64_t>::min(), 1, "-4295M", "lowest 64-bit value"},
      {kKilobytes, std::numeric_limits<std::int64_t>::min(), 1, "-4096G", "lowest 64-bit value"},
      {kRatio, 1, std::numeric_limits<std::int64_t>::max(), "0.00", "the largest denominator"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row.
  for (const ValueCase& c : cases) {
    EXPECT_EQ(FormatListValue(c.unit, c.numerator, c.denominator), c.expected)
        << c.numerator << "/" << c.denominator << " unit " << static_cast<int>(c.unit) << ": "
        << c.why;
  }
}

// The last step of a unit is taken whatever its width, so the limit rests on the range of the
// input. At the lowest LongInt the last steps give "-2048G" and "-2147M", exactly six characters.
TEST(FormatListValueTest, EveryLongIntFitsSixCharacters) {
  // Around every power of two and of ten, where a text gains a digit, on both sides of zero.
  std::vector<std::int64_t> numerators = {0, kMaxLongInt, kMinLongInt};
  // The last power used is 2^30, so power + 1 stays in range and needs no check; the two limits
  // are in the list from the start.
  for (std::int64_t power = 1; power <= kMaxLongInt; power *= 2) {
    for (std::int64_t near : {power - 1, power, power + 1}) {
      numerators.push_back(near);
      numerators.push_back(-near);
    }
  }
  for (std::int64_t power = 1; power <= kMaxLongInt; power *= 10) {
    // For small powers the offset crosses zero: 1 - 60 is -59.
    for (std::int64_t offset = -60; offset <= 60; ++offset) {
      // Around 10^k, and around 5 * 10^k where halves round.
      for (std::int64_t value : {power + offset, power * 5 + offset}) {
        // Needed because 5 * 10^9 lies beyond a LongInt.
        if (value >= kMinLongInt && value <= kMaxLongInt) numerators.push_back(value);
        if (-value >= kMinLongInt && -value <= kMaxLongInt) numerators.push_back(-value);
      }
    }
  }
  // All are positive, since zero or less would turn every numerator into 0. Kilobytes and counts
  // get fractions here too, while the table gives them only denominator 1.
  const std::int64_t denominators[] = {1, 2, 3, 7, 8, 200, 1000, 65535, kMaxLongInt};
  for (const ListUnit unit : {ListUnit::kKilobytes, ListUnit::kCount, ListUnit::kRatio}) {
    for (const std::int64_t numerator : numerators) {
      for (const std::int64_t denominator : denominators) {
        const std::string text = FormatListValue(unit, numerator, denominator);
        // ASSERT stops at the first failure; there are over a hundred thousand combinations, and
        // one mistake could otherwise flood the log.
        ASSERT_LE(text.size(), 6u) << numerator << "/" << denominator << " unit "
                                   << static_cast<int>(unit) << " gives " << text;
        // The width check alone would accept an empty text.
        ASSERT_FALSE(text.empty());
      }
    }
  }
}

}  // namespace
}  // namespace zarvine
