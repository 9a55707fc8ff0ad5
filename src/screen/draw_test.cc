/*
 * Pins how the pen moves and which cells the drawing operations may touch. The images start filled
 * with a marker cell, so a write in the wrong place shows up as a lost marker. The pen tests cover
 * wrapping, empty text and positions off the screen; the copy tests compare every destination cell
 * with a source whose cells name their own position. Together they fix two rules that callers lean
 * on: cells off the screen are dropped, and the pen advances as if they had been drawn.
 */
#include "screen/draw.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvine {
namespace {

// Cannot be mistaken for a copied cell: its attribute 0x4E is 78, while numbered cells have
// attributes 1..25.
constexpr Cell kUntouched{'#', 0x4E};

// A source whose every cell says where it came from: its column as the character, its row as
// the attribute.
ScreenImage NumberedImage() {
  ScreenImage image;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      image.Set(column, row,
                Cell{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)});
    }
  }
  return image;
}

Cell Numbered(int column, int row) {
  return Cell{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
}

// Reads the characters from column first to last, both included, and ignores attributes.
std::string RowText(const ScreenImage& image, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(image.At(column, row).character);
  }
  return text;
}

// The 80th character already wraps the pen to row 4, and PutTextLine then steps down once more to
// row 5, leaving row 4 empty.
TEST(PenTest, PutTextWrapsAndPutTextLineLeavesAnEmptyRowAfterAFullRow) {
  const std::string eighty(80, 'x');
  ScreenImage image = FilledImage(kUntouched);
  Pen pen{1, 3, 0x1E};
  PutText(image, pen, eighty);
  EXPECT_EQ(pen.column, 1);
  EXPECT_EQ(pen.row, 4);
  EXPECT_EQ(image.At(80, 3), (Cell{'x', 0x1E}));
  EXPECT_EQ(image.At(1, 4), kUntouched);

  pen = Pen{1, 3, 0x1E};
  PutTextLine(image, pen, eighty);
  EXPECT_EQ(pen.column, 1);
  EXPECT_EQ(pen.row, 5);
}

// Six characters fit in columns 75..80 and the other four take columns 1..4 of row 3, which leaves
// the pen at column 5.
TEST(PenTest, TextFromColumn75ContinuesOnTheNextRow) {
  ScreenImage image = FilledImage(kUntouched);
  Pen pen{75, 2, 0x07};
  PutText(image, pen, "ABCDEFGHIJ");
  EXPECT_EQ(RowText(image, 2, 75, 80), "ABCDEF");
  EXPECT_EQ(RowText(image, 3, 1, 4), "GHIJ");
  EXPECT_EQ(image.At(5, 3), kUntouched);
  EXPECT_EQ(pen.column, 5);
  EXPECT_EQ(pen.row, 3);
}

// PutText without characters leaves the pen alone, whereas PutTextLine still ends the line and
// moves from row 9 to row 10.
TEST(PenTest, EmptyText) {
  ScreenImage image = FilledImage(kUntouched);
  Pen pen{7, 9, 0x07};
  PutText(image, pen, "");
  EXPECT_EQ(image, FilledImage(kUntouched));
  EXPECT_EQ(pen.column, 7);
  EXPECT_EQ(pen.row, 9);
  PutTextLine(image, pen, "");
  EXPECT_EQ(image, FilledImage(kUntouched));
  EXPECT_EQ(pen.column, 1);
  EXPECT_EQ(pen.row, 10);
}

TEST(PenTest, ClearImageBlanksEveryCellAndKeepsThePenAttribute) {
  ScreenImage image = FilledImage(kUntouched);
  Pen pen{33, 17, 0x5A};
  ClearImage(image, pen);
  // Each cell is two bytes, character then attribute, hence the step of 2. Reading the raw bytes
  // checks the stored layout without going through At.
  for (std::size_t offset = 0; offset < kScreenImageSize; offset += 2) {
    ASSERT_EQ(image.bytes[offset], 0x20) << "offset=" << offset;
    ASSERT_EQ(image.bytes[offset + 1], 0x00) << "offset=" << offset;
  }
  EXPECT_EQ(pen.column, 1);
  EXPECT_EQ(pen.row, 1);
  EXPECT_EQ(pen.attribute, 0x5A);
}

TEST(PenTest, CellsOffTheImageAreDroppedAndThePenMovesOn) {
  struct Case {
    const char* label;
    int column, row;
    int next_column, next_row;
  };
  // Column 0 steps to column 1 like any other column. Wrapping also works below the screen: column
  // 80 of row 26 becomes 81, which turns into column 1 of row 27.
  const Case cases[] = {
      {"column 0", 0, 5, 1, 5},    {"row 0", 5, 0, 6, 0},
      {"row 26", 5, 26, 6, 26},    {"column 80 of row 26 wraps to row 27", 80, 26, 1, 27},
      {"row 300", 1, 300, 2, 300},
  };
  for (const Case& c : cases) {
    ScreenImage image = FilledImage(kUntouched);
    Pen pen{c.column, c.row, 0x07};
    PutCell(image, pen, 'Z');
    EXPECT_EQ(image, FilledImage(kUntouched)) << c.label;
    EXPECT_EQ(pen.column, c.next_column) << c.label;
    EXPECT_EQ(pen.row, c.next_row) << c.label;
  }
}

