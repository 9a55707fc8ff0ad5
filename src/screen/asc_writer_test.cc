/*
 * Pins the exact bytes of EncodeAscBulletin and the answers of RestOfRowBlank and RestOfImageBlank
 * on small hand-made screens. In the table tests a case holds a drawing function and the expected
 * text: the loop takes a fresh Cleared image, lets the case draw on it and compares the encoded
 * result. One test draws through ClearImage, Pen and PutText instead, so the worked example is
 * also checked with the drawing routines.
 */
#include "screen/asc_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/test_directory.h"
#include "screen/draw.h"

namespace zarvine {
namespace {

// Attribute 0x00 makes the cells blank for the writer, yet inside a row they are still written,
// and their foreground 0 then shows up as "|00".
ScreenImage Cleared() { return FilledImage(Cell{0x20, 0x00}); }

// Has no bounds check of its own, so a caller keeps column + length - 1 within 80.
void Put(ScreenImage& image, int column, int row, std::string_view text, std::uint8_t attribute) {
  for (const char character : text) {
    image.Set(column++, row, Cell{static_cast<std::uint8_t>(character), attribute});
  }
}

TEST(EncodeAscBulletinTest, WritesCodesOnlyWhereTheColourChanges) {
  struct Case {
    const char* label;
    std::function<void(ScreenImage&)> draw;
    std::string expected;
  };
  const Case cases[] = {
      {"worked example: interior blanks bring |00, their black background is in force",
       [](ScreenImage& image) {
         // Columns 3 and 4 keep attribute 0x00, so the foreground goes 15, 0, 15 while the
         // background stays 0 and is coded once.
         Put(image, 1, 1, "AB", 0x0F);
         Put(image, 5, 1, "C", 0x0F);
       },
       "@7|15|16AB|00  |15C\r\n"},
      {"blank image", [](ScreenImage&) {}, "@7"},
      {"only column 80 used", [](ScreenImage& image) { Put(image, 80, 3, "X", 0x4F); }, "@7"},
      {"column 80 is cut from a full row",
       [](ScreenImage& image) { Put(image, 1, 1, std::string(80, 'x'), 0x07); },
       "@7|07|16" + std::string(79, 'x') + "\r\n"},
      {"blink is not written",
       [](ScreenImage& image) {
         // 0x8F gives foreground 15 and background 8 & 7 = 0, coded 16 + 0; 0xF1 gives foreground
         // 1 and background 7, coded 16 + 7 = 23.
         Put(image, 1, 1, "X", 0x8F);
         Put(image, 2, 1, "Y", 0xF1);  // blinking blue on white
       },
       "@7|15|16X|01|23Y\r\n"},
      {"every row sets both colours again, though they are the ones in force",
       [](ScreenImage& image) {
         Put(image, 1, 1, "A", 0x1E);
         Put(image, 1, 2, "B", 0x1E);
         Put(image, 1, 3, "C", 0x9E);  // the same colours, blinking
       },
       "@7|14|17A\r\n|14|17B\r\n|14|17C\r\n"},
      {"a row starting in the colours the row above ended in",
       [](ScreenImage& image) {
         Put(image, 1, 1, "A", 0x07);
         Put(image, 2, 1, "B", 0x1E);
         Put(image, 1, 2, "C", 0x1E);
       },
       "@7|07|16A|14|17B\r\n|14|17C\r\n"},
      {"trailing spaces on a colour stay",
       [](ScreenImage& image) {
         Put(image, 1, 1, "A", 0x07);
         Put(image, 2, 1, "  ", 0x47);  // grey on red: only the background changes
       },
       "@7|07|16A|20  \r\n"},
      {"trailing spaces on black go, whatever their foreground or blink",
       [](ScreenImage& image) {
         Put(image, 1, 1, "A", 0x07);
         Put(image, 2, 1, " ", 0x0F);
         // 0x8C & 0x70 is 0, so this cell is blank too and the row ends at column 1.
         Put(image, 3, 1, " ", 0x8C);
       },
       "@7|07|16A\r\n"},
      {"a space still gets its foreground code",
       [](ScreenImage& image) {
         Put(image, 1, 1, "A B", 0x07);
         Put(image, 2, 1, " ", 0x0C);
       },
       "@7|07|16A|12 |07B\r\n"},
      {"an empty row between rows is an empty line",
       [](ScreenImage& image) {
         // Row 2 has last column 0, so only its line end is written; row 3 keeps it from being cut
         // off as a trailing row.
         Put(image, 1, 1, "A", 0x07);
         Put(image, 1, 3, "B", 0x07);
       },
       "@7|07|16A\r\n\r\n|07|16B\r\n"},
      {"leading blanks are written", [](ScreenImage& image) { Put(image, 3, 1, "A", 0x07); },
       "@7|00|16  |07A\r\n"},
      {"bytes are not translated or escaped; only a space can be blank",
       [](ScreenImage& image) {
         Put(image, 1, 1, "|", 0x07);
         // The length 2 is given because a string built from the literal alone would stop at the
         // zero byte. The expected text has its length, 16, for the same reason.
         Put(image, 2, 1, std::string("\x00\xFF", 2), 0x00);
       },
       std::string("@7|07|16||00\x00\xFF\r\n", 16)},
  };
  for (const Case& c : cases) {
    ScreenImage image = Cleared();
    c.draw(image);
    EXPECT_EQ(EncodeAscBulletin(image), c.expected) << c.label;
  }
}

TEST(EncodeAscBulletinTest, WithoutTheLeadingAt7) {
  struct Case {
    const char* label;
    std::function<void(ScreenImage&)> draw;
    std::string expected;
  };
  const Case cases[] = {
      {"blank image: no bytes at all", [](ScreenImage&) {}, ""},
      {"only column 80 used", [](ScreenImage& image) { Put(image, 80, 1, "X", 0x4F); }, ""},
      {"worked example",
       [](ScreenImage& image) {
         Put(image, 1, 1, "AB", 0x0F);
         Put(image, 5, 1, "C", 0x0F);
       },
       "|15|16AB|00  |15C\r\n"},
      {"an empty first row", [](ScreenImage& image) { Put(image, 1, 2, "B", 0x07); },
       "\r\n|07|16B\r\n"},
      {"two rows in one colour",
       [](ScreenImage& image) {
         Put(image, 1, 1, "A", 0x1E);
         Put(image, 1, 2, "B", 0x1E);
       },
       "|14|17A\r\n|14|17B\r\n"},
  };
  for (const Case& c : cases) {
    ScreenImage image = Cleared();
    c.draw(image);
    EXPECT_EQ(EncodeAscBulletin(image, AscOptions{.lead_with_at7 = false}), c.expected) << c.label;
  }
}

TEST(EncodeAscBulletinTest, WorkedExampleIs21Bytes) {
  // The sum is "@7" 2, "|15|16" 6, "AB" 2, a foreground code 3, two spaces 2, "|15" 3, "C" 1 and
  // the line end 2.
  ScreenImage image;
  Pen pen;
  ClearImage(image, pen);
  pen.attribute = 0x0F;
  PutText(image, pen, "AB");
  pen.column = 5;
  PutText(image, pen, "C");
  EXPECT_EQ(EncodeAscBulletin(image).size(), 21u);
}

TEST(EncodeAscBulletinTest, SpaceOnBlueAtColumn79Row25) {
  ScreenImage image = Cleared();
  // The blue background makes this space count, so the 24 blank rows above still get their line
  // ends. Within row 25 the foreground stays 0 and only the background changes, from 16 to 17.
  Put(image, 79, 25, " ", 0x10);
  std::string expected = "@7";
  for (int row = 1; row <= 24; ++row) expected += "\r\n";
  expected += "|00|16" + std::string(78, ' ') + "|17 \r\n";
  EXPECT_EQ(EncodeAscBulletin(image), expected);
}

TEST(BlankTestsTest, RowAndImage) {
  ScreenImage image = Cleared();
  // The only cell of row 4 that counts: from column 10 the rest is not blank, from column 11 it
  // is.
  Put(image, 10, 4, "x", 0x07);
  Put(image, 80, 6, "y", 0x07);
  EXPECT_FALSE(RestOfRowBlank(image, 1, 4));
  EXPECT_FALSE(RestOfRowBlank(image, 10, 4));
  EXPECT_TRUE(RestOfRowBlank(image, 11, 4));
  EXPECT_TRUE(RestOfRowBlank(image, 1, 6));  // column 80 does not count
  EXPECT_TRUE(RestOfRowBlank(image, 80, 4));
  EXPECT_TRUE(RestOfRowBlank(image, 1, 26));
  EXPECT_FALSE(RestOfImageBlank(image, 4));
  EXPECT_TRUE(RestOfImageBlank(image, 5));
  EXPECT_TRUE(RestOfImageBlank(image, 26));
}

}  // namespace
}  // namespace zarvine
