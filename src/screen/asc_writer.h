// The pipe-code writer: a screen image as the BBS's colour text, "@7" then one line per row with
// "|00".."|15" foreground and "|16".."|23" background codes where the colour changes.
#pragma once

#include <string>

#include "base/screen_image.h"

namespace zarvine {

/// True when every cell of the row from `column` to column 79 is blank (a space on a black
/// background); also true for a column past 79.
bool RestOfRowBlank(const ScreenImage& image, int column, int row);

/// True when rows `row`..25 are blank in columns 1..79; also true for a row past 25.
bool RestOfImageBlank(const ScreenImage& image, int row);

/// The bytes of the .ASC file for the image.
std::string EncodeAscBulletin(const ScreenImage& image);

}  // namespace zarvine
