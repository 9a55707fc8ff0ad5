// Drawing the screen model on a terminal: the control sequences of one frame, worked out without
// touching the terminal. The frame is drawn on the terminal's normal screen, rows 1 to 25 from
// the top left, so the last frame stays in view after the program ends.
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

/// What the terminal shows now, so the next frame sends only what changed.
struct TerminalFrame {
  bool valid = false;  // false: the next frame clears the terminal and draws every cell
  ScreenImage shown;
  int cursor_column = 0;
  int cursor_row = 0;
};

/// The bytes of one frame: hide the cursor, draw every cell that differs from `frame` (all of
/// them, after clearing the terminal, when `frame` is not valid), place the cursor at the
/// model's cursor, show it, then ring the bell `bells` times. Colour codes are sent only when
/// the attribute changes, and the attributes are reset before the cursor is placed. Cells
/// beyond a terminal smaller than 80x25 are not drawn (0 for a size not known: 80 or 25).
/// Nothing at all when nothing changed. `frame` becomes what the terminal then shows.
std::string RenderFrame(TerminalFrame& frame, const ConsoleScreen& screen, int terminal_columns,
                        int terminal_rows, int bells);

}  // namespace zarvine
