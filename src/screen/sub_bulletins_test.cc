/*
 * Checks the title box and the ranked lines by reading cells back from the drawn images. The
 * DrawHeaderBox tests draw from a chosen pen position and check the cells, the blank columns
 * beside the box and where the pen ends up. The RenderSubBulletins tests build their input with
 * NumberedLines and Settings, overwrite single lines where a special name or value matters, and
 * compare rows. Expected columns follow from the line's layout: rank in 1..4, name and dots in
 * 5..44, a space in 45, the value from 46.
 */
#include "screen/sub_bulletins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvine {
namespace {

constexpr Cell kBlank{0x20, 0x00};
constexpr std::array<std::uint8_t, 4> kLineColors = {0x0E, 0x0F, 0x08, 0x0B};  // RANK..SCORE

// Gives the characters of columns first..last, both ends included, and ignores attributes;
// ExpectRow is the helper that checks both.
std::string RowText(const ScreenImage& image, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(image.At(column, row).character);
  }
  return text;
}

// Compares cells first..first + characters.size() - 1 of the row with the characters, each in
// the attribute given by the legend's character at the same place.
void ExpectRow(const ScreenImage& image, int row, int first, const std::string& characters,
               const std::vector<std::uint8_t>& attributes, const char* label) {
  // A mismatch ends only this helper, before attributes[i] could be read past its end; the calling
  // test goes on.
  ASSERT_EQ(characters.size(), attributes.size()) << label;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int column = first + static_cast<int>(i);
    EXPECT_EQ(image.At(column, row),
              (Cell{static_cast<std::uint8_t>(characters[i]), attributes[i]}))
        << label << " column=" << column << " row=" << row;
  }
}

std::vector<std::uint8_t> Repeated(std::uint8_t attribute, std::size_t count) {
  return std::vector<std::uint8_t>(count, attribute);
}

// Strings runs of attributes together, so that an expected row can be written part by part in the
// order it is drawn.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST(DrawHeaderBoxTest, Style4WithAFiveCharacterTitle) {
  ScreenImage image = FilledImage(kBlank);
  Pen pen{1, 1, 0x00};
  DrawHeaderBox(image, pen, 4, "Posts");
  // In style 4 the right corner differs from the rest of the top row: eight cells of 0x19, then
  // one of 0x10. The bottom row is the other way round, with 0x19 in its left corner alone.
  ExpectRow(image, 1, 1, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
            Joined({Repeated(0x19, 8), {0x10}}), "top");
  ExpectRow(image, 2, 1, "\xB3 Posts \xB3", Joined({{0x19, 0x19}, Repeated(0x1E, 5), {0x19, 0x10}}),
            "middle");
  ExpectRow(image, 3, 1, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
            Joined({{0x19}, Repeated(0x10, 8)}), "bottom");
  // The box is 5 + 4 = 9 columns wide, so column 10 is the first one beside it.
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(image.At(10, row), kBlank) << "row=" << row;
  EXPECT_EQ(pen.column, 1);
  EXPECT_EQ(pen.row, 5);
  EXPECT_EQ(pen.attribute, 0x10);  // the bottom-right corner's
}

TEST(DrawHeaderBoxTest, BoxIsFourColumnsWiderThanTheTitle) {
  struct Case {
    std::string title;
    int width;
  };
  // The shortest title and the longest one the settings allow. With no title the box is still two
  // edges and two pads, 4 columns.
  const Case cases[] = {{"", 4}, {std::string(30, 'T'), 34}};
  for (const Case& c : cases) {
    ScreenImage image = FilledImage(kBlank);
    Pen pen{5, 2, 0x00};
    DrawHeaderBox(image, pen, 2, c.title);
    // The last column of the box, counted from its start in column 5: width 4 ends in column 8,
    // width 34 in column 38.
    const int last = 5 + c.width - 1;
    EXPECT_EQ(RowText(image, 2, 5, last),
              "\xDA" + std::string(static_cast<std::size_t>(c.width - 2), '\xC4') + "\xBF")
        << "width=" << c.width;
    EXPECT_EQ(RowText(image, 3, 5, last), "\xB3 " + c.title + " \xB3") << "width=" << c.width;
    EXPECT_EQ(RowText(image, 4, 5, last),
              "\xC0" + std::string(static_cast<std::size_t>(c.width - 2), '\xC4') + "\xD9")
        << "width=" << c.width;
    for (int row = 2; row <= 4; ++row) {
      EXPECT_EQ(image.At(4, row), kBlank) << "width=" << c.width;
      EXPECT_EQ(image.At(last + 1, row), kBlank) << "width=" << c.width;
    }
    EXPECT_EQ(pen.column, 5);
    EXPECT_EQ(pen.row, 6);
  }
}

TEST(DrawHeaderBoxTest, StylesOutsideOneToTenDrawAsStyleOne) {
  ScreenImage style_one = FilledImage(kBlank);
  Pen pen{1, 1, 0x00};
  DrawHeaderBox(style_one, pen, 1, "Uploads");
  for (const int style : {0, 11, 255}) {
    ScreenImage image = FilledImage(kBlank);
    // Drawing moves the pen four rows down, so each style needs it set back to the place where
    // style 1 was drawn.
    pen = Pen{1, 1, 0x00};
    DrawHeaderBox(image, pen, static_cast<std::uint8_t>(style), "Uploads");
    EXPECT_EQ(image, style_one) << "style=" << style;
  }
}

