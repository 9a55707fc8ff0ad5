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

std::string RenderFrame(TerminalFrame& frame, const ConsoleScreen& screen, int terminal_columns,
                        int terminal_rows, int bells) {
  const int columns =
      terminal_columns > 0 ? std::min(terminal_columns, kScreenColumns) : kScreenColumns;
  const int rows = terminal_rows > 0 ? std::min(terminal_rows, kScreenRows) : kScreenRows;
  const int cursor_column = std::min(screen.cursor_column, columns);
  const int cursor_row = std::min(screen.cursor_row, rows);

  std::string cells;
  int at_column = 0;  // where the terminal's cursor stands while drawing; 0: not known
  int at_row = 0;
  int attribute = -1;  // the attribute the terminal draws in; -1: reset
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = screen.cells.At(column, row);
      if (frame.valid && frame.shown.At(column, row) == cell) continue;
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
  if (!frame.valid) out += "\x1b[0m\x1b[H\x1b[2J";
  out += cells;
  if (attribute >= 0) out += "\x1b[0m";
  AppendCursorPosition(out, cursor_column, cursor_row);
  out += "\x1b[?25h";
  out.append(static_cast<std::size_t>(std::max(bells, 0)), '\a');

  frame.valid = true;
  frame.shown = screen.cells;
  frame.cursor_column = cursor_column;
  frame.cursor_row = cursor_row;
  return out;
}

}  // namespace zarvine
