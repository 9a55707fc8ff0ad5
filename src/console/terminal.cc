#include "console/terminal.h"

#include <algorithm>

#include "base/cp437.h"

namespace zarvine {
namespace {

void AppendCursorPosition(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

// The leading 0 drops blink and colours left from the cell before. Attribute 137 (0x89) has
// foreground 9, background 0 and the blink bit, so it gives 0, 5, 90 plus table entry 1, and 40
// plus table entry 0.
std::string AttributeSgr(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  if (attribute & 0x80) sgr += "5;";
  const int foreground_code = foreground < 8 ? 30 + kDosToTerminalColor[foreground]
                                             : 90 + kDosToTerminalColor[foreground - 8];
  sgr += std::to_string(foreground_code);
  sgr += ';';
  sgr += std::to_string(40 + kDosToTerminalColor[background]);
  sgr += 'm';
  return sgr;
}

// A size of zero or less counts as fitting; RenderFrame then draws the full model size.
bool MenusFit(int terminal_columns, int terminal_rows) {
  if (terminal_columns <= 0 || terminal_rows <= 0) return true;
  return terminal_columns >= kMenuColumns && terminal_rows >= kMenuRows;
}

std::string TerminalTooSmallText(int terminal_columns, int terminal_rows) {
  // Short enough that, with the program's name before it, it fits the 79 columns of a terminal
  // one column too narrow.
  return "the terminal is " + std::to_string(terminal_columns) + "x" +
         std::to_string(terminal_rows) + "; the menus need at least " +
         std::to_string(kMenuColumns) + "x" + std::to_string(kMenuRows);
}

// Once the cursor lies below the first screenful, the view scrolls just enough to keep it on the
// last terminal row: with 20 rows and the cursor on row 23, the first row shown is 23 - 20 + 1 =
// 4.
int FirstShownRow(int terminal_rows, int cursor_row) {
  if (terminal_rows <= 0 || terminal_rows >= kScreenRows) return 1;
  return std::max(1, std::min(cursor_row, kScreenRows) - terminal_rows + 1);
}

std::string RenderFrame(TerminalFrame& frame, const ConsoleScreen& screen, int terminal_columns,
                        int terminal_rows, int bells) {
  const int columns =
      terminal_columns > 0 ? std::min(terminal_columns, kScreenColumns) : kScreenColumns;
  const int rows = terminal_rows > 0 ? std::min(terminal_rows, kScreenRows) : kScreenRows;
  const int first_row = FirstShownRow(terminal_rows, screen.cursor_row);
  const int cursor_column = std::min(screen.cursor_column, columns);
  const int cursor_row = std::clamp(screen.cursor_row - first_row + 1, 1, rows);

  std::string cells;
  int at_column = 0;  // where the terminal's cursor stands while drawing; 0: not known
  int at_row = 0;
  int attribute = -1;  // the attribute the terminal draws in; -1: reset
  ScreenImage shown = frame.shown;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = screen.cells.At(column, first_row + row - 1);
      // The record is indexed by terminal row, not model row, so a scrolled view is compared with
      // what really stands at each place.
      if (frame.valid && frame.shown.At(column, row) == cell) continue;
      shown.Set(column, row, cell);
      if (column != at_column || row != at_row) AppendCursorPosition(cells, column, row);
      if (cell.attribute != attribute) {
        cells += AttributeSgr(cell.attribute);
        attribute = cell.attribute;
      }
      AppendUtf8(cells, Cp437ToUnicode(cell.character));
      // After the last column a terminal waits to wrap; the next cell is placed explicitly.
      at_column = column < kScreenColumns ? column + 1 : 0;
      at_row = row;
    }
  }

  if (frame.valid && cells.empty() && cursor_column == frame.cursor_column &&
      cursor_row == frame.cursor_row && bells == 0) {
    return std::string();
  }
  std::string out = "\x1b[?25l";
  // The reset comes before the clear because many terminals erase with the current background
  // colour.
  if (!frame.valid) out += "\x1b[0m\x1b[H\x1b[2J";
  out += cells;
  if (attribute >= 0) out += "\x1b[0m";
  AppendCursorPosition(out, cursor_column, cursor_row);
  out += "\x1b[?25h";
  // A negative count would become a huge size when converted, hence the lower limit of 0.
  out.append(static_cast<std::size_t>(std::max(bells, 0)), '\a');

  frame.valid = true;
  frame.shown = shown;
  frame.first_row = first_row;
  frame.cursor_column = cursor_column;
  frame.cursor_row = cursor_row;
  return out;
}

std::string RenderTooSmall(TerminalFrame& frame, int terminal_columns, int terminal_rows) {
  frame.valid = false;
  // Output processing is on, so each line end starts the next line at its first column; the
  // cursor is left under the message, where whatever is printed next begins.
  return "\x1b[0m\x1b[H\x1b[2Jzarvine: " + TerminalTooSmallText(terminal_columns, terminal_rows) +
         ".\nMake the terminal larger to go on.\n\x1b[?25h";
}

}  // namespace zarvine
