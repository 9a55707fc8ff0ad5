// The pipe-code reader: an .ASC file back into the 80x25 screen a caller sees.
//
// The bytes are read as the BBS's console shows them, with a cursor that starts at column 1,
// row 1 in attribute 0x07 (light grey on black):
//
// | bytes                      | effect                                                        |
// |----------------------------|---------------------------------------------------------------|
// | "@7" at the very start     | not shown (anywhere else it is two ordinary characters)       |
// | "|" and two digits 00..15  | foreground = the number (attribute bits 0-3); no cell         |
// | "|" and two digits 16..23  | background = number - 16 (attribute bits 4-6); no cell        |
// | "|" and two digits 24..99  | swallowed: no cell, colours unchanged                         |
// | "|" not followed by two    | the "|" is an ordinary character; reading goes on with the   |
// |   digits                   |   byte after it ("|5x" shows "|5x", "||07A" shows "|" and a  |
// |                            |   grey "A"; a "|" or "|1" at the end of the file shows as is) |
// | CR (0x0D)                  | the cursor goes to column 1 of its row (CR LF ends a row)     |
// | LF (0x0A)                  | the cursor goes down one row, staying in its column           |
// | any other byte             | a cell: that byte in the current attribute; cursor moves right|
//
// A cell written in column 80 moves the cursor to column 1 of the next row at once, as on a PC
// console; so an 80-cell line followed by CR LF leaves the row under it empty (which is why the
// pipe-code writer never writes column 80). Cells below row 25 are dropped, nothing scrolls.
// Other control bytes (BS, TAB, ESC...) and the BBS's "%" and "^" codes are not interpreted: they
// show as the byte's code page 437 glyph. The blink bit is never set.
#pragma once

#include <string_view>

#include "base/screen_image.h"

namespace zarvine {

/// The screen the BBS shows for the bytes: "|" and 00..15 set the foreground, 16..23 the
/// background, 24..99 are swallowed, anything else after "|" shows as it stands; CR LF ends a
/// row; text past column 80 wraps; rows past 25 are dropped; a leading "@7" is not shown. Cells
/// never written are spaces in attribute 0x07.
ScreenImage ReadPipeCodeBulletin(std::string_view bytes);

}  // namespace zarvine
