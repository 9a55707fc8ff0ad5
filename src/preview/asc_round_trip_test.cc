// The pipe-code reader undoes the pipe-code writer, on many random screens.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "preview/pipe_code_reader.h"
#include "screen/asc_writer.h"

namespace zarvine {
namespace {

bool IsBlank(Cell cell) { return cell.character == 0x20 && (cell.attribute & 0x70) == 0; }

bool IsDigit(std::uint8_t character) { return character >= '0' && character <= '9'; }

// What the reader gives back for an image: what the writer leaves out by design (the blink bit,
// column 80, blank cells at the end of a row, blank rows at the bottom) comes back as a grey
// space, everything else as it was.
ScreenImage AsWrittenAndRead(const ScreenImage& image) {
  ScreenImage expected = FilledImage(Cell{0x20, 0x07});
  for (int row = 1; row <= kScreenRows; ++row) {
    int last_column = 0;
    for (int column = 1; column <= 79; ++column) {
      if (!IsBlank(image.At(column, row))) last_column = column;
    }
    for (int column = 1; column <= last_column; ++column) {
      const Cell cell = image.At(column, row);
      expected.Set(column, row,
                   Cell{cell.character, static_cast<std::uint8_t>(cell.attribute & 0x7F)});
    }
  }
  return expected;
}

// A random screen shaped like a bulletin: some rows blank, each other row holding a run of
// content cells (any byte but CR and LF, any attribute) and then blank cells in random
// foregrounds, with and without blink, that the writer drops.
ScreenImage RandomScreen(std::mt19937& random) {
  auto below = [&random](int limit) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, limit - 1)(random));
  };
  ScreenImage image;
  const int last_row = 1 + below(25);
  for (int row = 1; row <= kScreenRows; ++row) {
    const bool blank_row = row > last_row || below(4) == 0;
    const int content = blank_row ? 0 : below(81);
    for (int column = 1; column <= kScreenColumns; ++column) {
      Cell cell;
      if (column <= content) {
        switch (below(6)) {
          case 0:  // a space, on black or on a colour
            cell.character = 0x20;
            break;
          case 1:  // characters that mean something to the reader
            cell.character = static_cast<std::uint8_t>("|0123456789@7"[below(13)]);
            break;
          default:
            cell.character = static_cast<std::uint8_t>(below(256));
        }
        if (cell.character == '\r' || cell.character == '\n') cell.character = '.';
        cell.attribute = static_cast<std::uint8_t>(below(256));
      } else {
        cell.character = 0x20;
        cell.attribute = static_cast<std::uint8_t>(below(16) | (below(2) << 7));
      }
      image.Set(column, row, cell);
    }
  }
  // The writer does not escape: a "|" cell followed by two digit cells would come back as a
  // colour code, so such a "|" is replaced.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column + 2 <= kScreenColumns; ++column) {
      if (image.At(column, row).character == '|' && IsDigit(image.At(column + 1, row).character) &&
          IsDigit(image.At(column + 2, row).character)) {
        image.Set(column, row, Cell{'!', image.At(column, row).attribute});
      }
    }
  }
  return image;
}

// Bulletins are written with and without the leading "@7"; both must read the same.
constexpr AscOptions kBothLeads[] = {{.lead_with_at7 = true}, {.lead_with_at7 = false}};

TEST(AscRoundTripTest, ReaderUndoesTheWriterOnRandomScreens) {
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 2000; ++trial) {
    const ScreenImage image = RandomScreen(random);
    const ScreenImage expected = AsWrittenAndRead(image);
    for (const AscOptions& options : kBothLeads) {
      const ScreenImage read = ReadPipeCodeBulletin(EncodeAscBulletin(image, options));
      if (read == expected) continue;
      for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
          ASSERT_EQ(read.At(column, row), expected.At(column, row))
              << "trial " << trial << " @7 " << options.lead_with_at7 << " column " << column
              << " row " << row;
        }
      }
    }
  }
}

TEST(AscRoundTripTest, ScreensAtTheWritersEdges) {
  // Blue space at column 79 of row 25: 24 empty lines, then a row of interior blanks.
  ScreenImage corner = FilledImage(Cell{0x20, 0x00});
  corner.Set(79, 25, Cell{0x20, 0x10});
  // Every cell in use, blinking, in column 80 too.
  ScreenImage full = FilledImage(Cell{0xDB, 0x9E});
  // Only column 80 in use: the writer writes "@7" alone.
  ScreenImage column80 = FilledImage(Cell{0x20, 0x07});
  for (int row = 1; row <= kScreenRows; ++row) column80.Set(80, row, Cell{'X', 0x4F});
  for (const ScreenImage& image : {corner, full, column80}) {
    for (const AscOptions& options : kBothLeads) {
      EXPECT_EQ(ReadPipeCodeBulletin(EncodeAscBulletin(image, options)), AsWrittenAndRead(image))
          << "@7 " << options.lead_with_at7;
    }
  }
  EXPECT_EQ(ReadPipeCodeBulletin(EncodeAscBulletin(column80)), FilledImage(Cell{0x20, 0x07}));
  EXPECT_EQ(ReadPipeCodeBulletin(EncodeAscBulletin(corner)).At(79, 25), (Cell{0x20, 0x10}));
  EXPECT_EQ(ReadPipeCodeBulletin(EncodeAscBulletin(full)).At(80, 25), (Cell{0x20, 0x07}));
  EXPECT_EQ(ReadPipeCodeBulletin(EncodeAscBulletin(full)).At(79, 25), (Cell{0xDB, 0x1E}));
}

}  // namespace
}  // namespace zarvine
