// Small text helpers shared by the writer, the editors and the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvine {

/// "a".."z" as capitals; every other byte (code page 437 letters above 127 included) unchanged.
constexpr char UpperCaseLetter(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

/// True when the two are equal with "a".."z" taken as capitals.
bool SameIgnoringCase(std::string_view a, std::string_view b);

/// The text with "a".."z" turned into capitals; every other byte (code page 437 letters above
/// 127 included) unchanged.
std::string UpperCaseText(std::string_view text);

/// The text with every space turned into "0".
std::string SpacesToZeros(std::string_view text);

/// The number in decimal, right-aligned with spaces in a field of `width` (never cut).
std::string RightAligned(std::int64_t number, int width);

/// The whole-number rule for typed text: leading spaces, an optional sign, then decimal digits
/// (at most 2^31 - 1) or "$" and hexadecimal digits (32 bits, taken as signed), running to the
/// end of the text. Any other text gives 0.
std::int32_t WholeNumber(std::string_view text);

}  // namespace zarvine