// The text fills columns 79 and 80 of row 25, then "cd" falls on row 26 and is dropped while the
// pen still counts both characters.
TEST(PenTest, TextRunningPastRow25IsCutThere) {
  ScreenImage image = FilledImage(kUntouched);
  Pen pen{79, 25, 0x07};
  PutText(image, pen, "abcd");
  EXPECT_EQ(RowText(image, 25, 79, 80), "ab");
  EXPECT_EQ(RowText(image, 1, 1, 2), "##");  // nothing wraps to the top
  EXPECT_EQ(pen.column, 3);
  EXPECT_EQ(pen.row, 26);
}

TEST(CopyRegionTest, CopiesTheRectangleAndLeavesThePenOneEmptyRowBelow) {
  const ScreenImage source = NumberedImage();
  ScreenImage destination = FilledImage(kUntouched);
  Pen pen{40, 20, 0x33};
  CopyRegion(1, 1, 51, 4, 1, 1, source, destination, pen);
  int copied = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inside = column <= 51 && row <= 4;
      ASSERT_EQ(destination.At(column, row), inside ? Numbered(column, row) : kUntouched)
          << "column=" << column << " row=" << row;
      copied += inside ? 1 : 0;
    }
  }
  // 51 columns by 4 rows; the count guards against the expected rectangle itself being empty.
  EXPECT_EQ(copied, 204);
  EXPECT_EQ(pen.column, 1);
  // One row past the four copied rows is skipped: 1 + 4 + 1 = 6. Copying does not use or change
  // the pen attribute.
  EXPECT_EQ(pen.row, 6);
  EXPECT_EQ(pen.attribute, 0x33);

  // The next copy at the pen row leaves row 5 as it was.
  CopyRegion(1, 1, 51, 2, 1, pen.row, source, destination, pen);
  EXPECT_EQ(destination.At(1, 5), kUntouched);
  EXPECT_EQ(destination.At(1, 6), Numbered(1, 1));
  // Two more rows from row 6 give 6 + 2 + 1 = 9.
  EXPECT_EQ(pen.row, 9);
}

TEST(CopyRegionTest, EmptyRangesCopyNothingButRowsStillCount) {
  const ScreenImage source = NumberedImage();
  ScreenImage destination = FilledImage(kUntouched);
  Pen pen;
  // Rows 5..4 is what a placed list without lines asks for. It counts as zero rows, not a negative
  // number, so the pen ends at 7 + 0 + 1 = 8.
  CopyRegion(1, 5, 51, 4, 3, 7, source, destination, pen);  // first row past the last
  EXPECT_EQ(destination, FilledImage(kUntouched));
  EXPECT_EQ(pen.column, 1);
  EXPECT_EQ(pen.row, 8);

  // The row count ignores the width: three rows without columns still move the pen to 7 + 3 + 1 =
  // 11.
  CopyRegion(10, 1, 9, 3, 3, 7, source, destination, pen);  // no columns, three rows
  EXPECT_EQ(destination, FilledImage(kUntouched));
  EXPECT_EQ(pen.row, 11);
}

// Each case copies source columns 1..51 of rows 5..14 (ten rows) to a destination position;
// `expected` names, for a destination cell, the source cell it must hold, or none.
TEST(CopyRegionTest, CellsOutsideTheDestinationAreDroppedNotWrapped) {
  struct Case {
    const char* label;
    int column, row;
  };
  // The positions cover each edge of the screen, and 250 is chosen so that adding the copied
  // columns or rows passes 255, where byte arithmetic would bring cells back onto the screen.
  const Case cases[] = {
      {"placed at 0, 0", 0, 0},
      {"at column 60: columns past 80 dropped", 60, 3},
      {"at row 24: rows past 25 dropped", 1, 24},
      {"at column 250: no wrap at 255", 250, 1},
      {"at row 250: no wrap at 255", 1, 250},
      {"far left", -100, 3},
  };
  const ScreenImage source = NumberedImage();
  for (const Case& c : cases) {
    ScreenImage destination = FilledImage(kUntouched);
    Pen pen;
    CopyRegion(1, 5, 51, 14, c.column, c.row, source, destination, pen);
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        // Inverts the copy to find the source of each destination cell. Placed at 0, 0,
        // destination cell (1, 1) must hold source column 2 of row 6, as the first column and row
        // are lost.
        const int source_column = column - c.column + 1;
        const int source_row = row - c.row + 5;
        const bool from_source =
            source_column >= 1 && source_column <= 51 && source_row >= 5 && source_row <= 14;
        ASSERT_EQ(destination.At(column, row),
                  from_source ? Numbered(source_column, source_row) : kUntouched)
            << c.label << " column=" << column << " row=" << row;
      }
    }
    EXPECT_EQ(pen.column, 1) << c.label;
    // Ten source rows plus one empty row, however many were visible: a copy at row 24 leaves the
    // pen at 35.
    EXPECT_EQ(pen.row, c.row + 11) << c.label;
  }
}

TEST(CopyRegionTest, NothingIsReadOutsideTheSource) {
  const ScreenImage source = NumberedImage();
  ScreenImage destination = FilledImage(kUntouched);
  Pen pen;
  // Source columns 0..3 of rows 20..30: only columns 1..3 of rows 20..25 exist.
  CopyRegion(0, 20, 3, 30, 1, 1, source, destination, pen);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Source column 0 would land on destination column 1, which therefore keeps its marker, and
      // columns 1..3 land on 2..4. Rows 20..25 land on 1..6.
      const bool from_source = column >= 2 && column <= 4 && row <= 6;
      ASSERT_EQ(destination.At(column, row),
                from_source ? Numbered(column - 1, row + 19) : kUntouched)
          << "column=" << column << " row=" << row;
    }
  }
  EXPECT_EQ(pen.row, 13);  // 11 source rows counted from row 1
}

}  // namespace
}  // namespace zarvine
