// Drawing the seven sub-bulletins: a header box, an empty row, and one ranked line per position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/screen_image.h"
#include "base/top_lists.h"
#include "screen/draw.h"

namespace zarvine {

inline constexpr int kMaxDrawnLines = 21;  // line i lands on row i + 4

using SubImages = std::array<ScreenImage, kListCount>;

/// One ranked position as text: the user's name (at most 36 bytes, already made safe) and the
/// value text with its suffix ("100K", "98M", "1234", "0.13"), drawn as it is.
struct RankedLine {
  std::string name;
  std::string value_text;
};

struct SubBulletinSettings {
  std::uint8_t header_style = 1;               // 1..10; any other value draws as style 1
  std::array<std::uint8_t, 4> line_colors{};   // RANK, NAME, POINT, SCORE
  std::array<std::string, kListCount> titles;  // at most 30 bytes each
  std::array<std::uint8_t, kListCount> user_counts{};
};

/// Draws the header box of `title` from the pen in the style; leaves the pen at the column where
/// it started, four rows further down, in the attribute of the bottom-right corner.
void DrawHeaderBox(ScreenImage& image, Pen& pen, std::uint8_t header_style, std::string_view title);

/// Clears and draws each SubImage s = 1..7, with a pen of its own: its box, then
/// lines[s - 1][i - 1] for positions i = 1..min(user_counts[s - 1], 21, lines[s - 1].size()).
void RenderSubBulletins(const std::array<std::vector<RankedLine>, kListCount>& lines,
                        const SubBulletinSettings& settings, SubImages& images);

}  // namespace zarvine
