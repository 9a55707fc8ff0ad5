#include "stats/value_text.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

namespace zarvine {
namespace {

constexpr std::size_t kValueWidth = 6;  // characters of value and suffix a bulletin keeps
constexpr std::uint64_t kLargestMagnitude = 0xFFFFFFFFu;

// One way of writing a value: the value times `multiplier`, divided by `divisor`, rounded half
// up, with `decimals` digits after a point, then the suffix.
struct ValueStep {
  std::uint64_t multiplier;
  std::uint64_t divisor;
  int decimals;
  const char* suffix;
};

// The steps of each unit, tried in order until one fits. To change how a unit is written, change
// its row; the last step of each is taken whatever its width.
constexpr ValueStep kKilobyteSteps[] = {
    {1, 1, 0, "K"},
    {1, 1024, 0, "M"},
    {1, 1024 * 1024, 0, "G"},
};
constexpr ValueStep kCountSteps[] = {
    {1, 1, 0, ""},
    {1, 1000, 0, "k"},
    {1, 1000 * 1000, 0, "M"},
};
constexpr ValueStep kRatioSteps[] = {
    {100, 1, 2, ""}, {10, 1, 1, ""}, {1, 1, 0, ""}, {1, 1000, 0, "k"}, {1, 1000 * 1000, 0, "M"},
};

std::span<const ValueStep> StepsFor(ListUnit unit) {
  switch (unit) {
    case ListUnit::kKilobytes:
      return kKilobyteSteps;
    case ListUnit::kCount:
      return kCountSteps;
    case ListUnit::kRatio:
      break;
  }
  return kRatioSteps;
}

// magnitude * step.multiplier / (denominator * step.divisor), rounded half up. The magnitude is
// at most 2^32 - 1 and the multiplier at most 100, so the numerator fits in 64 bits; a product
// of denominator and divisor that does not is more than twice the numerator, which gives 0.
std::uint64_t RoundedStep(std::uint64_t magnitude, std::uint64_t denominator,
                          const ValueStep& step) {
  const std::uint64_t numerator = magnitude * step.multiplier;
  if (denominator > std::numeric_limits<std::uint64_t>::max() / step.divisor) return 0;
  const std::uint64_t divisor = denominator * step.divisor;
  const std::uint64_t quotient = numerator / divisor;
  const std::uint64_t remainder = numerator % divisor;
  // A remainder of at least half the divisor rounds up; written so that nothing overflows.
  return quotient + (remainder >= divisor - remainder ? 1 : 0);
}

// The rounded value with the step's decimals and suffix: 1234 with 2 decimals gives "12.34",
// 5 with 2 decimals "0.05".
std::string StepText(std::uint64_t rounded, const ValueStep& step) {
  std::uint64_t scale = 1;
  for (int d = 0; d < step.decimals; ++d) scale *= 10;
  std::string text = std::to_string(rounded / scale);
  if (step.decimals > 0) {
    const std::string fraction = std::to_string(rounded % scale + scale);  // "1" + the digits
    text += '.';
    text += fraction.substr(1);
  }
  return text + step.suffix;
}

}  // namespace

std::string FormatListValue(ListUnit unit, std::int64_t numerator, std::int64_t denominator) {
  if (denominator <= 0) numerator = 0;
  const bool negative = numerator < 0;
  // The magnitude without overflow for the most negative value, then held to 32 bits.
  const std::uint64_t magnitude =
      std::min(negative ? static_cast<std::uint64_t>(-(numerator + 1)) + 1
                        : static_cast<std::uint64_t>(numerator),
               kLargestMagnitude);
  const std::uint64_t positive_denominator =
      denominator <= 0 ? 1 : static_cast<std::uint64_t>(denominator);
  const std::size_t width = negative ? kValueWidth - 1 : kValueWidth;

  const std::span<const ValueStep> steps = StepsFor(unit);
  std::string text;
  for (const ValueStep& step : steps) {
    text = StepText(RoundedStep(magnitude, positive_denominator, step), step);
    if (text.size() <= width) break;
  }
  return negative ? "-" + text : text;
}

}  // namespace zarvine
