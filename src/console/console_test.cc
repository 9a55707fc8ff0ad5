/*
 * Checks the console's screen model and its key input against an 80 by 25 grid of cells. The
 * output tests use a default Console, which has no key source, and look at the cells, cursor and
 * attribute it holds in memory. The input tests take their keys from a script through
 * MakeMemoryConsole. Keys are used up as they are read and a stop stays recorded in the Console,
 * so the input tables build a fresh one for each case.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_console.h"

namespace zarvine {
namespace {

// Returns all 80 characters with trailing spaces, so an expected text has to go through Row first
// unless it fills the row by itself.
std::string RowText(const ConsoleScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(screen.cells.At(column, row).character);
  }
  return text;
}

// `text` padded with spaces to a whole row.
std::string Row(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

// Column first and then row, both counted from 1, in the order GotoXY takes them.
struct Position {
  int column;
  int row;
};

void ExpectCursor(const ConsoleScreen& screen, Position expected, const std::string& label) {
  EXPECT_EQ(screen.cursor_column, expected.column) << label;
  EXPECT_EQ(screen.cursor_row, expected.row) << label;
}

TEST(ConsoleOutputTest, ClearScreenFillsInTheCurrentAttributeAndHomesTheCursor) {
  Console console;
  GotoXY(console, 40, 12);
  SetAttribute(console, 0x1E);
  ClearScreen(console);
  // The fill must use 0x1E, set just before the call, and not the 0x07 a new console starts with.
  EXPECT_EQ(console.screen.cells, FilledImage(Cell{0x20, 0x1E}));
  ExpectCursor(console.screen, {1, 1}, "after clear");
  EXPECT_EQ(console.screen.attribute, 0x1E);
}

TEST(ConsoleOutputTest, TextWrapsAfterColumn80) {
  Console console;
  GotoXY(console, 75, 1);
  Write(console, "ABCDEFGHIJ");
  // Columns 75 to 80 take the six characters A to F; G then starts row 2 and the cursor ends after
  // J, at column 5.
  EXPECT_EQ(RowText(console.screen, 1), Row(std::string(74, ' ') + "ABCDEF"));
  EXPECT_EQ(RowText(console.screen, 2), Row("GHIJ"));
  ExpectCursor(console.screen, {5, 2}, "ten characters from column 75");

  // Filling a row exactly leaves the cursor at the start of the next one.
  GotoXY(console, 1, 5);
  Write(console, std::string(80, 'x'));
  // The wrap happens as soon as column 80 is written and does not wait for another character.
  ExpectCursor(console.screen, {1, 6}, "a full row");
  EXPECT_EQ(RowText(console.screen, 6), Row(""));
}

TEST(ConsoleOutputTest, MovingBelowRow25ScrollsUpOneRow) {
  Console console;
  // Each row gets its own number, so after a scroll the text tells which row moved where.
  for (int row = 1; row <= kScreenRows; ++row) {
    GotoXY(console, 1, row);
    Write(console, "row " + std::to_string(row));
  }
  // An attribute other than that of the rows already written shows which one the new bottom row
  // takes.
  SetAttribute(console, 0x1E);
  GotoXY(console, 1, 25);
  // X replaces only the r of "row 25"; EndLine then has no row below to go to and scrolls.
  Write(console, "X");
  EndLine(console);
  EXPECT_EQ(RowText(console.screen, 1), Row("row 2"));
  EXPECT_EQ(RowText(console.screen, 23), Row("row 24"));
  EXPECT_EQ(RowText(console.screen, 24), Row("Xow 25"));
  EXPECT_EQ(console.screen.cells.At(1, 24), (Cell{'X', 0x1E}));
  // Scrolling carries each cell's attribute along with its character: the o keeps 0x07 beside the
  // newer X.
  EXPECT_EQ(console.screen.cells.At(2, 24), (Cell{'o', 0x07}));
  for (int column = 1; column <= kScreenColumns; ++column) {
    ASSERT_EQ(console.screen.cells.At(column, 25), (Cell{0x20, 0x1E})) << "column " << column;
  }
  ExpectCursor(console.screen, {1, 25}, "after the scroll");

  // The last cell of the screen scrolls at once: the cursor never leaves the screen.
  GotoXY(console, 80, 25);
  Write(console, "Z");
  EXPECT_EQ(RowText(console.screen, 24), Row(std::string(79, ' ') + "Z"));
  // The second scroll moves the former row 24 up to row 23.
  EXPECT_EQ(RowText(console.screen, 23), Row("Xow 25"));
  ExpectCursor(console.screen, {1, 25}, "after the last cell");
}

TEST(ConsoleOutputTest, CarriageReturnLineFeedAndBell) {
  Console console;
  int bells_heard = 0;
  console.backend.bell = [&] { ++bells_heard; };
  GotoXY(console, 1, 2);
  Write(console, "AB\rC");
  // CR moves the cursor without erasing, so C replaces A while B stays.
  EXPECT_EQ(RowText(console.screen, 2), Row("CB"));
  ExpectCursor(console.screen, {2, 2}, "CR goes back to column 1");

  GotoXY(console, 5, 3);
  Write(console, "x\ny");
  EXPECT_EQ(console.screen.cells.At(5, 3).character, 'x');
  // After x the cursor is in column 6; LF changes the row alone, so y lands in column 6 of row 4.
  EXPECT_EQ(console.screen.cells.At(6, 4).character, 'y');
  ExpectCursor(console.screen, {7, 4}, "LF keeps the column");

  const ScreenImage before = console.screen.cells;
  WriteChar(console, 7);
  EXPECT_EQ(console.screen.cells, before) << "BEL shows nothing";
  ExpectCursor(console.screen, {7, 4}, "BEL does not move");
  // The console's own counter and the backend hook both register the same BEL.
  EXPECT_EQ(console.bells, 1);
  EXPECT_EQ(bells_heard, 1);

  // Every other byte, controls and 255 included, is a glyph.
  GotoXY(console, 1, 6);
  // Bytes 8 and 27 erase only when ReadLine gets them as keys; written as output they fill a cell
  // like a letter.
  Write(console, std::string("\x01\x08\x1B\xFF", 4));
  EXPECT_EQ(RowText(console.screen, 6), Row(std::string("\x01\x08\x1B\xFF", 4)));
}

TEST(ConsoleOutputTest, WriteNumberRightAlignsInAMinimumWidth) {
  struct Case {
    std::int64_t number;
    int width;
    const char* shown;
  } cases[] = {
      {42, 0, "42"}, {42, 1, "42"},       {42, 5, "   42"}, {-7, 3, " -7"},
      {0, 0, "0"},   {12345, 3, "12345"}, {100, 3, "100"},  {2, 3, "  2"},
  };
  for (const Case& c : cases) {
    // A new console for each case puts the number at the start of row 1. The width is a minimum:
    // 12345 in width 3 is shown whole, and -7 in width 3 gets one space because the sign counts.
    Console console;
    WriteNumber(console, c.number, c.width);
    EXPECT_EQ(RowText(console.screen, 1), Row(c.shown))
        << "number=" << c.number << " width=" << c.width;
  }
}

TEST(ConsoleOutputTest, ShowImageKeepsCursorAndAttribute) {
  Console console;
  SetAttribute(console, 0x1F);
  GotoXY(console, 10, 5);
  const ScreenImage image = FilledImage(Cell{'Z', 0x42});
  ShowImage(console, image);
  EXPECT_EQ(console.screen.cells, image);
  ExpectCursor(console.screen, {10, 5}, "after ShowImage");
  EXPECT_EQ(console.screen.attribute, 0x1F);
  Write(console, "a");
  // The next character uses the console's attribute, not the image's 0x42, and goes where the
  // cursor was before the image.
  EXPECT_EQ(console.screen.cells.At(10, 5), (Cell{'a', 0x1F}));
  EXPECT_EQ(console.screen.cells.At(11, 5), (Cell{'Z', 0x42}));
}

TEST(ConsoleOutputTest, MenuLineAndGotoXY) {
  Console console;
  MenuLine(console, "menu", 113);
  EXPECT_EQ(console.screen.cells.At(1, 1), (Cell{'m', 113}));
  EXPECT_EQ(console.screen.attribute, 113) << "the attribute stays in force";
  ExpectCursor(console.screen, {1, 2}, "after MenuLine");

  // Positions off the screen are ignored.
  GotoXY(console, 7, 9);
  // One step past each edge: columns 0 and 81, rows 0 and 26. The whole move is dropped, so the
  // valid half of the position does not take effect either.
  for (Position off : {Position{0, 1}, Position{81, 1}, Position{1, 0}, Position{1, 26}}) {
    GotoXY(console, off.column, off.row);
    ExpectCursor(console.screen, {7, 9},
                 "GotoXY " + std::to_string(off.column) + "," + std::to_string(off.row));
  }
}

// --- Input ---------------------------------------------------------------------------------

TEST(ConsoleInputTest, ReadLineEditsAndEchoes) {
  // In the backspace case two erases leave a, and X follows it. ReadLine has no case of its own
  // for DEL or UTF-8, so the key source must already have turned them into Backspace and code page
  // 437; five typed bytes become two characters there. The Esc script is split into two literals
  // because d and e are hex digits and would be read as part of the \x1B escape.
  struct Case {
    const char* label;
    std::string keys;
    std::string text;
    std::string row1;
  } cases[] = {
      {"plain", "abc\r", "abc", "abc"},
      {"backspace", "abc\b\bX\r", "aX", "aX"},
      {"DEL is backspace too", "ab\x7F\r", "a", "a"},
      {"backspace on nothing", "\b\bab\r", "ab", "ab"},
      {"Esc erases the line",
       "abc\x1B"
       "de\r",
       "de", "de"},
      {"control keys ignored", "a\x01\tb\x03\r", "ab", "ab"},
      {"UTF-8 typed", "\xC2\xBB\xE2\x96\xA0\r", "\xAF\xFE", "\xAF\xFE"},
      {"Enter alone", "\r", "", ""},
  };
  for (const Case& c : cases) {
    Console console = MakeMemoryConsole(c.keys);
    SetAttribute(console, 3);
    std::optional<std::string> line = ReadLine(console);
    ASSERT_TRUE(line) << c.label;
    EXPECT_EQ(*line, c.text) << c.label;
    EXPECT_EQ(RowText(console.screen, 1), Row(c.row1)) << c.label;
    // One stored byte is one cell on the screen, so the text's length gives the columns to check.
    for (int column = 1; column <= static_cast<int>(c.text.size()); ++column) {
      EXPECT_EQ(console.screen.cells.At(column, 1).attribute, 3) << c.label << " echo colour";
    }
    ExpectCursor(console.screen, {1, 2}, c.label);
  }
}

TEST(ConsoleInputTest, ErasedCellsTakeTheCurrentAttribute) {
  Console console = MakeMemoryConsole("abc\b\r");
  SetAttribute(console, 3);
  ASSERT_TRUE(ReadLine(console));
  EXPECT_EQ(console.screen.cells.At(2, 1), (Cell{'b', 3}));
  EXPECT_EQ(console.screen.cells.At(3, 1), (Cell{' ', 3}));
  // Column 4 was never echoed to and keeps the starting attribute 7, unlike the erased column 3.
  EXPECT_EQ(console.screen.cells.At(4, 1), (Cell{' ', 7}));
}

TEST(ConsoleInputTest, ReadLineStopsAt126Characters) {
  Console console = MakeMemoryConsole(std::string(130, 'x') + "\r");
  std::optional<std::string> line = ReadLine(console);
  ASSERT_TRUE(line);
  // The last four keys are dropped without an echo, so 80 characters fill row 1 and 46 stand on
  // row 2.
  EXPECT_EQ(*line, std::string(126, 'x'));
  EXPECT_EQ(RowText(console.screen, 1), std::string(80, 'x'));
  EXPECT_EQ(RowText(console.screen, 2), Row(std::string(46, 'x')));
  ExpectCursor(console.screen, {1, 3}, "after 126 characters");

  // At the limit Backspace still works, and makes room for one more.
  Console again = MakeMemoryConsole(std::string(126, 'x') + "zz\by\r");
  line = ReadLine(again);
  ASSERT_TRUE(line);
  // Both z keys were dropped, so Backspace removes the 126th x and y takes its place.
  EXPECT_EQ(*line, std::string(125, 'x') + "y");
}

TEST(ConsoleInputTest, BackspaceFollowsTheEchoBackOverTheWrap) {
  // The 81st x wraps to row 2. The first Backspace clears it there, and the second steps back to
  // column 80 of row 1, which leaves 79.
  Console console = MakeMemoryConsole(std::string(81, 'x') + "\b\b\r");
  std::optional<std::string> line = ReadLine(console);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, std::string(79, 'x'));
  EXPECT_EQ(RowText(console.screen, 1), Row(std::string(79, 'x')));
  EXPECT_EQ(RowText(console.screen, 2), Row(""));
  // Enter from column 80 of row 1 goes to column 1 of row 2.
  ExpectCursor(console.screen, {1, 2}, "after the erase");
}

TEST(ConsoleInputTest, EnterOnRow25Scrolls) {
  Console console = MakeMemoryConsole("hi\r");
  GotoXY(console, 1, 25);
  ASSERT_TRUE(ReadLine(console));
  // Enter finds no row below, so the typed line moves up to row 24 and the cursor stays on row 25.
  EXPECT_EQ(RowText(console.screen, 24), Row("hi"));
  EXPECT_EQ(RowText(console.screen, 25), Row(""));
  ExpectCursor(console.screen, {1, 25}, "after Enter on row 25");
}

TEST(ConsoleInputTest, ReadKeyDoesNotEcho) {
  Console console = MakeMemoryConsole("q");
  const ScreenImage before = console.screen.cells;
  EXPECT_EQ(ReadKey(console), std::optional<std::uint8_t>('q'));
  EXPECT_EQ(console.screen.cells, before);
  ExpectCursor(console.screen, {1, 1}, "after ReadKey");
}

TEST(ConsoleInputTest, ReadNumberTakesTheFirstRunAboveTheSpace) {
  // A run that is not wholly a number gives 0, as 12a does, and so does 2147483648, one more than
  // 32 signed bits hold. The $ prefix means hexadecimal: $1F is 31. Each Enter moves down one row,
  // so row_after is 1 plus the number of Enters in the script.
  struct Case {
    std::string keys;
    std::int32_t value;
    int row_after;
  } cases[] = {
      {"12 \r", 12, 2},
      {"  12\r", 12, 2},
      {"12 34\r", 12, 2},
      {"garbage\r", 0, 2},
      {"12a\r", 0, 2},
      {"$1F\r", 31, 2},
      {"-5\r", -5, 2},
      {"2147483648\r", 0, 2},
      {"\r\r7\r", 7, 4},   // Enter alone moves to a new row and waits on
      {"   \r5\r", 5, 3},  // so does a line of spaces
      // Only the first 32 characters of the run count: 31 zeros and a 1.
      {std::string(31, '0') + "12\r", 1, 2},
      {std::string(30, '0') + "12\r", 12, 2},
  };
  for (const Case& c : cases) {
    Console console = MakeMemoryConsole(c.keys);
    std::optional<std::int32_t> value = ReadNumber(console);
    ASSERT_TRUE(value) << c.keys;
    EXPECT_EQ(*value, c.value) << c.keys;
    ExpectCursor(console.screen, {1, c.row_after}, c.keys);
    // A 0 from unusable text is still an answer; only a stop makes the result empty.
    EXPECT_EQ(console.stop, InputStop::kNone) << c.keys;
  }

  // The echo of the waiting rows: nothing on rows 1 and 2, the number on row 3.
  Console console = MakeMemoryConsole("\r\r7\r");
  ASSERT_TRUE(ReadNumber(console));
  EXPECT_EQ(RowText(console.screen, 1), Row(""));
  EXPECT_EQ(RowText(console.screen, 2), Row(""));
  EXPECT_EQ(RowText(console.screen, 3), Row("7"));
}

TEST(ConsoleInputTest, StoppedInputFailsEveryRead) {
  Console console = MakeMemoryConsole("ab");
  // The script ends without an Enter, so the two characters already typed are not returned. The
  // recorded stop then makes the later reads fail before they ask the backend.
  EXPECT_FALSE(ReadLine(console));
  EXPECT_EQ(console.stop, InputStop::kEndOfInput);
  EXPECT_FALSE(ReadKey(console));
  EXPECT_FALSE(ReadNumber(console));

  Console numbers = MakeMemoryConsole("\r\r");
  // Empty lines do not answer the question: ReadNumber goes on waiting until the script runs out.
  EXPECT_FALSE(ReadNumber(numbers));
  EXPECT_EQ(numbers.stop, InputStop::kEndOfInput);

  Console interrupted = MakeMemoryConsole("x", InputStop::kInterrupted);
  // Keys still in the script are delivered first; the reason for stopping is recorded at the
  // request after the last one.
  EXPECT_EQ(ReadKey(interrupted), std::optional<std::uint8_t>('x'));
  EXPECT_FALSE(ReadKey(interrupted));
  EXPECT_EQ(interrupted.stop, InputStop::kInterrupted);

  Console without_keys;  // no key source at all
  EXPECT_FALSE(ReadKey(without_keys));
  EXPECT_EQ(without_keys.stop, InputStop::kEndOfInput);
}

TEST(ConsoleInputTest, EveryReadShowsTheModelFirst) {
  Console console = MakeMemoryConsole("a\r");
  std::vector<std::string> presented;
  // ReadKey calls this hook before it asks for a key, so each entry is what the user would see
  // while waiting.
  console.backend.present = [&](const ConsoleScreen& screen) {
    presented.push_back(RowText(screen, 1));
  };
  Write(console, "? ");
  ASSERT_TRUE(ReadLine(console));
  // Two keys, a and Enter, give two entries. The second already holds the echoed a, and nothing is
  // presented after the final Enter because no further key is asked for.
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[0], Row("? "));
  EXPECT_EQ(presented[1], Row("? a"));
}

}  // namespace
}  // namespace zarvine
