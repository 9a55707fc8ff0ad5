// ScreenImage: an 80x25 colour text screen, exactly as PC text-mode video memory holds it.
//
// | offset                       | size | field     | meaning                                 |
// |------------------------------|------|-----------|-----------------------------------------|
// | (row-1)*160 + (column-1)*2   | 1    | character | code page 437                           |
// | (row-1)*160 + (column-1)*2+1 | 1    | attribute | bits 0-3 fg, bits 4-6 bg, bit 7 blink    |
//
// Columns and rows count from 1. A .BIN background file is exactly one ScreenImage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarvine {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenImageSize = 4000;

struct Cell {
  std::uint8_t character = 0x20;
  std::uint8_t attribute = 0x00;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ScreenImage {
  std::array<std::uint8_t, kScreenImageSize> bytes{};

  /// True when (column, row) lies on the screen.
  static constexpr bool Contains(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
  }
  static constexpr std::size_t OffsetOf(int column, int row) {
    return static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
  }
  /// The cell at (column, row); the position must be on the screen.
  Cell At(int column, int row) const {
    const std::size_t offset = OffsetOf(column, row);
    return Cell{bytes[offset], bytes[offset + 1]};
  }
  /// Stores a cell at (column, row); the position must be on the screen.
  void Set(int column, int row, Cell cell) {
    const std::size_t offset = OffsetOf(column, row);
    bytes[offset] = cell.character;
    bytes[offset + 1] = cell.attribute;
  }
  /// Every cell set to `cell`.
  void Fill(Cell cell) {
    for (std::size_t offset = 0; offset < kScreenImageSize; offset += 2) {
      bytes[offset] = cell.character;
      bytes[offset + 1] = cell.attribute;
    }
  }

  friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
};

/// An image whose cells are all `cell`.
inline ScreenImage FilledImage(Cell cell) {
  ScreenImage image;
  image.Fill(cell);
  return image;
}

}  // namespace zarvine
