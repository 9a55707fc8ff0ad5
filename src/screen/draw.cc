#include "screen/draw.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zarvine {
namespace {

// Pen positions are ints; arithmetic on wild ones is done in 64 bits and saturated so that
// no input can overflow them.
int Saturated(std::int64_t value) {
  constexpr std::int64_t kLow = std::numeric_limits<int>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(value, kLow, kHigh));
}

}  // namespace

void PutCell(ScreenImage& image, Pen& pen, std::uint8_t character) {
  // A cell off the image is dropped; the pen moves on as if it had been written.
  if (ScreenImage::Contains(pen.column, pen.row)) {
    image.Set(pen.column, pen.row, Cell{character, pen.attribute});
  }
  pen.column = Saturated(static_cast<std::int64_t>(pen.column) + 1);
  if (pen.column > kScreenColumns) {
    pen.column -= kScreenColumns;
    pen.row = Saturated(static_cast<std::int64_t>(pen.row) + 1);
  }
}

void PutText(ScreenImage& image, Pen& pen, std::string_view text) {
  for (const char character : text) PutCell(image, pen, static_cast<std::uint8_t>(character));
}

void PutTextLine(ScreenImage& image, Pen& pen, std::string_view text) {
  PutText(image, pen, text);
  pen.column = 1;
  pen.row = Saturated(static_cast<std::int64_t>(pen.row) + 1);
}

void ClearImage(ScreenImage& image, Pen& pen) {
  image.Fill(Cell{0x20, 0x00});
  pen.column = 1;
  pen.row = 1;
}

void CopyRegion(int first_column, int first_row, int last_column, int last_row,
                int destination_column, int destination_row, const ScreenImage& source,
                ScreenImage& destination, Pen& pen) {
  // Source cell (c, r) goes to (destination_column + c - first_column, destination_row + r -
  // first_row). Only the part of the rectangle that lies on the source is read, and only the
  // cells that land on the destination are written: nothing wraps to another row.
  const std::int64_t column_shift = static_cast<std::int64_t>(destination_column) - first_column;
  const std::int64_t row_shift = static_cast<std::int64_t>(destination_row) - first_row;
  const int from_row = std::max(first_row, 1);
  const int to_row = std::min(last_row, kScreenRows);
  const int from_column = std::max(first_column, 1);
  const int to_column = std::min(last_column, kScreenColumns);
  for (int row = from_row; row <= to_row; ++row) {
    const std::int64_t target_row = row + row_shift;
    if (target_row < 1 || target_row > kScreenRows) continue;
    for (int column = from_column; column <= to_column; ++column) {
      const std::int64_t target_column = column + column_shift;
      if (target_column < 1 || target_column > kScreenColumns) continue;
      destination.Set(static_cast<int>(target_column), static_cast<int>(target_row),
                      source.At(column, row));
    }
  }
  // The row counter advances once for every source row, copied or not.
  const std::int64_t rows =
      last_row >= first_row ? static_cast<std::int64_t>(last_row) - first_row + 1 : 0;
  pen.column = 1;
  pen.row = Saturated(static_cast<std::int64_t>(destination_row) + rows + 1);
}

}  // namespace zarvine
