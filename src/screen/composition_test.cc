/*
 * Checks bulletin composition cell by cell, using source images whose cells encode where they came
 * from. NumberedSubImages builds those images, and each layout test states as a lambda which
 * source cell, if any, an output cell must hold; ExpectOutput then walks the whole screen, so a
 * stray cell fails as surely as a missing one. The expected positions are worked out in the tests
 * themselves, not by calling the placement code. The last test renders real ranked lines instead,
 * to show where the copied width cuts a value.
 */
#include "screen/composition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/test_directory.h"
#include "screen/asc_writer.h"

namespace zarvine {
namespace {

constexpr Cell kBlank{0x20, 0x00};

// SubImage s (1..7) holds, in every cell, its column as the character and s * 32 + row as the
// attribute, so each output cell tells where it came from.
Cell SubCell(int s, int column, int row) {
  // Both values fit a byte without clashing: rows stay below 32, so the attribute splits back into
  // s and row, and the largest is 7 * 32 + 25 = 249.
  return Cell{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(s * 32 + row)};
}

SubImages NumberedSubImages() {
  SubImages images;
  for (int s = 1; s <= kListCount; ++s) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        images[static_cast<std::size_t>(s - 1)].Set(column, row, SubCell(s, column, row));
      }
    }
  }
  return images;
}

// A background whose cells differ from every SubImage cell and from a cleared cell.
ScreenImage Background() { return FilledImage(Cell{0xB1, 0x4E}); }

// Counts go to the lists in letter order and the rest stay 0, so Counts({10, 0, 5}) gives A 10, B
// none and C 5. At most kListCount values may be passed, as the array is filled unchecked.
std::array<std::uint8_t, kListCount> Counts(std::initializer_list<std::uint8_t> counts) {
  std::array<std::uint8_t, kListCount> result{};
  std::size_t i = 0;
  for (const std::uint8_t count : counts) result[i++] = count;
  return result;
}

// Where an output cell must come from: sub-bulletin s's (column, row), or nothing (s = 0).
struct Source {
  // The default of 0 lets a lambda return {} for a cell that no sub-bulletin covers.
  int s = 0;
  int column = 0;
  int row = 0;
};

// Checks every output cell against `source_of`; cells with no source must equal `otherwise`.
template <typename SourceOf>
void ExpectOutput(const ScreenImage& output, Cell otherwise, SourceOf source_of,
                  const std::string& label) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Source source = source_of(column, row);
      const Cell expected =
          source.s == 0 ? otherwise : SubCell(source.s, source.column, source.row);
      // An assertion that stops at the first wrong cell, since one misplaced copy would otherwise
      // report up to 2000 failures.
      ASSERT_EQ(output.At(column, row), expected)
          << label << " column=" << column << " row=" << row;
    }
  }
}

TEST(ComposeBulletinTest, HeaderLayoutStacksInAlphabeticalOrder) {
  const SubImages images = NumberedSubImages();
  BulletinLayout layout;
  layout.contents = 0x08 | 0x02;  // "C" and "A", in whatever order they were typed
  // Starts from cells that are not blank, so the check on uncovered cells also proves that
  // composing clears the output first.
  ScreenImage output = FilledImage(Cell{'#', 0x4E});
  const Pen pen = ComposeBulletin(layout, nullptr, images, Counts({10, 0, 5}), output);
  // A: rows 1..14; row 15 empty; C: rows 16..24 (its rows 1..9); row 25 empty.
  ExpectOutput(
      output, kBlank,
      [](int column, int row) -> Source {
        if (column > 51) return {};
        if (row <= 14) return {1, column, row};
        if (row >= 16 && row <= 24) return {3, column, row - 15};
        return {};
      },
      "A then C");
  EXPECT_EQ(pen.column, 1);
  // A moves the pen from 1 to 1 + 14 + 1 = 16, and C with its 9 rows to 16 + 9 + 1 = 26.
  EXPECT_EQ(pen.row, 26);
}

