/*
 * Compares the two built-in screens with what they must show. The header samples are checked
 * against two 19-row pictures, one of characters and one of attribute letters, so a changed style
 * needs both updated. The banner's text rows are checked cell by cell, its version against the
 * constants from base/version.h, and its logo only by rules about which characters and attributes
 * may occur together. The images are shared constants, so the tests only read them and can run in
 * any order.
 */
#include "screen/builtin_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "base/version.h"

namespace zarvine {
namespace {

// Collects the character bytes of all 80 columns and converts them in one go, so a row can be
// compared with a readable picture. Trailing spaces are kept, which is why the expected rows are
// padded to full width. Attributes are not looked at here.
std::string RowAsUtf8(const ScreenImage& image, int row) {
  std::string bytes;
  for (int column = 1; column <= kScreenColumns; ++column) {
    bytes += static_cast<char>(image.At(column, row).character);
  }
  return Cp437ToUtf8(bytes);
}

// The picture of the ten header styles, each around "Top 10 Message Posters".
constexpr std::array<const char*, 19> kSampleCharacters = {
    "       ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄                                               ",
    " 1.      Top 10 Message Posters          6.    Top 10 Message Posters  ▄        ",
    "       ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀             ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀        ",
    "                                                                                ",
    "     ┌────────────────────────────┐          ┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┌┐       ",
    " 2.  │   Top 10 Message Posters   │      7.  │  Top 10 Message Posters  │       ",
    "     └────────────────────────────┘          └└└└└└└└└└└└└└└└└└└└└└└└└└└┘       ",
    "                                                                                ",
    "      ┌══════════════════════════┐           ┌──────────────────────────┐       ",
    " 3.   │  Top 10 Message Posters  │       8.  │  Top 10 Message Posters  │       ",
    "      └══════════════════════════┘           └──────────────────────────┘       ",
    "                                                                                ",
    "      ┌──────────────────────────┐            ≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈        ",
    " 4.   │  Top 10 Message Posters  │       9.     Top 10 Message Posters          ",
    "      └──────────────────────────┘            ≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈        ",
    "                                                                                ",
    "       --------------------------            ┌──────────────────────────┐       ",
    " 5.      Top 10 Message Posters          10. ├─ Top 10 Message Posters ─┤       ",
    "       --------------------------            └──────────────────────────┘       ",
};

// Attribute of each cell: . 0x03 (the blank cells' attribute, also the shadow of sample 6, the
// title of 7, the frame of 8 and the waves of 9), W 0x0F, w 0x7F, t 0x71, g 0x08, 7 0x07, b 0x17,
// B 0x1F, R 0x0C, Y 0x0E, u 0x19, k 0x10, y 0x1E, c 0x1B, m 0x05, L 0x09, C 0x0B.
constexpr std::array<const char*, 19> kSampleAttributes = {
    ".......WWWWWWWWWWWWWWWWWWWWWWWWWW...............................................",
    ".WW....wwtttttttttttttttttttttttt........WW..BBcccccccccccccccccccccccc.........",
    ".......gggggggggggggggggggggggggg...............................................",
    "................................................................................",
    ".....WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW..........mmmmmmmmmmmmmmmmmmmmmmmmmmmm.......",
    ".WW..7.bbBBBBBBBBBBBBBBBBBBBBBBBB.7......WW..m..........................m.......",
    ".....gggggggggggggggggggggggggggggg..........mmmmmmmmmmmmmmmmmmmmmmmmmmmm.......",
    "................................................................................",
    "......RRRRRRRRRRRRRRRRRRRRRRRRRRRR..............................................",
    ".WW...R..YYYYYYYYYYYYYYYYYYYYYY..R.......WW.....LLLLLLLLLLLLLLLLLLLLLL..........",
    "......RRRRRRRRRRRRRRRRRRRRRRRRRRRR..............................................",
    "................................................................................",
    "......uuuuuuuuuuuuuuuuuuuuuuuuuuuk..............................................",
    ".WW...uuuyyyyyyyyyyyyyyyyyyyyyyyyk.......WW.....CCCCCCCCCCCCCCCCCCCCCC..........",
    "......ukkkkkkkkkkkkkkkkkkkkkkkkkkk..............................................",
    "................................................................................",
    ".......WWWWWWWWWWWWWWWWWWWWWWWWWW............LLLLLLLLLLLLLLLLLLLLLLLLLLLL.......",
    ".WW....BBBBBBBBBBBBBBBBBBBBBBBBBB........WWW.LLucccccccccccccccccccccccLL.......",
    ".......WWWWWWWWWWWWWWWWWWWWWWWWWW............LLLLLLLLLLLLLLLLLLLLLLLLLLLL.......",
};

TEST(HeaderSampleScreenTest, ShowsTheTenSamples) {
  // Turns the letters of kSampleAttributes into attribute bytes; a new letter in the table needs
  // an entry here.
  const std::map<char, std::uint8_t> legend = {
      {'.', 0x03}, {'W', 0x0F}, {'w', 0x7F}, {'t', 0x71}, {'g', 0x08}, {'7', 0x07},
      {'b', 0x17}, {'B', 0x1F}, {'R', 0x0C}, {'Y', 0x0E}, {'u', 0x19}, {'k', 0x10},
      {'y', 0x1E}, {'c', 0x1B}, {'m', 0x05}, {'L', 0x09}, {'C', 0x0B},
  };
  const ScreenImage& image = HeaderSampleScreen();
  // The last samples, 5 and 10, end on row 4 * 5 - 1 = 19, which is also the length of both
  // tables.
  for (int row = 1; row <= 19; ++row) {
    const std::size_t index = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(RowAsUtf8(image, row), kSampleCharacters[index]) << "row=" << row;
    const std::string attributes = kSampleAttributes[index];
    // Stops the test on a wrong length, because the loop below reads indexes 0 to 79 of this
    // string.
    ASSERT_EQ(attributes.size(), 80u) << "row=" << row;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const char code = attributes[static_cast<std::size_t>(column - 1)];
      // An unknown letter has to stop the test here, since legend.at would throw for it.
      ASSERT_EQ(legend.count(code), 1u) << "row=" << row << " column=" << column;
      EXPECT_EQ(image.At(column, row).attribute, legend.at(code))
          << "row=" << row << " column=" << column;
    }
  }
  // Rows 20 to 25 lie below the samples and must still hold the fill the screen was made with.
  for (int row = 20; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The parentheses around the cell keep the macro from taking the comma inside the braces as
      // the end of an argument.
      EXPECT_EQ(image.At(column, row), (Cell{0x20, 0x03})) << "row=" << row << " column=" << column;
    }
  }
}

