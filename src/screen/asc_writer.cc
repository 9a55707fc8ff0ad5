#include "screen/asc_writer.h"

#include <algorithm>

#include "base/text.h"

namespace zarvine {
namespace {

constexpr int kLastWrittenColumn = 79;  // column 80 never reaches the file
constexpr int kNoColour = 255;          // before the first code, equal to no colour

// A space on a black background, whatever its foreground and blink bit.
bool IsBlank(Cell cell) { return cell.character == 0x20 && (cell.attribute & 0x70) == 0; }

// "|" and the number right-aligned in two columns, spaces turned into zeros: 7 gives "|07".
void AppendPipeCode(std::string& out, int number) {
  out += '|';
  out += SpacesToZeros(RightAligned(number, 2));
}

// The last column of the row, 1..79, that holds a non-blank cell; 0 when there is none.
int LastNonBlankColumn(const ScreenImage& image, int row) {
  for (int column = kLastWrittenColumn; column >= 1; --column) {
    if (!IsBlank(image.At(column, row))) return column;
  }
  return 0;
}

}  // namespace

bool RestOfRowBlank(const ScreenImage& image, int column, int row) {
  if (row < 1 || row > kScreenRows) return true;
  return LastNonBlankColumn(image, row) < std::max(column, 1);
}

bool RestOfImageBlank(const ScreenImage& image, int row) {
  for (int r = std::max(row, 1); r <= kScreenRows; ++r) {
    if (!RestOfRowBlank(image, 1, r)) return false;
  }
  return true;
}

std::string EncodeAscBulletin(const ScreenImage& image, const AscOptions& options) {
  int last_row = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (LastNonBlankColumn(image, row) > 0) last_row = row;
  }
  std::string out = options.lead_with_at7 ? "@7" : "";
  for (int row = 1; row <= last_row; ++row) {
    // Forgotten at every line end, as at the start of the file: the BBS puts a non-black
    // background and blink back to its own colour there, so each row sets both again.
    int foreground = kNoColour;
    int background = kNoColour;
    const int last_column = LastNonBlankColumn(image, row);
    for (int column = 1; column <= last_column; ++column) {
      const Cell cell = image.At(column, row);
      const int cell_foreground = cell.attribute & 0x0F;
      const int cell_background = (cell.attribute >> 4) & 0x07;  // the blink bit is dropped
      if (cell_foreground != foreground) {
        foreground = cell_foreground;
        AppendPipeCode(out, foreground);
      }
      if (cell_background != background) {
        background = cell_background;
        AppendPipeCode(out, 16 + background);
      }
      out += static_cast<char>(cell.character);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace zarvine
