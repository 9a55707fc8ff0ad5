/*
 * Feeds byte strings to ReadPipeCodeBulletin and compares the screen it returns with one built by
 * hand. An expected screen starts as grey spaces and gets only the listed cells, so a stray write
 * elsewhere fails a case too. One table takes codes, line ends and edge cases in small inputs; two
 * further tests fill the screen past its end and feed very long inputs. Columns and rows count
 * from 1 throughout.
 */
#include "preview/pipe_code_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvine {
namespace {

struct ExpectedCell {
  int column;
  int row;
  std::uint8_t character;
  // Foreground in the low four bits, background in the next three. For "|04|17R" the foreground is
  // 4 and the background 17 - 16 = 1, which gives 0x14.
  std::uint8_t attribute;
};

// A screen of grey spaces (what the reader leaves where nothing was written) with these cells.
ScreenImage ScreenWith(const std::vector<ExpectedCell>& cells) {
  ScreenImage image = FilledImage(Cell{0x20, 0x07});
  for (const ExpectedCell& cell : cells) {
    image.Set(cell.column, cell.row, Cell{cell.character, cell.attribute});
  }
  return image;
}

// The first cell where the two screens differ, for a readable failure.
std::string FirstDifference(const ScreenImage& got, const ScreenImage& want) {
  // Goes row by row, so the cell reported is the first in reading order.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell a = got.At(column, row);
      const Cell b = want.At(column, row);
      if (a != b) {
        // Both numbers of a cell print in decimal: 'A' on 0x1E reads 65/30.
        return "column " + std::to_string(column) + " row " + std::to_string(row) + ": got " +
               std::to_string(a.character) + "/" + std::to_string(a.attribute) + ", want " +
               std::to_string(b.character) + "/" + std::to_string(b.attribute);
      }
    }
  }
  return "none";
}

struct ReaderCase {
  const char* label;
  // A std::string can hold a zero byte, but a literal containing one needs its length given, as
  // the control-byte case does with 6.
  std::string bytes;
  std::vector<ExpectedCell> cells;  // every other cell is a grey space
};

