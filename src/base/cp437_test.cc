#include "base/cp437.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zarvine
