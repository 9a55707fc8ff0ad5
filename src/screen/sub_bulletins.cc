/*
 * Draws the ranked lists, each on an image of its own. RenderSubBulletins clears the image, has
 * DrawHeaderBox draw the title box, then calls DrawRankedLine once per position. One pen goes by
 * reference through these steps and each starts where the last left it, so their order fixes the
 * layout: the box, begun on row 1, leaves the pen on row 5 for the first line.
 */
#include "screen/sub_bulletins.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/text.h"
#include "screen/header_styles.h"

namespace zarvine {
namespace {

constexpr std::size_t kTitleCapacity = 30;  // SubTitle is a Str[30]
constexpr std::size_t kNameCapacity = 36;   // a ranked name is a Str[36]
constexpr int kNameAndDotsWidth = 40;

// Draws the part's character `count` times in the part's own attribute, which stays in the pen
// afterwards.
void DrawPart(ScreenImage& image, Pen& pen, const HeaderStyleEntry& entry, HeaderPart part,
              std::size_t count) {
  pen.attribute = entry[part + kAttributeOffset];
  for (std::size_t i = 0; i < count; ++i) PutCell(image, pen, entry[part]);
}

// One ranked line at the pen: rank, name, dots to 40 columns, then " " and the value text
// (its suffix included), ended with PutTextLine.
void DrawRankedLine(ScreenImage& image, Pen& pen, const std::array<std::uint8_t, 4>& colors,
                    int position, const RankedLine& line) {
  // The cut also protects the dot count below: that subtraction is unsigned and would wrap for a
  // name over 40 bytes. At 36 bytes it still leaves 4 dots.
  const std::string_view name =
      std::string_view(line.name).substr(0, std::min(line.name.size(), kNameCapacity));
  pen.attribute = colors[0];
  PutText(image, pen, RightAligned(position, 2) + ". ");
  pen.attribute = colors[1];
  PutText(image, pen, name);
  pen.attribute = colors[2];
  PutText(image, pen, std::string(kNameAndDotsWidth - name.size(), '.'));
  pen.attribute = colors[3];
  PutText(image, pen, " ");
  PutTextLine(image, pen, line.value_text);
}

}  // namespace

void DrawHeaderBox(ScreenImage& image, Pen& pen, std::uint8_t header_style,
                   std::string_view title) {
  const HeaderStyleEntry& entry = HeaderStyleFor(header_style);
  const int start_column = pen.column;
  // Spans the title and its two pads, so that with the corners the top and bottom are as wide as
  // the middle row: a title of 5 gives 7 + 2 = 9 cells.
  const std::size_t fill = title.size() + 2;

  DrawPart(image, pen, entry, kTopLeft, 1);
  DrawPart(image, pen, entry, kTopFill, fill);
  DrawPart(image, pen, entry, kTopRight, 1);
  pen.column = start_column;
  pen.row += 1;

  DrawPart(image, pen, entry, kLeftEdge, 1);
  DrawPart(image, pen, entry, kLeftPad, 1);
  pen.attribute = entry[kTitleAttribute];
  PutText(image, pen, title);
  DrawPart(image, pen, entry, kRightPad, 1);
  DrawPart(image, pen, entry, kRightEdge, 1);
  pen.column = start_column;
  pen.row += 1;

  DrawPart(image, pen, entry, kBottomLeft, 1);
  DrawPart(image, pen, entry, kBottomFill, fill);
  DrawPart(image, pen, entry, kBottomRight, 1);
  pen.column = start_column;
  // Two rows, not one, which leaves the empty row between box and list.
  pen.row += 2;
}

void RenderSubBulletins(const std::array<std::vector<RankedLine>, kListCount>& lines,
                        const SubBulletinSettings& settings, SubImages& images) {
  for (std::size_t s = 0; s < kListCount; ++s) {
    ScreenImage& image = images[s];
    Pen pen;
    ClearImage(image, pen);
    const std::string_view title =
        std::string_view(settings.titles[s])
            .substr(0, std::min(settings.titles[s].size(), kTitleCapacity));
    DrawHeaderBox(image, pen, settings.header_style, title);
    // Line i lands on row i + 4, so at most 21 lines fit on the image.
    const std::size_t count = std::min({static_cast<std::size_t>(settings.user_counts[s]),
                                        static_cast<std::size_t>(kMaxDrawnLines), lines[s].size()});
    for (std::size_t i = 0; i < count; ++i) {
      DrawRankedLine(image, pen, settings.line_colors, static_cast<int>(i + 1), lines[s][i]);
    }
  }
}

}  // namespace zarvine