TEST(PipeCodeReaderTest, ReadsCodesLineEndsAndEdgeCases) {
  const std::string eighty(80, 'x');
  std::vector<ExpectedCell> eighty_cells;
  for (int column = 1; column <= 80; ++column) eighty_cells.push_back({column, 1, 'x', 0x07});
  // Takes the cells by value, so eighty_cells stays at 80 entries for the second case that extends
  // it.
  auto with = [](std::vector<ExpectedCell> cells, ExpectedCell extra) {
    cells.push_back(extra);
    return cells;
  };

  // Each case starts from attribute 0x07 and a code changes only its own half. "|12|20A" sets
  // foreground 12, then background 20 - 16 = 4, giving 0x4C; "|23|01A" sets background 7, then
  // foreground 1, giving 0x71.
  const std::vector<ReaderCase> cases = {
      {"empty file", "", {}},
      {"only the leading @7", "@7", {}},
      // The writer's own example: two cleared interior cells keep their black foreground.
      {"worked example",
       "@7|15|16AB|00  |15C\r\n",
       {{1, 1, 'A', 0x0F},
        {2, 1, 'B', 0x0F},
        {3, 1, ' ', 0x00},
        {4, 1, ' ', 0x00},
        {5, 1, 'C', 0x0F}}},
      {"no @7: text starts at once in grey", "AB", {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}},
      {"@7 later is shown", "x@7", {{1, 1, 'x', 0x07}, {2, 1, '@', 0x07}, {3, 1, '7', 0x07}}},
      {"only the first @7 is hidden", "@7@7", {{1, 1, '@', 0x07}, {2, 1, '7', 0x07}}},
      {"a lone @ is shown", "@", {{1, 1, '@', 0x07}}},
      {"foreground then background", "|04|17R", {{1, 1, 'R', 0x14}}},
      {"background then foreground", "|17|04R", {{1, 1, 'R', 0x14}}},
      {"background keeps the foreground", "|12|20A", {{1, 1, 'A', 0x4C}}},
      {"foreground keeps the background", "|23|01A", {{1, 1, 'A', 0x71}}},
      {"highest codes", "|15|23A", {{1, 1, 'A', 0x7F}}},
      {"24 and 99 are swallowed", "|04|24A|99B", {{1, 1, 'A', 0x04}, {2, 1, 'B', 0x04}}},
      {"a code of three digits takes two", "|045", {{1, 1, '5', 0x04}}},
      {"one digit then a letter", "|5x", {{1, 1, '|', 0x07}, {2, 1, '5', 0x07}, {3, 1, 'x', 0x07}}},
      {"one digit then a code",
       "|1|04A",
       {{1, 1, '|', 0x07}, {2, 1, '1', 0x07}, {3, 1, 'A', 0x04}}},
      {"a pipe before a code", "|04||15A", {{1, 1, '|', 0x04}, {2, 1, 'A', 0x0F}}},
      {"letters after a pipe", "|ab", {{1, 1, '|', 0x07}, {2, 1, 'a', 0x07}, {3, 1, 'b', 0x07}}},
      {"a pipe at the end of the file", "A|", {{1, 1, 'A', 0x07}, {2, 1, '|', 0x07}}},
      {"a code cut by the end of the file", "|1", {{1, 1, '|', 0x07}, {2, 1, '1', 0x07}}},
      {"a code cut by a line end",
       "|1\r\nA",
       {{1, 1, '|', 0x07}, {2, 1, '1', 0x07}, {1, 2, 'A', 0x07}}},
      {"CR LF ends a row", "A\r\nB", {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
      {"colours carry across line ends", "|04A\r\nB", {{1, 1, 'A', 0x04}, {1, 2, 'B', 0x04}}},
      {"empty lines", "\r\n\r\nC", {{1, 3, 'C', 0x07}}},
      {"LF alone goes down in the same column",
       "AB\nC",
       {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}, {3, 2, 'C', 0x07}}},
      {"CR alone goes back over the row", "AB\rC", {{1, 1, 'C', 0x07}, {2, 1, 'B', 0x07}}},
      {"LF CR also starts the next row", "A\n\rB", {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
      {"81st character wraps", eighty + "Y", with(eighty_cells, {1, 2, 'Y', 0x07})},
      // The cursor is already on row 2 after column 80, so CR LF moves on to row 3.
      {"80 characters then CR LF leave a row empty", eighty + "\r\nY",
       with(eighty_cells, {1, 3, 'Y', 0x07})},
      {"row 25 is written",
       [] {
         std::string bytes;
         // 24 line ends lead from row 1 to row 25, the last one on the screen.
         for (int line = 1; line < 25; ++line) bytes += "\r\n";
         return bytes + "Z";
       }(),
       {{1, 25, 'Z', 0x07}}},
      {"row 26 is dropped",
       [] {
         std::string bytes;
         // One line end more than the case above: 25 of them put the Z on row 26.
         for (int line = 1; line < 26; ++line) bytes += "\r\n";
         return bytes + "Z";
       }(),
       {}},
      {"other control bytes are cells",
       std::string("\x1b[\t\x08\x00\x07", 6),
       {{1, 1, 0x1B, 0x07},
        {2, 1, '[', 0x07},
        {3, 1, 0x09, 0x07},
        {4, 1, 0x08, 0x07},
        {5, 1, 0x00, 0x07},
        {6, 1, 0x07, 0x07}}},
      {"bytes above 127 are cells",
       "\xC9\xCD\xBB\xFE",
       {{1, 1, 0xC9, 0x07}, {2, 1, 0xCD, 0x07}, {3, 1, 0xBB, 0x07}, {4, 1, 0xFE, 0x07}}},
  };
  for (const ReaderCase& test : cases) {
    const ScreenImage got = ReadPipeCodeBulletin(test.bytes);
    const ScreenImage want = ScreenWith(test.cells);
    // The streamed text is evaluated only on failure, so passing cases skip the cell search.
    EXPECT_EQ(got, want) << test.label << ": first difference at " << FirstDifference(got, want);
  }
}

TEST(PipeCodeReaderTest, FillsTheScreenAndDropsTheRest) {
  // 2000 cells fill the screen exactly; what follows falls below row 25.
  std::string bytes = "@7|14|17";
  // 80 leaves a remainder of 2 when divided by 26, so each row starts two letters after the one
  // above and a row shifted by one would show.
  for (int cell = 0; cell < 2000; ++cell) bytes += static_cast<char>('A' + cell % 26);
  // The new colours and the line end come after the last cell, so they must neither recolour nor
  // move what is already there.
  bytes += "|04overflow\r\n|12more";
  const ScreenImage got = ReadPipeCodeBulletin(bytes);
  for (int cell = 0; cell < 2000; ++cell) {
    // Cell 80 maps to column 1 of row 2, and cell 1999 to column 80 of row 25.
    const int column = cell % 80 + 1;
    const int row = cell / 80 + 1;
    // 0x1E is foreground 14 on background 17 - 16 = 1. The parentheses keep the comma inside the
    // braces from splitting the macro's arguments, and ASSERT stops at the first wrong cell.
    ASSERT_EQ(got.At(column, row), (Cell{static_cast<std::uint8_t>('A' + cell % 26), 0x1E}))
        << "column " << column << " row " << row;
  }
}

TEST(PipeCodeReaderTest, LongInputsStayOnTheScreen) {
  // A megabyte of line ends, of text, and of codes: nothing outside the image is touched (the
  // sanitizer build watches) and the screen holds what the first 25 rows show.
  const ScreenImage lines = ReadPipeCodeBulletin(std::string(1 << 20, '\n') + "X");
  // After 1,048,576 line feeds the X belongs far below row 25, so the screen stays blank.
  EXPECT_EQ(lines, ScreenWith({}));
  std::string codes;
  // 262,144 codes of three bytes each take up no cell, so the Q still lands in column 1 of row 1.
  for (int i = 0; i < (1 << 18); ++i) codes += "|04";
  codes += "Q";
  EXPECT_EQ(ReadPipeCodeBulletin(codes), ScreenWith({{1, 1, 'Q', 0x04}}));
}

}  // namespace
}  // namespace zarvine
