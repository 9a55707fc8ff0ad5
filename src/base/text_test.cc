#include "base/text.h"

#include <gtest/gtest.h>

namespace zarvine {
namespace {

TEST(WholeNumberTest, ConvertsByTheRule) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"12", 12},
      {"  12", 12},           // leading spaces are skipped
      {"12 ", 0},             // a space after the digits: not a number
      {"+7", 7},
      {"-1", -1},
      {"", 0},
      {"   ", 0},
      {"-", 0},               // a sign alone has no digits
      {"$", 0},               // "$" alone has no digits
      {"$1F", 31},
      {"$1f", 31},            // hex digits in either case
      {"-$10", -16},
      {"$FFFFFFFF", -1},      // 32 bits taken as signed
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$100000000", 0},      // more than 32 bits
      {"$00000000FF", 255},   // leading zeros do not count against the 32 bits
      {"2147483647", 2147483647},
      {"2147483648", 0},      // above 2^31 - 1
      {"-2147483648", 0},     // the digits themselves exceed 2^31 - 1
      {"1A", 0},              // a letter among decimal digits
      {"$G", 0},
      {" - 5", 0},            // spaces are skipped only before the sign
      {"\t5", 0},             // only spaces are skipped
      {"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholeNumber(c.text), c.expected) << "text=\"" << c.text << "\"";
  }
}

TEST(TextHelpersTest, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseText("c:\\bbs\\renegade.dat"), "C:\\BBS\\RENEGADE.DAT");
  // Code page 437 letters above 127 (0x81 u-umlaut, 0xA4 n-tilde) stay as they are.
  EXPECT_EQ(UpperCaseText("a\x81z\xA4{`"), "A\x81Z\xA4{`");
}

TEST(TextHelpersTest, RightAlignedWithZerosGivesFixedWidths) {
  EXPECT_EQ(SpacesToZeros(RightAligned(2, 3)), "002");
  EXPECT_EQ(SpacesToZeros(RightAligned(15, 3)), "015");
  EXPECT_EQ(SpacesToZeros(RightAligned(127, 3)), "127");
  EXPECT_EQ(RightAligned(1234, 2), "1234");  // never cut
  EXPECT_EQ(RightAligned(3, 2), " 3");
}

}  // namespace
}  // namespace zarvine