TEST(ComposeBulletinTest, HeaderLayoutClipsAtRow25) {
  const SubImages images = NumberedSubImages();
  struct Case {
    const char* label;
    std::uint8_t contents;
    std::array<std::uint8_t, kListCount> counts;
    // The pen counts rows that fall off the screen too: three copies of 14 rows give 1 + 15 + 15 +
    // 15 = 46, while a list held to 21 lines gives 1 + 25 + 1 = 27.
    int pen_row;
  };
  const Case cases[] = {
      // A takes rows 1..14, B starts at 16 and loses its rows 11..14, C starts at 31.
      {"A, B and C of 10 lines", 0x02 | 0x04 | 0x08, Counts({10, 10, 10}), 46},
      // More than 21 lines are copied as 21: rows 1..25.
      {"A of 25 lines", 0x02, Counts({25}), 27},
      {"A of 255 lines", 0x02, Counts({255}), 27},
  };
  for (const Case& c : cases) {
    BulletinLayout layout;
    layout.contents = c.contents;
    ScreenImage output;
    const Pen pen = ComposeBulletin(layout, nullptr, images, c.counts, output);
    ExpectOutput(
        output, kBlank,
        [&](int column, int row) -> Source {
          if (column > 51) return {};
          const int a_rows = std::min<int>(c.counts[0], 21) + 4;
          if (row <= a_rows) return {1, column, row};
          // With 10 lines in A, a_rows is 14 and row 16 shows B's row 1. C needs no branch because
          // it starts below the screen.
          if ((c.contents & 0x04) && row >= a_rows + 2) return {2, column, row - a_rows - 1};
          return {};
        },
        c.label);
    EXPECT_EQ(pen.row, c.pen_row) << c.label;
  }
}

TEST(ComposeBulletinTest, BackgroundLayoutPlacesTheLinesOnly) {
  const SubImages images = NumberedSubImages();
  const ScreenImage background = Background();
  struct Case {
    const char* label;
    Placement at;
    int count;
  };
  // The corner cases pin the clipping: at 0, 0 the first visible cell is column 2 of the second
  // line, at X=60 only source columns 1..21 show, and at Y=24 only the first two lines do.
  const Case cases[] = {
      {"X=10, Y=3", {10, 3}, 10},
      {"X=0, Y=0: column 0 and row 0 dropped", {0, 0}, 10},
      {"X=60: columns past 80 dropped, not wrapped", {60, 5}, 10},
      {"Y=24 with 10 lines", {1, 24}, 10},
      {"X=255, Y=255", {255, 255}, 10},
      {"25 lines drawn as 21", {1, 1}, 25},
      {"no lines", {10, 3}, 0},
  };
  for (const Case& c : cases) {
    BulletinLayout layout;
    layout.contents = 0x02;
    layout.background = 1;
    layout.placements[0] = c.at;
    ScreenImage output;
    // The returned pen is ignored here, since placements rather than the pen decide where lists
    // land in this layout.
    ComposeBulletin(layout, &background, images, Counts({static_cast<std::uint8_t>(c.count)}),
                    output);
    const int lines = std::min(c.count, 21);
    ExpectOutput(
        output, background.At(1, 1),
        [&](int column, int row) -> Source {
          // Runs the placement backwards, from output cell to source cell: with X=10, output
          // column 10 gives source column 1.
          const int source_column = column - c.at.x + 1;
          const int line = row - c.at.y + 1;
          if (source_column < 1 || source_column > 51 || line < 1 || line > lines) return {};
          return {1, source_column, line + 4};
        },
        c.label);
  }
}

TEST(ComposeBulletinTest, EachLetterUsesItsOwnPlacement) {
  const SubImages images = NumberedSubImages();
  BulletinLayout layout;
  layout.contents = 0x80 | 0x20;  // "G" and "E"
  layout.background = 1;
  // Placements are indexed by letter number minus one, so E, bit 5 of the contents, uses entry 4.
  layout.placements[4] = {1, 1};    // E
  layout.placements[6] = {30, 20};  // G
  const ScreenImage background = Background();
  ScreenImage output;
  ComposeBulletin(layout, &background, images, Counts({0, 0, 0, 0, 2, 0, 3}), output);
  ExpectOutput(
      output, background.At(1, 1),
      [](int column, int row) -> Source {
        if (column <= 51 && row <= 2) return {5, column, row + 4};
        // Output row 20 shows G's row 5 and column 30 its column 1. G ends exactly at column 80,
        // so none of its 51 columns is lost.
        if (column >= 30 && row >= 20 && row <= 22) return {7, column - 29, row - 15};
        return {};
      },
      "E and G");
}

