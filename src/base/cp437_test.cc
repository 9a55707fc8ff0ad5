#include "base/cp437.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace zarvine {
namespace {

TEST(Cp437Test, GlyphsOfTheProgramsCharacters) {
  struct Case {
    std::uint8_t byte;
    char32_t code_point;
  };
  const Case cases[] = {
      {0x41, U'A'},   {0xAF, U'»'},   {0xFE, U'■'},   {0xDC, U'▄'},   {0xDF, U'▀'},
      {0xDB, U'█'},   {0xB0, U'░'},   {0xB1, U'▒'},   {0xB2, U'▓'},   {0xC4, U'─'},
      {0xCD, U'═'},   {0xDA, U'┌'},   {0xD9, U'┘'},   {0xF7, U'≈'},   {0xC3, U'├'},
      {0xB4, U'┤'},   {0x81, U'ü'},   {0x01, U'☺'},   {0x7F, U'⌂'},   {0x00, U' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.code_point) << "byte=" << int{c.byte};
  }
}

TEST(Cp437Test, EveryByteButZeroRoundTrips) {
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(byte))), byte)
        << "byte=" << byte;
  }
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);  // no form in code page 437
}

TEST(Cp437Test, Utf8OfScreenText) {
  EXPECT_EQ(Cp437ToUtf8("\xFE OutPut \xAF"), "■ OutPut »");
}

TEST(Cp437Test, DecodesOneUtf8Character) {
  struct Case {
    std::string_view text;
    std::optional<char32_t> code_point;
    std::size_t end;  // where the position stands afterwards
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC2\xBB", U'\u00BB', 2},
      {"\xE2\x96\xA0", U'\u25A0', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xE0\xA0\x80", U'\u0800', 3},          // smallest three-byte character
      {"\xED\x9F\xBF", U'\uD7FF', 3},          // just below the surrogates
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},  // the last code point
      {"\x80!", std::nullopt, 1},              // stray continuation, passed over alone
      {"\xC1\xBF", std::nullopt, 1},           // overlong lead
      {"\xF5\x80\x80\x80", std::nullopt, 1},   // no such lead
      {"\xE2\x96!", std::nullopt, 2},          // cut short: the ! starts the next
      {"\xE2\x96", std::nullopt, 2},           // cut short by the end
      {"\xE0\x80\x80", std::nullopt, 3},       // overlong, dropped whole
      {"\xF0\x8F\xBF\xBF", std::nullopt, 4},   // overlong
      {"\xED\xA0\x80", std::nullopt, 3},       // surrogate
      {"\xF4\x90\x80\x80", std::nullopt, 4},   // past U+10FFFF
      {"", std::nullopt, 0},                   // at the end: nothing moves
  };
  for (const Case& c : cases) {
    std::size_t position = 0;
    EXPECT_EQ(DecodeUtf8(c.text, &position), c.code_point) << testing::PrintToString(c.text);
    EXPECT_EQ(position, c.end) << testing::PrintToString(c.text);
  }
  std::size_t position = 1;  // from the middle of a text
  EXPECT_EQ(DecodeUtf8("A\xC2\xBB", &position), U'\u00BB');
  EXPECT_EQ(position, 3u);
}

TEST(Cp437Test, Utf8TextInCodePage437) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"\u00BB \u25A0", "\xAF \xFE"},
      {"\u2588\u2584\u2580\u2591\u2592\u2593", "\xDB\xDC\xDF\xB0\xB1\xB2"},
      {"\u20AC", "?"},  // no form in code page 437
      {"\x80!", "?!"},
      {"\xE2\x96!", "?!"},
      {"\xC0\xAF", "??"},  // a bad lead, then a stray continuation
      {"\xED\xA0\x80!", "?!"},
      {"A\xE2\x96", "A?"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.text), c.bytes) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace zarvine
