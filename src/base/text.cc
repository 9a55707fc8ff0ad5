/*
 * Implements the shared text helpers, which work byte by byte, independent of the locale. The
 * upper-casing and comparing functions rest on UpperCaseLetter, so they agree on which bytes count
 * as letters. WholeNumber reports bad input as 0, which a caller cannot tell from a typed zero.
 */
#include "base/text.h"

#include <cstddef>

namespace zarvine {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Must come first: the loop indexes b with positions of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseLetter(a[i]) != UpperCaseLetter(b[i])) return false;
  }
  return true;
}

std::string UpperCaseText(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    character = UpperCaseLetter(character);
  }
  return result;
}

std::string SpacesToZeros(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    if (character == ' ') character = '0';
  }
  return result;
}

std::string RightAligned(std::int64_t number, int width) {
  std::string digits = std::to_string(number);
  // Compared as signed, so a zero or negative width adds no padding.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  return digits;
}

namespace {

int HexDigitValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

}  // namespace

std::int32_t WholeNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  std::uint64_t value = 0;
  if (at < text.size() && text[at] == '$') {
    ++at;
    if (at == text.size()) return 0;
    for (; at < text.size(); ++at) {
      const int digit = HexDigitValue(text[at]);
      if (digit < 0) return 0;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      // Checked after each digit, so the 64-bit value cannot overflow however long the text is,
      // and leading zeros cost nothing.
      if (value > 0xFFFFFFFFu) return 0;
    }
  } else {
    if (at == text.size()) return 0;
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return 0;
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      if (value > 0x7FFFFFFFu) return 0;
    }
  }
  // The 32 bits are taken as a signed number; the sign applies afterwards, wrapping as a
  // 32-bit machine does (-$80000000 stays -2147483648).
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // Negated as unsigned because wrapping is defined there: for -$10, 0 - 0x10 gives 0xFFFFFFF0,
  // which reads as -16.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace zarvine
