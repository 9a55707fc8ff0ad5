// The pipe-code writer: a screen image as the BBS's colour text, one line per row with
// "|00".."|15" foreground and "|16".."|23" background codes where the colour changes, the first
// cell of every row carrying both (the BBS puts its own colour back at each line end). The
// earliest generation of the BBS wants "@7" before the first row; the later ones would print it.
#pragma once

#include <string>

#include "base/screen_image.h"

namespace zarvine {

/// True when every cell of the row from `column` to column 79 is blank (a space on a black
/// background); also true for a column past 79.
bool RestOfRowBlank(const ScreenImage& image, int column, int row);

/// True when rows `row`..25 are blank in columns 1..79; also true for a row past 25.
bool RestOfImageBlank(const ScreenImage& image, int row);

struct AscOptions {
  /// "@7" before the first row, as the earliest generation of the BBS expects; without it a
  /// bulletin starts with its first row, and an image with nothing to write gives no bytes.
  bool lead_with_at7 = true;
};

/// The bytes of the .ASC file for the image.
std::string EncodeAscBulletin(const ScreenImage& image, const AscOptions& options = {});

}  // namespace zarvine
