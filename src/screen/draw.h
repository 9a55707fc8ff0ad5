// The pen and the drawing operations on ScreenImages.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/screen_image.h"

namespace zarvine {

/// Where, and in which attribute, the next cell is drawn. One pen serves every image; the
/// entry point owns it and passes it along. Positions are plain ints so nothing wraps at 255.
struct Pen {
  int column = 1;
  int row = 1;
  std::uint8_t attribute = 0;
};

/// Stores the character in the pen attribute at the pen and advances the pen (a column past 80
/// wraps to column 1 of the next row). A cell at column 0, row 0 or a row past 25 is dropped.
void PutCell(ScreenImage& image, Pen& pen, std::uint8_t character);

/// PutCell for each character, first to last.
void PutText(ScreenImage& image, Pen& pen, std::string_view text);

/// PutText, then the pen goes to column 1 of the next row (even after a text that wrapped).
void PutTextLine(ScreenImage& image, Pen& pen, std::string_view text);

/// Every cell becomes a space in attribute 0; the pen goes to column 1, row 1 (its attribute
/// stays).
void ClearImage(ScreenImage& image, Pen& pen);

/// Copies the source rectangle (columns first..last, rows first..last) to the destination from
/// (destination_column, destination_row); cells that land outside the destination are dropped.
/// Leaves the pen at column 1, one empty row below the copy: destination row counter + 1.
void CopyRegion(int first_column, int first_row, int last_column, int last_row,
                int destination_column, int destination_row, const ScreenImage& source,
                ScreenImage& destination, Pen& pen);

}  // namespace zarvine
