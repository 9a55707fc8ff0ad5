// Which lists of a bulletin do not all reach its screen: the arithmetic of where composition puts
// each list, without drawing anything.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/top_lists.h"
#include "screen/composition.h"

namespace zarvine {

/// The ranked lines a list draws and composition copies: min(SubUserCount, 21).
int DrawnLineCount(std::uint8_t sub_user_count);

/// The pen row after a copy of `rows` source rows to destination row `row`: one empty row below
/// the last row copied (row + rows + 1), whether or not those rows lie on the screen.
int PenRowBelowCopy(int row, int rows);

/// In the header layout, the row each list's copy (box, empty row and drawn lines: N' + 4 rows)
/// starts at: the letters of `contents` in alphabetical order, the first at row 1, each next one
/// at the pen row the copy before left. 0 for a list the contents do not hold.
std::array<int, kListCount> StackedPenRows(std::uint8_t contents,
                                           const std::array<std::uint8_t, kListCount>& user_counts);

/// The letters ("A".."G", alphabetical) of the lists of the bulletin that do not all reach its
/// screen: a list with more than 21 users (only 21 lines are drawn); in the header layout one
/// whose copy ends below row 25; otherwise (background 1 or any value but 0) one with at least
/// one line placed at column or row 0, reaching column 80 (X + 50 > 79: column 80 is never
/// written, so the last character of the value would be lost) or below row 25 (Y + N' - 1 > 25).
/// Empty when everything fits.
std::string ListsCutOff(const BulletinLayout& layout,
                        const std::array<std::uint8_t, kListCount>& user_counts);

}  // namespace zarvine