// Seven lists of `count` lines; line i of list s is named "User<s><i>" with value i * 100.
std::array<std::vector<RankedLine>, kListCount> NumberedLines(int count) {
  std::array<std::vector<RankedLine>, kListCount> lines;
  for (int s = 1; s <= kListCount; ++s) {
    for (int i = 1; i <= count; ++i) {
      lines[static_cast<std::size_t>(s - 1)].push_back(
          {"User" + std::to_string(s) + std::to_string(i), std::to_string(i * 100)});
    }
  }
  return lines;
}

// Gives all seven lists the same user count, header style 2 and titles "Title A" to "Title G", so
// that a list drawn with another list's title is noticed.
SubBulletinSettings Settings(std::uint8_t user_count) {
  SubBulletinSettings settings;
  settings.header_style = 2;
  settings.line_colors = kLineColors;
  for (std::size_t s = 0; s < kListCount; ++s) {
    settings.titles[s] = "Title " + std::string(1, static_cast<char>('A' + s));
    settings.user_counts[s] = user_count;
  }
  return settings;
}

TEST(RenderSubBulletinsTest, UnfilledThirdPositionOfListOne) {
  std::array<std::vector<RankedLine>, kListCount> lines;
  lines[0] = {{"Alice", "912K"}, {"Bob", "40K"}, {"<Nobody>", "0K"}};
  SubImages images;
  RenderSubBulletins(lines, Settings(3), images);
  // Position 3 lands on row 3 + 4 = 7. The name has 8 characters, so 40 - 8 = 32 dots follow; the
  // line takes 4 + 40 + 3 = 47 columns, and the space before the value has the value's attribute.
  ExpectRow(images[0], 7, 1, " 3. <Nobody>" + std::string(32, '.') + " 0K",
            Joined({Repeated(0x0E, 4), Repeated(0x0F, 8), Repeated(0x08, 32), Repeated(0x0B, 3)}),
            "third line");
  for (int column = 48; column <= 80; ++column) {
    EXPECT_EQ(images[0].At(column, 7), kBlank) << "column=" << column;
  }
  EXPECT_EQ(RowText(images[0], 5, 1, 10), " 1. Alice.");
  // Column 44 holds the last dot and column 45 the space, whatever the name's length.
  EXPECT_EQ(RowText(images[0], 5, 44, 49), ". 912K");
}

TEST(RenderSubBulletinsTest, RankNumbersValueTextsAndNameWidths) {
  auto lines = NumberedLines(12);
  lines[1][0] = {"User21", "98M"};            // a value text is drawn as it is, suffix and all
  lines[2][0] = {std::string(36, 'N'), "5"};  // the longest name leaves four dots
  lines[6][0] = {"Poster", "0.13"};
  SubImages images;
  RenderSubBulletins(lines, Settings(12), images);
  // Ranks 9 and 10 both take four columns, so names stay aligned when the rank grows to two
  // digits.
  EXPECT_EQ(RowText(images[0], 13, 1, 4), " 9. ");
  EXPECT_EQ(RowText(images[0], 14, 1, 4), "10. ");
  EXPECT_EQ(RowText(images[1], 5, 44, 49), ". 98M ");  // nothing added after it
  EXPECT_EQ(RowText(images[2], 5, 5, 47), std::string(36, 'N') + ".... 5 ");
  EXPECT_EQ(RowText(images[6], 5, 44, 51), ". 0.13  ");
}

TEST(RenderSubBulletinsTest, LinesLandOnRowsFiveToTwentyFiveAtMost) {
  struct Case {
    int user_count;
    int line_count;  // lines the statistics supply
    int drawn;
  };
  // The number drawn is the smallest of the user count, the lines supplied and 21; each of the
  // three is the limit in at least one case.
  const Case cases[] = {
      {0, 25, 0}, {1, 25, 1}, {21, 25, 21}, {22, 25, 21}, {255, 25, 21}, {10, 4, 4},
  };
  for (const Case& c : cases) {
    SubImages images;
    // Marks each cell first, so the blank checks below pass only if RenderSubBulletins clears the
    // images itself.
    images.fill(FilledImage(Cell{'#', 0x4E}));
    RenderSubBulletins(NumberedLines(c.line_count),
                       Settings(static_cast<std::uint8_t>(c.user_count)), images);
    for (std::size_t s = 0; s < kListCount; ++s) {
      const ScreenImage& image = images[s];
      // The box: rows 1..3, columns 1..11 for a 7-character title; row 4 blank.
      EXPECT_EQ(RowText(image, 2, 1, 11),
                "\xB3 Title " + std::string(1, static_cast<char>('A' + s)) + " \xB3")
          << "count=" << c.user_count;
      for (int row = 4; row <= kScreenRows; ++row) {
        // Row 4 gives position 0 and is expected blank; row 25 gives 21, the last position that
        // can be drawn.
        const int position = row - 4;
        if (position >= 1 && position <= c.drawn) {
          const std::string rank = (position < 10 ? " " : "") + std::to_string(position) + ". ";
          EXPECT_EQ(RowText(image, row, 1, 4), rank) << "count=" << c.user_count << " row=" << row;
        } else {
          for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(image.At(column, row), kBlank)
                << "count=" << c.user_count << " s=" << s << " row=" << row;
          }
        }
      }
    }
  }
}

TEST(RenderSubBulletinsTest, SevenDigitValueReachesColumn53) {
  std::array<std::vector<RankedLine>, kListCount> lines;
  lines[0] = {{"Big", "1234567K"}};
  SubImages images;
  RenderSubBulletins(lines, Settings(1), images);
  // The value's 8 characters start in column 46 and end in column 53; the blank read from column
  // 54 shows that nothing follows.
  EXPECT_EQ(RowText(images[0], 5, 45, 54), " 1234567K ");
}

}  // namespace
}  // namespace zarvine
