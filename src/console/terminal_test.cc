#include "console/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace zarvine {
namespace {

TEST(TerminalTest, DosColoursMapToTheTerminalsColours) {
  // DOS order: black, blue, green, cyan, red, magenta, brown, light grey, then the bright ones.
  const int foreground_sgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int background_sgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      const auto attribute = static_cast<std::uint8_t>(background << 4 | foreground);
      const std::string expected = "\x1b[0;" + std::to_string(foreground_sgr[foreground]) + ";" +
                                   std::to_string(background_sgr[background]) + "m";
      EXPECT_EQ(AttributeSgr(attribute), expected) << "attribute " << int(attribute);
    }
  }
  EXPECT_EQ(AttributeSgr(0x89), "\x1b[0;5;94;40m") << "blinking light blue on black";
  EXPECT_EQ(AttributeSgr(0xF0), "\x1b[0;5;30;47m") << "blinking black on light grey";
}

// A terminal that shows a blank screen in light grey with the cursor at 1,1.
TerminalFrame BlankFrame() {
  TerminalFrame frame;
  frame.valid = true;
  frame.shown = FilledImage(Cell{0x20, 0x07});
  frame.cursor_column = 1;
  frame.cursor_row = 1;
  return frame;
}

TEST(TerminalTest, AFrameSendsOnlyTheChangedCells) {
  TerminalFrame frame = BlankFrame();
  ConsoleScreen screen;
  screen.cells.Set(1, 1, Cell{'A', 0x1E});
  screen.cells.Set(2, 1, Cell{0xAF, 0x1E});   // »
  screen.cells.Set(80, 2, Cell{0xFE, 0x89});  // ■, blinking
  screen.cells.Set(1, 3, Cell{0x00, 0x07});   // byte 0 shows as a blank
  screen.cursor_column = 3;
  screen.cursor_row = 1;
  const std::string expected =
      "\x1b[?25l"
      "\x1b[1;1H\x1b[0;93;44mA\xC2\xBB"        // yellow on blue, » as UTF-8, one colour code
      "\x1b[2;80H\x1b[0;5;94;40m\xE2\x96\xA0"  // ■ as UTF-8
      "\x1b[3;1H\x1b[0;37;40m "
      "\x1b[0m\x1b[1;3H\x1b[?25h";
  EXPECT_EQ(RenderFrame(frame, screen, 80, 25, 0), expected);

  // The same model again: nothing to send. Only the cursor moved: just that.
  EXPECT_EQ(RenderFrame(frame, screen, 80, 25, 0), "");
  screen.cursor_row = 7;
  EXPECT_EQ(RenderFrame(frame, screen, 80, 25, 0), "\x1b[?25l\x1b[7;3H\x1b[?25h");
  // A bell rides on the next frame.
  EXPECT_EQ(RenderFrame(frame, screen, 80, 25, 1), "\x1b[?25l\x1b[7;3H\x1b[?25h\a");
}

TEST(TerminalTest, CellsAfterColumn80ArePlacedAgain) {
  TerminalFrame frame = BlankFrame();
  ConsoleScreen screen;
  screen.cells.Set(80, 1, Cell{'x', 0x07});
  screen.cells.Set(1, 2, Cell{'y', 0x07});
  screen.cursor_column = 1;
  screen.cursor_row = 1;
  EXPECT_EQ(RenderFrame(frame, screen, 80, 25, 0),
            "\x1b[?25l\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy\x1b[0m\x1b[1;1H\x1b[?25h");
}

TEST(TerminalTest, TheFirstFrameClearsAndDrawsEveryCell) {
  TerminalFrame frame;
  ConsoleScreen screen;
  screen.cells = FilledImage(Cell{0xDB, 0x0F});  // █ in white
  screen.cursor_column = 1;
  screen.cursor_row = 19;
  const std::string out = RenderFrame(frame, screen, 0, 0, 0);
  std::string expected = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  for (int row = 1; row <= 25; ++row) {
    expected += "\x1b[" + std::to_string(row) + ";1H";
    if (row == 1) expected += "\x1b[0;97;40m";
    for (int column = 1; column <= 80; ++column) expected += "\xE2\x96\x88";
  }
  expected += "\x1b[0m\x1b[19;1H\x1b[?25h";
  EXPECT_EQ(out, expected);
  // The normal screen only: never the alternate screen.
  for (const char* alternate : {"\x1b[?1049", "\x1b[?1047", "\x1b[?47"}) {
    EXPECT_EQ(out.find(alternate), std::string::npos) << alternate + 1;
  }
  EXPECT_TRUE(frame.valid);
}

TEST(TerminalTest, ASmallTerminalGetsOnlyTheCellsItHas) {
  TerminalFrame frame;
  ConsoleScreen screen;
  screen.cursor_column = 70;
  screen.cursor_row = 20;
  const std::string out = RenderFrame(frame, screen, 40, 10, 0);
  EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
  EXPECT_NE(out.find("\x1b[10;1H"), std::string::npos);
  // Each of the 10 rows: 40 blanks, no more.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 400);
  EXPECT_NE(out.find("\x1b[10;40H\x1b[?25h"), std::string::npos) << "cursor kept on the screen";
}

