/*
 * Converts text between code page 437 and UTF-8, with single code points as the step between. One
 * glyph table serves both directions: indexed by byte on the way out, and through a sorted copy of
 * its pairs on the way back. Decoding takes the lead byte's length and bits, folds in the
 * continuation bytes, and judges the assembled value last. Both tables are constants, so calls
 * share no changing state.
 */
#include "base/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zarvine {
namespace {

constexpr std::array<char32_t, 256> kGlyphs = {
#include "base/cp437_table.inc"
};

// Every byte's code point beside the byte, sorted by code point and, for a code point two bytes
// show, the lower byte first: the reverse lookup is a binary search (the banner's logo alone
// looks up some eight hundred characters).
constexpr std::array<std::pair<char32_t, std::uint8_t>, 256> kBytesByGlyph = [] {
  std::array<std::pair<char32_t, std::uint8_t>, 256> pairs{};
  for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
    pairs[byte] = {kGlyphs[byte], static_cast<std::uint8_t>(byte)};
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}();

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) { return kGlyphs[byte]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point) {
  // Must come before the search: byte 0 also shows as a space and sorts ahead of 0x20, so the
  // search would turn a space into byte 0.
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  const auto found = std::lower_bound(kBytesByGlyph.begin(), kBytesByGlyph.end(), code_point,
                                      [](const std::pair<char32_t, std::uint8_t>& entry,
                                         char32_t wanted) { return entry.first < wanted; });
  // The search stops at the first entry not below the wanted one, which may be a different
  // character or the end.
  if (found == kBytesByGlyph.end() || found->first != code_point) return std::nullopt;
  return found->second;
}

// Does not check its input: a surrogate is encoded like any other value. U+00BB gives 0xC0 | 2 =
// C2, then 0x80 | 0x3B = BB.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char byte : text) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
  return out;
}

int Utf8ContinuationCount(std::uint8_t lead, char32_t* bits) {
  if (lead < 0x80) {
    *bits = lead;
    return 0;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    *bits = lead & 0x1F;
    return 1;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    *bits = lead & 0x0F;
    return 2;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    *bits = lead & 0x07;
    return 3;
  }
  return -1;
}

bool IsUtf8Continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

bool IsUtf8Character(char32_t code_point, int length) {
  // Two-byte forms need no test here, since the leads C0 and C1 are already refused.
  const bool overlong =
      (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  return !overlong && !surrogate && code_point <= 0x10FFFF;
}

std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* position) {
  if (*position >= text.size()) return std::nullopt;
  char32_t code_point = 0;
  const int count = Utf8ContinuationCount(static_cast<std::uint8_t>(text[*position]), &code_point);
  // Moving past the lead before judging it guarantees progress, which the loop in Utf8ToCp437
  // needs to end.
  ++*position;
  if (count < 0) return std::nullopt;
  for (int k = 0; k < count; ++k) {
    if (*position >= text.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(text[*position]);
    if (!IsUtf8Continuation(byte)) return std::nullopt;
    // Each byte adds six low bits: E2 96 A0 goes 0x2, 0x96, 0x25A0.
    code_point = (code_point << 6) | (byte & 0x3F);
    ++*position;
  }
  if (!IsUtf8Character(code_point, count + 1)) return std::nullopt;
  return code_point;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::optional<char32_t> code_point = DecodeUtf8(text, &position);
    std::optional<std::uint8_t> byte;
    if (code_point) byte = UnicodeToCp437(*code_point);
    out += static_cast<char>(byte.value_or('?'));
  }
  return out;
}

}  // namespace zarvine
