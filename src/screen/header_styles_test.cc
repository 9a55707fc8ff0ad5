/*
 * Checks the header styles by drawing them. The first test holds a picture of each style's box, as
 * characters and as attributes, has DrawHeaderBox draw the style onto a prefilled image and
 * compares the two cell by cell. It then checks that HeaderStyleFor returns the very entry
 * HeaderStyleTable holds for that style. The second test looks up styles outside the range without
 * drawing. Each case makes its own image and pen, so no case depends on another.
 */
#include "screen/header_styles.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "screen/draw.h"
#include "screen/sub_bulletins.h"

namespace zarvine {
namespace {

// The box of each style around "Top 5", drawn from column 3, row 2: three rows of nine cells, as
// characters and as their attributes in hex. Pictures worked out from the styles: the top fill
// and bottom fill run the title's length plus two, the pads stand beside the title, the title has
// an attribute of its own.
TEST(HeaderStyleTableTest, EachStyleDrawsItsBox) {
  struct Case {
    int style;
    std::array<const char*, 3> rows;
    std::array<const char*, 3> attributes;
  };
  const Case cases[] = {
      {1,
       {"\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC", "\xDB\xDBTop 5\xDB\xDB",
        "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
       {"0F 0F 0F 0F 0F 0F 0F 0F 0F", "07 07 71 71 71 71 71 07 07", "08 08 08 08 08 08 08 08 08"}},
      {2,
       {"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3 Top 5 \xB3",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
       {"0F 0F 0F 0F 0F 0F 0F 0F 0F", "07 07 1F 1F 1F 1F 1F 07 07", "08 08 08 08 08 08 08 08 08"}},
      {3,
       {"\xDA\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBF", "\xB3 Top 5 \xB3",
        "\xC0\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD9"},
       {"0C 0C 0C 0C 0C 0C 0C 0C 0C", "0C 0C 0E 0E 0E 0E 0E 0C 0C", "0C 0C 0C 0C 0C 0C 0C 0C 0C"}},
      {4,
       {"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3 Top 5 \xB3",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
       {"19 19 19 19 19 19 19 19 10", "19 19 1E 1E 1E 1E 1E 19 10", "19 10 10 10 10 10 10 10 10"}},
      {5,
       {"---------", "  Top 5  ", "---------"},
       {"0F 0F 0F 0F 0F 0F 0F 0F 0F", "1F 1F 1F 1F 1F 1F 1F 1F 1F", "0F 0F 0F 0F 0F 0F 0F 0F 0F"}},
      {6,
       {"         ", "  Top 5 \xDC", " \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
       {"00 00 00 00 00 00 00 00 00", "1B 1B 1B 1B 1B 1B 1B 1B 03", "00 03 03 03 03 03 03 03 03"}},
      {7,
       {"\xDA\xDA\xDA\xDA\xDA\xDA\xDA\xDA\xBF", "\xB3 Top 5 \xB3",
        "\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xD9"},
       {"05 05 05 05 05 05 05 05 05", "05 05 03 03 03 03 03 05 05", "05 05 05 05 05 05 05 05 05"}},
      {8,
       {"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3 Top 5 \xB3",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
       {"03 03 03 03 03 03 03 03 03", "03 03 09 09 09 09 09 03 03", "03 03 03 03 03 03 03 03 03"}},
      {9,
       {"\xF7\xF7\xF7\xF7\xF7\xF7\xF7\xF7\xF7", "  Top 5  ",
        "\xF7\xF7\xF7\xF7\xF7\xF7\xF7\xF7\xF7"},
       {"03 03 03 03 03 03 03 03 03", "03 03 0B 0B 0B 0B 0B 03 03", "03 03 03 03 03 03 03 03 03"}},
      {10,
       {"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xC3\xC4Top 5\xC4\xB4",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
       {"09 09 09 09 09 09 09 09 09", "09 09 1B 1B 1B 1B 1B 09 09", "09 09 09 09 09 09 09 09 09"}},
  };
  for (const Case& c : cases) {
    // No picture contains this fill cell, so a box cell left undrawn differs from the picture just
    // as a cell drawn outside the box differs from the fill.
    ScreenImage image = FilledImage(Cell{'.', 0x4E});
    Pen pen{3, 2, 0x00};
    DrawHeaderBox(image, pen, static_cast<std::uint8_t>(c.style), "Top 5");
    // The box covers columns 3..11 and rows 2..4; the loops go beyond it on all four sides to
    // catch stray cells.
    for (int row = 1; row <= 6; ++row) {
      for (int column = 1; column <= 12; ++column) {
        Cell expected{'.', 0x4E};  // untouched around the box
        if (row >= 2 && row <= 4 && column >= 3 && column <= 11) {
          const std::size_t r = static_cast<std::size_t>(row - 2);
          const std::size_t k = static_cast<std::size_t>(column - 3);
          const std::string attributes = c.attributes[r];
          // The index k runs to 8, so a picture of another length would be misread or read past
          // its end; the test stops here first.
          ASSERT_EQ(std::string(c.rows[r]).size(), 9u) << "style=" << c.style;
          // An attribute takes two digits and a space, so cell k starts at 3 * k: in style 4's
          // middle row k = 2 reads offset 6, "1E", the title's first cell.
          expected =
              Cell{static_cast<std::uint8_t>(c.rows[r][k]),
                   static_cast<std::uint8_t>(std::stoi(attributes.substr(3 * k, 2), nullptr, 16))};
        }
        EXPECT_EQ(image.At(column, row), expected)
            << "style=" << c.style << " column=" << column << " row=" << row;
      }
    }
    // Compares addresses, not contents, so a copy of the entry would fail.
    EXPECT_EQ(&HeaderStyleFor(c.style), &HeaderStyleTable()[static_cast<std::size_t>(c.style - 1)]);
  }
}

// HeaderStyleFor takes an int, so -1 and 1000 can be tried here though they do not fit
// DrawHeaderBox's uint8_t.
TEST(HeaderStyleTableTest, StylesOutsideOneToTenAreStyleOne) {
  for (const int style : {0, 11, 12, 255, -1, 1000}) {
    EXPECT_EQ(&HeaderStyleFor(style), &HeaderStyleTable()[0]) << "style=" << style;
  }
}

}  // namespace
}  // namespace zarvine