TEST(TerminalTest, TheViewWindowFollowsTheCursorOntoTheLastRow) {
  const struct {
    int terminal_rows, cursor_row, first_row;
  } cases[] = {
      {25, 25, 1},                            // the whole model fits
      {50, 25, 1}, {0, 25, 1},                // a height not known: the whole model
      {24, 1, 1},  {24, 24, 1}, {24, 25, 2},  // the cursor on the last row: rows 2..25
      {20, 20, 1}, {20, 21, 2}, {20, 25, 6}, {1, 1, 1}, {1, 25, 25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstShownRow(c.terminal_rows, c.cursor_row), c.first_row)
        << c.terminal_rows << " rows, cursor on row " << c.cursor_row;
  }
}

TEST(TerminalTest, MenusFitOn80By24AndNoLess) {
  const struct {
    int columns, rows;
    bool fits;
  } cases[] = {
      {80, 24, true},  {80, 25, true},  {200, 60, true}, {0, 0, true},  // not known: on trust
      {79, 24, false}, {80, 23, false}, {79, 25, false}, {70, 20, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MenusFit(c.columns, c.rows), c.fits) << c.columns << "x" << c.rows;
  }
  EXPECT_EQ(TerminalTooSmallText(79, 24), "the terminal is 79x24; the menus need at least 80x24");
  // As the too-small screen shows it, the message fits the 79 columns of a terminal one column
  // too narrow, whatever sizes it names (a terminal's size is at most 65535 either way).
  for (const auto& size : {std::array<int, 2>{79, 65535}, std::array<int, 2>{65535, 23}}) {
    TerminalFrame frame;
    const std::string shown = RenderTooSmall(frame, size[0], size[1]);
    const std::size_t start = shown.find("zarvine:");
    const std::size_t end = shown.find('\n');
    ASSERT_NE(start, std::string::npos) << shown;
    EXPECT_LE(end - start, 79u) << shown.substr(start, end - start);
  }
}

// Column 1 of each model row holds a letter of its own: row 1 "a" .. row 25 "y".
ConsoleScreen LetteredRows(int cursor_column, int cursor_row) {
  ConsoleScreen screen;
  for (int row = 1; row <= 25; ++row) {
    screen.cells.Set(1, row, Cell{static_cast<std::uint8_t>('a' + row - 1), 0x07});
  }
  screen.cursor_column = cursor_column;
  screen.cursor_row = cursor_row;
  return screen;
}

// Terminal rows 1..24 receive, in column 1, the letters from `first` on.
std::string LetterColumn(char first) {
  std::string cells;
  for (int row = 1; row <= 24; ++row) {
    cells += "\x1b[" + std::to_string(row) + ";1H";
    if (row == 1) cells += "\x1b[0;37;40m";
    cells += static_cast<char>(first + row - 1);
  }
  return cells;
}

TEST(TerminalTest, A24RowTerminalShowsRows2To25WhileTheCursorIsOnRow25) {
  TerminalFrame frame = BlankFrame();
  EXPECT_EQ(RenderFrame(frame, LetteredRows(5, 25), 80, 24, 0),
            "\x1b[?25l" + LetterColumn('b') + "\x1b[0m\x1b[24;5H\x1b[?25h");
  EXPECT_EQ(frame.first_row, 2);
  // Row 25 never reaches the terminal's row 25, which it does not have.
  EXPECT_EQ(RenderFrame(frame, LetteredRows(5, 25), 80, 24, 0), "");

  // The cursor back on row 3: rows 1..24 again, every terminal row changed.
  EXPECT_EQ(RenderFrame(frame, LetteredRows(5, 3), 80, 24, 0),
            "\x1b[?25l" + LetterColumn('a') + "\x1b[0m\x1b[3;5H\x1b[?25h");
  EXPECT_EQ(frame.first_row, 1);
  // On 24 rows the cursor on row 24 needs no move of the view.
  EXPECT_EQ(RenderFrame(frame, LetteredRows(1, 24), 80, 24, 0), "\x1b[?25l\x1b[24;1H\x1b[?25h");
}

TEST(TerminalTest, TheTooSmallMessageReplacesTheFrame) {
  TerminalFrame frame = BlankFrame();
  EXPECT_EQ(RenderTooSmall(frame, 70, 20),
            "\x1b[0m\x1b[H\x1b[2J"
            "zarvine: the terminal is 70x20; the menus need at least 80x24.\n"
            "Make the terminal larger to go on.\n\x1b[?25h");
  EXPECT_FALSE(frame.valid) << "the next frame draws every cell again";
  const std::string next = RenderFrame(frame, LetteredRows(1, 1), 80, 24, 0);
  EXPECT_EQ(next.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u) << next;
}

}  // namespace
}  // namespace zarvine