TEST(BannerScreenTest, FixedRows) {
  const ScreenImage& image = BannerScreen();
  // The fill of the banner. Comparing whole cells also fixes the attribute of empty places, not
  // just the space in them.
  const Cell blank{0x20, 0x0F};
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(image.At(column, 12), (Cell{0xC4, 0x08})) << "column=" << column;
    EXPECT_EQ(image.At(column, 15), (Cell{0xC4, 0x08})) << "column=" << column;
    // The rows under the logo that stay empty. Row 17 is left out because it holds the waiting
    // line, which is checked apart below.
    for (const int row : {16, 18, 19, 20, 21, 22, 23, 24, 25}) {
      EXPECT_EQ(image.At(column, row), blank) << "row=" << row << " column=" << column;
    }
  }
  const std::string title =
      "Zarvine version 2.2 - A Multiple Bulletin Generator for Renegade BBS Systems";
  const std::string waiting = "\xFE Processing Please Wait \xFE";
  // These two lengths must hold before the loop runs: it reads title up to index 78 - 3 = 75 and
  // waiting up to index 51 - 26 = 25.
  ASSERT_EQ(title.size(), 76u);
  ASSERT_EQ(waiting.size(), 26u);
  for (int column = 1; column <= kScreenColumns; ++column) {
    // Column 3 takes index 0 of the title and column 78 index 75; columns 1, 2, 79 and 80 must be
    // blank.
    const Cell title_cell =
        column >= 3 && column <= 78
            ? Cell{static_cast<std::uint8_t>(title[static_cast<std::size_t>(column - 3)]), 0x03}
            : blank;
    EXPECT_EQ(image.At(column, 13), title_cell) << "column=" << column;
    // 0x89 has the blink bit set, so losing the blink fails the test even when the text and colour
    // are right.
    const Cell waiting_cell =
        column >= 26 && column <= 51
            ? Cell{static_cast<std::uint8_t>(waiting[static_cast<std::size_t>(column - 26)]), 0x89}
            : blank;
    EXPECT_EQ(image.At(column, 17), waiting_cell) << "column=" << column;
    // The credit line fills columns 15..61 exactly: printable text, not blank at either end.
    const Cell credit = image.At(column, 14);
    // The wording of this line is left open: a different text passes as long as it is printable
    // ASCII, 0x20 to 0x7E, and covers the same 47 columns.
    if (column >= 15 && column <= 61) {
      EXPECT_EQ(credit.attribute, 0x03) << "column=" << column;
      EXPECT_GE(credit.character, 0x20) << "column=" << column;
      EXPECT_LT(credit.character, 0x7F) << "column=" << column;
    } else {
      EXPECT_EQ(credit, blank) << "column=" << column;
    }
  }
  // A space passes the range check above, so the two ends are tested separately. Without this a
  // shorter text padded with spaces would go through.
  EXPECT_NE(image.At(15, 14).character, 0x20);
  EXPECT_NE(image.At(61, 14).character, 0x20);
}