// Any value other than 0 or 1 still uses the placements and skips the header boxes, but the
// supplied background is not laid, so uncovered cells stay blank.
TEST(ComposeBulletinTest, OtherBackgroundValuesLayOutWithoutTheBackground) {
  const SubImages images = NumberedSubImages();
  const ScreenImage background = Background();
  BulletinLayout layout;
  layout.contents = 0x02;
  layout.background = 2;
  layout.placements[0] = {5, 5};
  ScreenImage output;
  ComposeBulletin(layout, &background, images, Counts({3}), output);
  ExpectOutput(
      output, kBlank,
      [](int column, int row) -> Source {
        if (column >= 5 && column <= 55 && row >= 5 && row <= 7) {
          // Only the column shifts: placing the lines at row 5 puts source rows 5..7 on the same
          // output rows.
          return {1, column - 4, row};
        }
        return {};
      },
      "background 2");
}

TEST(ComposeBulletinTest, EmptyContents) {
  const SubImages images = NumberedSubImages();
  const ScreenImage background = Background();
  BulletinLayout layout;
  // Output starts as the background, so the first check fails unless composing clears it even with
  // no letters to place.
  ScreenImage output = background;
  ComposeBulletin(layout, &background, images, Counts({10}), output);
  EXPECT_EQ(EncodeAscBulletin(output), "@7");  // header layout: only the cleared screen
  layout.background = 1;
  ComposeBulletin(layout, &background, images, Counts({10}), output);
  EXPECT_EQ(output, background);
}

TEST(PlaceSubBulletinTest, HeaderLayoutOfNoLinesCopiesTheBoxAndEmptyRow) {
  const SubImages images = NumberedSubImages();
  BulletinLayout layout;
  ScreenImage output;
  Pen pen{1, 3, 0x00};
  // PlaceSubBulletin does not clear the output, unlike ComposeBulletin, so the test fills it
  // beforehand.
  output.Fill(kBlank);
  PlaceSubBulletin(layout, 4, images, Counts({}), output, pen);
  ExpectOutput(
      output, kBlank,
      [](int column, int row) -> Source {
        if (column <= 51 && row >= 3 && row <= 6) return {4, column, row - 2};
        return {};
      },
      "D of 0 lines at row 3");
  // Four rows are copied even without ranked lines, so the pen goes from 3 to 3 + 4 + 1 = 8.
  EXPECT_EQ(pen.row, 8);

  // Sub-bulletin numbers outside 1..7 place nothing.
  const ScreenImage before = output;
  // Both calls must return before s - 1 serves as an index, which for 0 would wrap to a huge
  // unsigned value.
  PlaceSubBulletin(layout, 0, images, Counts({5, 5, 5, 5, 5, 5, 5}), output, pen);
  PlaceSubBulletin(layout, 8, images, Counts({5, 5, 5, 5, 5, 5, 5}), output, pen);
  EXPECT_EQ(output, before);
}

TEST(ComposeBulletinTest, RankedLinesAreCutAfterColumn51) {
  std::array<std::vector<RankedLine>, kListCount> lines;
  lines[0] = {{"Big", "1234567"}};
  SubBulletinSettings settings;
  settings.line_colors = {0x07, 0x07, 0x07, 0x07};
  settings.user_counts[0] = 1;
  SubImages images;
  RenderSubBulletins(lines, settings, images);
  BulletinLayout layout;
  layout.contents = 0x02;
  ScreenImage output;
  ComposeBulletin(layout, nullptr, images, settings.user_counts, output);
  std::string shown;
  // Row 5 holds the first ranked line. The value begins at column 46, so its seventh digit falls
  // in column 52, just past the copied columns, and is dropped.
  for (int column = 45; column <= 53; ++column) {
    shown += static_cast<char>(output.At(column, 5).character);
  }
  EXPECT_EQ(shown, " 123456  ");
  EXPECT_EQ(output.At(52, 5), kBlank);
}

}  // namespace
}  // namespace zarvine
