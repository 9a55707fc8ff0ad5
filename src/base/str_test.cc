/*
 * Checks that Str survives damaged length bytes without losing stored data, and that the
 * little-endian readers and writers agree on byte order. The buffers are built by hand, so a wrong
 * offset or order shows as a wrong byte.
 */
#include "base/str.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"

namespace zarvine {
namespace {

TEST(StrTest, DecodeClampsTheLengthToTheCapacity) {
  struct Case {
    std::uint8_t stored_length;
    std::string expected;
  };
  // A Str[8] holding "ABCDEFGH" in its character bytes, with various length bytes.
  const Case cases[] = {{0, ""}, {3, "ABC"}, {8, "ABCDEFGH"}, {9, "ABCDEFGH"}, {255, "ABCDEFGH"}};
  for (const Case& c : cases) {
    // The Z lies just past the nine-byte field, so a stored length of 9 must still not bring it
    // into the text.
    std::vector<std::uint8_t> bytes = {c.stored_length, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'Z'};
    EXPECT_EQ(Str<8>::Decode(bytes, 0).Text(), c.expected) << "length=" << int{c.stored_length};
  }
}

TEST(StrTest, RoundTripKeepsEveryStoredByte) {
  // A length of 200 exceeds the capacity of 8, yet Encode must write 200 back, not the clamped
  // value.
  std::vector<std::uint8_t> bytes = {200, 'A', 'B', 'C', 0xFF, 1, 2, 3, 4};
  const Str<8> field = Str<8>::Decode(bytes, 0);
  std::vector<std::uint8_t> out(9);
  field.Encode(out, 0);
  EXPECT_EQ(out, bytes);
}

TEST(StrTest, AssignCutsAndLeavesTheRestAsItWas) {
  Str<8> field = MakeStr<8>("TOPPOST1X");
  EXPECT_EQ(field.Text(), "TOPPOST1");
  field.Assign("AB");
  EXPECT_EQ(field.length, 2);
  EXPECT_EQ(field.Text(), "AB");
  EXPECT_EQ(field.chars[2], 'P');  // insignificant bytes keep what they held
}

TEST(LittleEndianTest, FieldsAtOffsets) {
  std::vector<std::uint8_t> bytes = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ReadWord(bytes, 0), 0x1234);
  EXPECT_EQ(ReadLongint(bytes, 2), -1);
  // Written as a subtraction because 2147483648 does not fit an int.
  WriteLongint(bytes, 2, -2147483647 - 1);
  EXPECT_EQ((std::vector<std::uint8_t>{bytes.begin() + 2, bytes.end()}),
            (std::vector<std::uint8_t>{0, 0, 0, 0x80}));
  WriteWord(bytes, 0, 0xABCD);
  EXPECT_EQ(bytes[0], 0xCD);
  EXPECT_EQ(bytes[1], 0xAB);
}

}  // namespace
}  // namespace zarvine
