// The console as plain text, for output that is not a terminal (a log, a pipe): no control
// sequences ever, only the text the program writes, one UTF-8 line per screen row it wrote on.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

namespace zarvine {

/// The row being collected: its characters by column, as the program wrote them.
struct PlainText {
  std::string line;  // code page 437; column c at index c - 1, gaps filled with spaces
  bool written = false;
  int row = 0;
};

/// Takes one character as the console's text hook receives it (the screen's cursor where the
/// character goes). A line ends at LF, when text lands on another row (after a GotoXY), and
/// when the character fills column 80 (the screen wraps there); a line that was written on is
/// then appended to `out` as UTF-8 with its trailing spaces trimmed and an LF. CR moves back
/// within the line; BEL and the other control codes are not printed. A line also ends when the
/// screen is cleared or replaced: the console's owner calls PlainTextEnd then.
void PlainTextCharacter(PlainText& text, std::uint8_t character, const ConsoleScreen& screen,
                        std::string& out);

/// At the end of output: the line being collected, if it was written on.
void PlainTextEnd(PlainText& text, std::string& out);

}  // namespace zarvine