// Row 13 keeps its text exactly; the version it names is the major and minor of the project's.
TEST(BannerScreenTest, NamesTheProjectsVersion) {
  const ScreenImage& image = BannerScreen();
  std::string row;
  // Starts at column 3, where the title begins, so positions in the string count from the first
  // letter of the title.
  for (int column = 3; column <= 78; ++column)
    row += static_cast<char>(image.At(column, 13).character);
  EXPECT_EQ(row.substr(0, 19), "Zarvine version 2.2");
  // "Zarvine version " takes 16 characters, so the number starts at index 16. Only three
  // characters are cut out, enough for a form like 2.2; a two-digit minor number would need a
  // longer cut and a longer prefix above.
  EXPECT_EQ(row.substr(16, 3), kBannerVersion) << "the banner and the version set in CMake differ";
  // The added dot makes the match end at a whole number: with "2.2." a version 2.2.1 passes, while
  // 2.20.1 does not.
  EXPECT_TRUE(std::string_view(kVersion).starts_with(std::string(kBannerVersion) + "."))
      << kVersion;
}

TEST(BannerScreenTest, LogoUsesOnlyBlocksAndShades) {
  const ScreenImage& image = BannerScreen();
  // The lower half block, the upper half block and the full block, which draw the letters' edges.
  const std::set<std::uint8_t> outline = {0xDC, 0xDF, 0xDB};
  // The light, medium and dark shades, which fill the letters.
  const std::set<std::uint8_t> shades = {0xB0, 0xB1, 0xB2};
  std::set<std::uint8_t> seen;
  std::set<int> rows_used;
  for (int row = 1; row <= 11; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = image.At(column, row);
      // Gathers the characters over the whole logo, spaces included, for the check after the
      // loops; a character missing from one row is no failure.
      seen.insert(cell.character);
      // A cell is a space, a shade or an outline character, and the attribute it may have depends
      // on which. A character outside these groups ends up in the last branch and fails there.
      if (cell.character == 0x20) {
        EXPECT_EQ(cell.attribute, 0x0F) << "row=" << row << " column=" << column;
      } else if (shades.count(cell.character) != 0) {
        EXPECT_EQ(cell.attribute, 0x78) << "row=" << row << " column=" << column;
        // Only shades and outline cells mark a row as used, so a row of spaces would lower the
        // count checked at the end.
        rows_used.insert(row);
      } else {
        EXPECT_EQ(outline.count(cell.character), 1u) << "row=" << row << " column=" << column;
        // Outline cells may be white or dark grey; which of the two belongs where is not checked,
        // so the lighting of the letters can change without a failure here.
        EXPECT_TRUE(cell.attribute == 0x0F || cell.attribute == 0x08)
            << "row=" << row << " column=" << column;
        rows_used.insert(row);
      }
    }
  }
  // Every one of the block characters and shades is drawn, over all 11 rows.
  for (const std::uint8_t character : {0xDC, 0xDF, 0xDB, 0xB0, 0xB1, 0xB2}) {
    // The cell checks above would pass for a logo of spaces alone; this asks for each of the six
    // characters at least once. int{character} makes the message show a number instead of a raw
    // byte.
    EXPECT_EQ(seen.count(character), 1u) << "character=" << int{character};
  }
  EXPECT_EQ(rows_used.size(), 11u);
}

}  // namespace
}  // namespace zarvine
