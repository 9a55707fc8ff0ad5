// Drawing the screen model on a terminal: the control sequences of one frame, worked out without
// touching the terminal. The frame is drawn on the terminal's normal screen from the top left, so
// the last frame stays in view after the program ends. A terminal of fewer than 25 rows shows a
// window of the model's rows that always holds the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "base/screen_image.h"
#include "console/console.h"

namespace zarvine {

/// The terminal's SGR colour number (0..7: black, red, green, yellow, blue, magenta, cyan,
/// white) of each of the eight DOS colours (0..7: black, blue, green, cyan, red, magenta, brown,
/// light grey). DOS 8..15 are the bright forms of 0..7.
inline constexpr int kDosToTerminalColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// The SGR sequence that shows text in the attribute: everything reset, then blink (5) when bit
/// 7 is set, the foreground as 30..37 or bright 90..97, the background as 40..47.
std::string AttributeSgr(std::uint8_t attribute);

/// The smallest terminal the configuration menus are drawn on: every column of the model and all
/// its rows but one (the view follows the cursor onto the last).
inline constexpr int kMenuColumns = 80;
inline constexpr int kMenuRows = 24;

/// True when a terminal of this size holds the menus; a size not known (0) is taken on trust.
bool MenusFit(int terminal_columns, int terminal_rows);

/// Why the menus cannot be drawn on a terminal of this size, for the user: "the terminal is
/// 70x20; the menus need at least 80x24".
std::string TerminalTooSmallText(int terminal_columns, int terminal_rows);

/// The model row shown on the terminal's first row. A terminal of 25 rows or more (or of a height
/// not known, 0) shows rows 1..25; a lower one shows the first rows, moved down just far enough
/// that the cursor row is the last one shown when it lies below them: on 24 rows, rows 1..24, or
/// rows 2..25 while the cursor is on row 25.
int FirstShownRow(int terminal_rows, int cursor_row);

/// What the terminal shows now, so the next frame sends only what changed.
struct TerminalFrame {
  bool valid = false;  // false: the next frame clears the terminal and draws every cell
  ScreenImage shown;   // the terminal's rows from the top: row r holds model row first_row + r - 1
  int first_row = 1;
  int cursor_column = 0;  // where the cursor stands on the terminal
  int cursor_row = 0;
};

/// The bytes of one frame: hide the cursor, draw every cell that differs from `frame` (all of
/// them, after clearing the terminal, when `frame` is not valid), place the cursor at the
/// model's cursor, show it, then ring the bell `bells` times. Colour codes are sent only when
/// the attribute changes, and the attributes are reset before the cursor is placed. A terminal
/// of fewer than 25 rows shows the rows FirstShownRow picks, from its first row on; columns
/// beyond a terminal narrower than 80 are not drawn (0 for a size not known: 80 or 25).
/// Nothing at all when nothing changed. `frame` becomes what the terminal then shows.
std::string RenderFrame(TerminalFrame& frame, const ConsoleScreen& screen, int terminal_columns,
                        int terminal_rows, int bells);

/// The bytes that show the too-small message instead of a frame: the terminal cleared, the
/// message from its top left in the terminal's own colours, "zarvine: " first and the way on
/// after it, the cursor left at the start of the line under it. `frame` becomes not valid, so the
/// next frame draws every cell again.
std::string RenderTooSmall(TerminalFrame& frame, int terminal_columns, int terminal_rows);

}  // namespace zarvine
