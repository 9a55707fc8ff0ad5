#include "screen/composition.h"

#include <algorithm>

namespace zarvine {
namespace {

constexpr int kCopiedColumns = 51;  // only columns 1..51 of a SubImage reach a bulletin

}  // namespace

void PlaceSubBulletin(const BulletinLayout& layout, int s, const SubImages& images,
                      const std::array<std::uint8_t, kListCount>& user_counts, ScreenImage& output,
                      Pen& pen) {
  if (s < 1 || s > kListCount) return;
  const std::size_t index = static_cast<std::size_t>(s - 1);
  // A SubImage holds at most 21 ranked lines (rows 5..25).
  const int lines = std::min<int>(user_counts[index], kMaxDrawnLines);
  if (layout.background == 0) {
    // Stacked: box, empty row and lines at the pen row; the pen ends one empty row below.
    CopyRegion(1, 1, kCopiedColumns, lines + 4, 1, pen.row, images[index], output, pen);
  } else {
    const Placement& placement = layout.placements[index];
    CopyRegion(1, 5, kCopiedColumns, lines + 4, placement.x, placement.y, images[index], output,
               pen);
  }
}

Pen ComposeBulletin(const BulletinLayout& layout, const ScreenImage* background,
                    const SubImages& images,
                    const std::array<std::uint8_t, kListCount>& user_counts, ScreenImage& output) {
  Pen pen;
  ClearImage(output, pen);
  if (layout.background == 1 && background != nullptr) output = *background;
  for (int s = 1; s <= kListCount; ++s) {
    // Letter s ("A" = 1) is bit s of the contents, so the order is always alphabetical.
    if ((layout.contents >> s) & 1) PlaceSubBulletin(layout, s, images, user_counts, output, pen);
  }
  return pen;
}

}  // namespace zarvine
