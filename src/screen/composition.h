// Composing one bulletin: stacked under header boxes, or laid over a .BIN background.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/screen_image.h"
#include "screen/draw.h"
#include "screen/sub_bulletins.h"

namespace zarvine {

struct Placement {
  std::uint8_t x = 0;  // column, counted from 1
  std::uint8_t y = 0;  // row, counted from 1
};

struct BulletinLayout {
  std::uint8_t contents = 0;    // letter set: "A" is bit 1 (0x02) ... "G" bit 7 (0x80)
  std::uint8_t background = 0;  // 0: header layout; 1: over a .BIN; others: like 1, no .BIN
  std::array<Placement, kListCount> placements{};  // used unless background is 0
};

/// Copies sub-bulletin s (1..7) into the output: in the header layout its rows 1..N'+4 at the pen
/// row, otherwise its rows 5..N'+4 at its placement, N' being min(user_counts[s - 1], 21).
void PlaceSubBulletin(const BulletinLayout& layout, int s, const SubImages& images,
                      const std::array<std::uint8_t, kListCount>& user_counts, ScreenImage& output,
                      Pen& pen);

/// Clears the output, lays the background (when given and the layout is 1), then places every
/// letter of the contents in alphabetical order with a pen of its own, which it returns as it
/// ends (in the header layout, one empty row below the last sub-bulletin).
Pen ComposeBulletin(const BulletinLayout& layout, const ScreenImage* background,
                    const SubImages& images,
                    const std::array<std::uint8_t, kListCount>& user_counts, ScreenImage& output);

}  // namespace zarvine
