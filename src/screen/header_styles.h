// The ten header box styles: for each, ten characters (code page 437) and eleven attributes.
//
// | byte | field                  | byte | field                              |
// |------|------------------------|------|------------------------------------|
// | 0    | top-left corner        | 10   | attribute of the top-left corner   |
// | 1    | top fill               | 11   | attribute of the top fill          |
// | 2    | top-right corner       | 12   | attribute of the top-right corner  |
// | 3    | left edge              | 13   | attribute of the left edge         |
// | 4    | left pad               | 14   | attribute of the left pad          |
// | 5    | right pad              | 15   | attribute of the right pad         |
// | 6    | right edge             | 16   | attribute of the right edge        |
// | 7    | bottom-left corner     | 17   | attribute of the bottom-left corner|
// | 8    | bottom fill            | 18   | attribute of the bottom fill       |
// | 9    | bottom-right corner    | 19   | attribute of the bottom-right      |
// |      |                        | 20   | attribute of the title             |
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarvine {

inline constexpr int kHeaderStyleCount = 10;
inline constexpr std::size_t kHeaderStyleEntrySize = 21;

/// One entry of the HeaderStyleTable, bytes as in the table above.
using HeaderStyleEntry = std::array<std::uint8_t, kHeaderStyleEntrySize>;

/// The parts of a box; a part's character is at its index, its attribute at index + 10.
enum HeaderPart : std::size_t {
  kTopLeft = 0,
  kTopFill = 1,
  kTopRight = 2,
  kLeftEdge = 3,
  kLeftPad = 4,
  kRightPad = 5,
  kRightEdge = 6,
  kBottomLeft = 7,
  kBottomFill = 8,
  kBottomRight = 9,
};
inline constexpr std::size_t kAttributeOffset = 10;
inline constexpr std::size_t kTitleAttribute = 20;

/// The HeaderStyleTable: entry k - 1 is header style k.
const std::array<HeaderStyleEntry, kHeaderStyleCount>& HeaderStyleTable();

/// The entry of header style 1..10; any other style (0, 11..255) gives style 1's entry.
const HeaderStyleEntry& HeaderStyleFor(int header_style);

}  // namespace zarvine
