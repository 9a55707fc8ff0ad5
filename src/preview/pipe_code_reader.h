// The pipe-code reader: an .ASC file back into the 80x25 screen a caller sees.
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
