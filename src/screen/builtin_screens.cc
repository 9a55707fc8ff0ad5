/*
 * Builds two fixed screens in memory and hands out the same finished image on each call. One is
 * assembled from two parallel logo tables, glyphs and colour letters, with text lines below; the
 * other is placed piece by piece through Put. Both start from a filled image, so a cell that is
 * not drawn later keeps the fill. Columns and rows count from 1, and characters are code page 437
 * bytes by the time they reach a cell.
 */
#include "screen/builtin_screens.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "screen/header_styles.h"

namespace zarvine {
namespace {

// The banner's logo, 11 rows of 80 cells, drawn in block characters.
constexpr std::array<std::string_view, 11> kLogoCharacters = {
    "  ▄▄▄▄▄▄▄▄▄▄   ▄▄▄▄▄▄   ▄▄▄▄▄▄▄▄▄  ▄▄▄▄  ▄▄▄▄ ▄▄▄▄▄▄▄▄▄▄ ▄▄▄▄▄ ▄▄▄▄ ▄▄▄▄▄▄▄▄▄▄  ",
    "  █░░░░░░░░█  ▄█░░░░█▄  █░░░░░░░█▄ █░░█  █░░█ █░░░░░░░░█ █░░░█▄█░░█ █░░░░░░░░█  ",
    "  █░░░░░░░░█ ▄█░░░░░░█▄ █░░░░░░░░█ █░░█  █░░█ █░░░░░░░░█ █░░░░██░░█ █░░░░░░░░█  ",
    "  ▀▀▀▀▀█░░█▀ █░░░██░░░█ █░░█▀▀█░░█ █░░█  █░░█ ▀▀▀█░░█▀▀▀ █░░░░░█░░█ █░░█▀▀▀▀▀▀  ",
    "     ▄█▒▒█▀  █▒▒█▄▄█▒▒█ █▒▒█▄▄█▒▒█ █▒▒█▄▄█▒▒█    █▒▒█    █▒▒█▒▒▒▒▒█ █▒▒█▄▄▄▄    ",
    "    ▄█▒▒█▀   █▒▒▒▒▒▒▒▒█ █▒▒▒▒▒▒▒█▀ █▒▒▒██▒▒▒█    █▒▒█    █▒▒██▒▒▒▒█ █▒▒▒▒▒▒█    ",
    "   ▄█▒▒█▀    █▒▒▒▒▒▒▒▒█ █▒▒▒▒▒▒█▄  ▀█▒▒██▒▒█▀    █▒▒█    █▒▒█▀█▒▒▒█ █▒▒▒▒▒▒█    ",
    "  ▄█▓▓█▄▄▄▄▄ █▓▓█▀▀█▓▓█ █▓▓██▓▓▓█▄  █▓▓▓▓▓▓█  ▄▄▄█▓▓█▄▄▄ █▓▓█ ▀█▓▓█ █▓▓█▄▄▄▄▄▄  ",
    "  █▓▓▓▓▓▓▓▓█ █▓▓█  █▓▓█ █▓▓█▀█▓▓▓█  ▀█▓▓▓▓█▀  █▓▓▓▓▓▓▓▓█ █▓▓█  █▓▓█ █▓▓▓▓▓▓▓▓█  ",
    "  █▓▓▓▓▓▓▓▓█ █▓▓█  █▓▓█ █▓▓█ ▀█▓▓█   ▀█▓▓█▀   █▓▓▓▓▓▓▓▓█ █▓▓█  █▓▓█ █▓▓▓▓▓▓▓▓█  ",
    "  ▀▀▀▀▀▀▀▀▀▀ ▀▀▀▀  ▀▀▀▀ ▀▀▀▀  ▀▀▀▀    ▀▀▀▀    ▀▀▀▀▀▀▀▀▀▀ ▀▀▀▀  ▀▀▀▀ ▀▀▀▀▀▀▀▀▀▀  ",
};

// The attribute of each logo cell: W white outline (0x0F), g grey outline (0x08), s shaded fill
// (0x78, dark grey on light grey), space the banner's blank (0x0F).
constexpr std::array<std::string_view, 11> kLogoAttributes = {
    "  WWWWWWWWWW   WWWWWW   WWWWWWWWW  WWWW  WWWW WWWWWWWWWW WWWWW WWWW WWWWWWWWWW  ",
    "  Wssssssssg  WWssssgW  WsssssssgW Wssg  Wssg Wssssssssg WsssgWWssg Wssssssssg  ",
    "  Wssssssssg WWssssssgW Wssssssssg Wssg  Wssg Wssssssssg WssssgWssg Wssssssssg  ",
    "  gggggWssgg WsssgWsssg WssgggWssg Wssg  Wssg gggWssgggg WsssssWssg Wssggggggg  ",
    "     WWssgg  WssgWWWssg WssgWWWssg WssgWWWssg    Wssg    WssWsssssg WssgWWWW    ",
    "    WWssgg   Wssssssssg Wsssssssgg WsssgWsssg    Wssg    WssgWssssg Wssssssg    ",
    "   WWssgg    Wssssssssg WssssssgW  gWssgWssgg    Wssg    WssggWsssg Wssssssg    ",
    "  WWssgWWWWW WssgggWssg WssgWsssgW  Wssssssg  WWWWssgWWW Wssg gWssg WssgWWWWWW  ",
    "  Wssssssssg Wssg  Wssg WssggWsssg  gWssssgg  Wssssssssg Wssg  Wssg Wssssssssg  ",
    "  Wssssssssg Wssg  Wssg Wssg gWssg   gWssgg   Wssssssssg Wssg  Wssg Wssssssssg  ",
    "  gggggggggg gggg  gggg gggg  gggg    gggg    gggggggggg gggg  gggg gggggggggg  ",
};

// A space in the table takes the default branch together with W and so gets 0x0F, the attribute
// the banner is filled with.
std::uint8_t LogoAttribute(char legend) {
  switch (legend) {
    case 'g':
      return 0x08;
    case 's':
      return 0x78;
    default:
      return 0x0F;
  }
}

// Writes the text from (column, row) in the attribute; cells past column 80 are dropped.
void Put(ScreenImage& image, int column, int row, std::string_view text, std::uint8_t attribute) {
  for (const char character : text) {
    // The test is made for each cell and the column moves on either way, so a text that starts
    // left of the image still shows its later characters in their right places. Nothing wraps to
    // the next row.
    if (ScreenImage::Contains(column, row)) {
      image.Set(column, row, Cell{static_cast<std::uint8_t>(character), attribute});
    }
    ++column;
  }
}

std::string Repeat(int count, char character) {
  return std::string(static_cast<std::size_t>(count), character);
}

ScreenImage MakeBannerScreen() {
  ScreenImage image = FilledImage(Cell{0x20, 0x0F});
  for (std::size_t r = 0; r < kLogoCharacters.size(); ++r) {
    // In UTF-8 a block character takes three bytes, so the row is converted first; after that byte
    // i is the cell at column i + 1 and lines up with letter i of the attribute row.
    const std::string characters = Utf8ToCp437(kLogoCharacters[r]);
    const int row = static_cast<int>(r) + 1;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>(column - 1);
      // Stops at the end of the shorter row, since an index past either one would be an invalid
      // read.
      if (i >= characters.size() || i >= kLogoAttributes[r].size()) break;
      image.Set(
          column, row,
          Cell{static_cast<std::uint8_t>(characters[i]), LogoAttribute(kLogoAttributes[r][i])});
    }
  }
  const std::string rule = Repeat(80, '\xC4');
  Put(image, 1, 12, rule, 0x08);
  Put(image, 3, 13, "Zarvine version 2.2 - A Multiple Bulletin Generator for Renegade BBS Systems",
      0x03);
  Put(image, 15, 14, "Top callers in seven lists, rebuilt every night", 0x03);
  Put(image, 1, 15, rule, 0x08);
  // 0x89 is bright blue (0x09) with the top bit set, which text mode shows as blinking.
  Put(image, 26, 17, "\xFE Processing Please Wait \xFE", 0x89);
  return image;
}

// The header sample screen is drawn by hand, five styles a column.
static_assert(kHeaderStyleCount == 10,
              "the header sample screen draws styles 1 to 10 by hand: a new style needs its "
              "sample drawn here");

ScreenImage MakeHeaderSampleScreen() {
  constexpr std::string_view kTitle = "Top 10 Message Posters";
  const std::string title(kTitle);
  ScreenImage image = FilledImage(Cell{0x20, 0x03});

  // Left column: styles 1 to 5, labels at column 2.
  Put(image, 8, 1, Repeat(26, '\xDC'), 0x0F);
  // The title has 22 characters, so with two pad cells on each side the bar is 26 wide: pads at
  // columns 8 and 9, title at 10 to 31, pads at 32 and 33. The half blocks above and below span
  // the same columns.
  Put(image, 8, 2, "  ", 0x7F);
  Put(image, 10, 2, title + "  ", 0x71);
  Put(image, 8, 3, Repeat(26, '\xDF'), 0x08);

  Put(image, 6, 5, "\xDA" + Repeat(28, '\xC4') + "\xBF", 0x0F);
  // The sides stand under the corners of a 30-cell frame, at columns 6 and 35. Columns 7 and 34
  // keep the fill, a black gap between frame and blue bar.
  Put(image, 6, 6, "\xB3", 0x07);
  Put(image, 8, 6, "  ", 0x17);
  Put(image, 10, 6, title + "  ", 0x1F);
  Put(image, 35, 6, "\xB3", 0x07);
  Put(image, 6, 7, "\xC0" + Repeat(28, '\xC4') + "\xD9", 0x08);

  Put(image, 7, 9, "\xDA" + Repeat(26, '\xCD') + "\xBF", 0x0C);
  Put(image, 7, 10, "\xB3", 0x0C);
  Put(image, 34, 10, "\xB3", 0x0C);
  Put(image, 10, 10, title, 0x0E);
  Put(image, 7, 11, "\xC0" + Repeat(26, '\xCD') + "\xD9", 0x0C);

  Put(image, 7, 13, "\xDA" + Repeat(26, '\xC4'), 0x19);
  // Right and bottom use 0x10, black on blue, against 0x19 for top and left, which gives the box a
  // lit and a shaded side.
  Put(image, 34, 13, "\xBF", 0x10);
  Put(image, 7, 14, "\xB3  ", 0x19);
  Put(image, 10, 14, title + "  ", 0x1E);
  Put(image, 34, 14, "\xB3", 0x10);
  Put(image, 7, 15, "\xC0", 0x19);
  Put(image, 8, 15, Repeat(26, '\xC4') + "\xD9", 0x10);

  Put(image, 8, 17, Repeat(26, '-'), 0x0F);
  Put(image, 8, 18, "  " + title + "  ", 0x1F);
  Put(image, 8, 19, Repeat(26, '-'), 0x0F);

  // Right column: styles 6 to 10, labels at column 42. Style 6 has no top row.
  Put(image, 46, 2, "  ", 0x1F);
  Put(image, 48, 2, title + "  ", 0x1B);
  // The bar covers columns 46 to 71; this half block at 72 and the row below at 47 to 72 lie one
  // column to the right as its shadow.
  Put(image, 72, 2, "\xDC", 0x03);
  Put(image, 47, 3, Repeat(26, '\xDF'), 0x03);

  Put(image, 46, 5, Repeat(27, '\xDA') + "\xBF", 0x05);
  Put(image, 46, 6, "\xB3", 0x05);
  Put(image, 73, 6, "\xB3", 0x05);
  Put(image, 49, 6, title, 0x03);
  Put(image, 46, 7, Repeat(27, '\xC0') + "\xD9", 0x05);

  Put(image, 46, 9, "\xDA" + Repeat(26, '\xC4') + "\xBF", 0x03);
  Put(image, 46, 10, "\xB3", 0x03);
  Put(image, 73, 10, "\xB3", 0x03);
  Put(image, 49, 10, title, 0x09);
  Put(image, 46, 11, "\xC0" + Repeat(26, '\xC4') + "\xD9", 0x03);

  Put(image, 47, 13, Repeat(26, '\xF7'), 0x03);
  Put(image, 49, 14, title, 0x0B);
  Put(image, 47, 15, Repeat(26, '\xF7'), 0x03);

  Put(image, 46, 17, "\xDA" + Repeat(26, '\xC4') + "\xBF", 0x09);
  // The tee pieces join the frame to the blue bar, which runs from column 48 to 71: one space, 22
  // title characters, one space.
  Put(image, 46, 18, "\xC3\xC4", 0x09);
  Put(image, 48, 18, " ", 0x19);
  Put(image, 49, 18, title + " ", 0x1B);
  Put(image, 72, 18, "\xC4\xB4", 0x09);
  Put(image, 46, 19, "\xC0" + Repeat(26, '\xC4') + "\xD9", 0x09);

  // Sample k and k + 5 share rows 4k - 3 .. 4k - 1; the labels stand on the middle row.
  for (int k = 1; k <= 5; ++k) {
    Put(image, 2, 4 * k - 2, std::to_string(k) + ".", 0x0F);
    // For k = 5 this writes "10." at columns 42 to 44 of row 18, just short of the box at column
    // 46.
    Put(image, 42, 4 * k - 2, std::to_string(k + 5) + ".", 0x0F);
  }
  return image;
}

}  // namespace

const ScreenImage& BannerScreen() {
  // A function-local static is built once, even when threads arrive together, and lives until the
  // program ends, so callers may keep the reference.
  static const ScreenImage kImage = MakeBannerScreen();
  return kImage;
}

const ScreenImage& HeaderSampleScreen() {
  static const ScreenImage kImage = MakeHeaderSampleScreen();
  return kImage;
}

}  // namespace zarvine
