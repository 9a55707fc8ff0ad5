// Value texts for ranked lines: a list's value and its suffix in at most six characters, the
// width a bulletin keeps of them.
#pragma once

#include <cstdint>
#include <string>

#include "base/top_lists.h"

namespace zarvine {

/// The value numerator / denominator as a ranked line shows it, suffix included, in at most six
/// characters. Each unit tries its steps in order and takes the first whose text fits:
///   kKilobytes: v + "K", v / 1024 + "M", v / 1048576 + "G"
///   kCount:     v, v / 1000 + "k", v / 1000000 + "M"
///   kRatio:     v with two decimals, with one decimal, v, v / 1000 + "k", v / 1000000 + "M"
/// Every step rounds the exact fraction half up ("98M" for 100000 K, "0.13" for 1/8), and the
/// width is judged after rounding (102399487 K gives "99999M", 102399488 K gives "98G").
/// A negative value is "-" and the text its magnitude gets in five characters, rounded the same
/// way ("-0.13" for -1/8, "-98M" for -99999 K), so it fits six too. A denominator of 0 or below
/// gives the value 0 (posts per call with no calls). Whole-number lists pass denominator 1.
/// Every value of 32-bit counters fits; a magnitude above 2^32 - 1, which no counter holds, is
/// shown as 2^32 - 1.
std::string FormatListValue(ListUnit unit, std::int64_t numerator, std::int64_t denominator);

}  // namespace zarvine
