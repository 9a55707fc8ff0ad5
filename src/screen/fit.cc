/*
 * Predicts which lists lose part of their content by repeating the placement arithmetic of
 * composition on plain numbers. StackedPenRows follows the pen down the header layout, and
 * ListsCutOff compares the resulting rows, or the chosen placements, with the screen limits. The
 * row formulas must stay in step with PlaceSubBulletin and CopyRegion, or the answer will not
 * match what is drawn.
 */
#include "screen/fit.h"

#include <algorithm>

#include "base/screen_image.h"
#include "screen/sub_bulletins.h"

namespace zarvine {
namespace {

constexpr int kBoxRows = 4;             // header box (rows 1..3) and the empty row below it
constexpr int kLastWrittenColumn = 79;  // the bulletin writer never writes column 80
constexpr int kCopiedColumns = 51;      // only columns 1..51 of a list reach a bulletin

std::size_t Index(int s) { return static_cast<std::size_t>(s - 1); }

bool HoldsList(std::uint8_t contents, int s) { return ((contents >> s) & 1) != 0; }

}  // namespace

int DrawnLineCount(std::uint8_t sub_user_count) {
  return std::min<int>(sub_user_count, kMaxDrawnLines);
}

// A negative count is taken as 0, as CopyRegion does for an inverted row range.
int PenRowBelowCopy(int row, int rows) { return row + std::max(rows, 0) + 1; }

std::array<int, kListCount> StackedPenRows(
    std::uint8_t contents, const std::array<std::uint8_t, kListCount>& user_counts) {
  std::array<int, kListCount> rows{};
  int pen_row = 1;  // a cleared screen puts the pen at row 1
  for (int s = 1; s <= kListCount; ++s) {
    if (!HoldsList(contents, s)) continue;
    rows[Index(s)] = pen_row;
    // With 10 users in A and 5 in C, A starts at row 1 and C at 1 + 14 + 1 = 16.
    pen_row = PenRowBelowCopy(pen_row, DrawnLineCount(user_counts[Index(s)]) + kBoxRows);
  }
  return rows;
}

std::string ListsCutOff(const BulletinLayout& layout,
                        const std::array<std::uint8_t, kListCount>& user_counts) {
  const std::array<int, kListCount> pen_rows = StackedPenRows(layout.contents, user_counts);
  std::string letters;
  for (int s = 1; s <= kListCount; ++s) {
    if (!HoldsList(layout.contents, s)) continue;
    const int users = user_counts[Index(s)];
    const int lines = DrawnLineCount(user_counts[Index(s)]);
    bool cut = users > kMaxDrawnLines;
    if (layout.background == 0) {
      const int last_row = pen_rows[Index(s)] + lines + kBoxRows - 1;
      // A list may end exactly on row 25.
      cut = cut || last_row > kScreenRows;
    } else if (lines >= 1) {
      const Placement& placement = layout.placements[Index(s)];
      const int x = placement.x;
      const int y = placement.y;
      // The largest X that fits is 29, since 29 + 50 = 79.
      cut = cut || x == 0 || y == 0 || x + kCopiedColumns - 1 > kLastWrittenColumn ||
            y + lines - 1 > kScreenRows;
    }
    if (cut) letters += TopListOf(s).letter;
  }
  return letters;
}

}  // namespace zarvine
