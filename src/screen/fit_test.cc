#include "screen/fit.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/composition.h"

namespace zarvine {
namespace {

constexpr std::uint8_t kA = 0x02, kB = 0x04, kC = 0x08, kE = 0x20, kF = 0x40, kG = 0x80;

std::array<std::uint8_t, kListCount> Counts(std::initializer_list<std::uint8_t> counts) {
  std::array<std::uint8_t, kListCount> result{};
  std::copy(counts.begin(), counts.end(), result.begin());
  return result;
}

BulletinLayout Header(std::uint8_t contents) {
  BulletinLayout layout;
  layout.contents = contents;
  layout.background = 0;
  return layout;
}

BulletinLayout Background(std::uint8_t contents, std::uint8_t background,
                          std::initializer_list<Placement> placements) {
  BulletinLayout layout;
  layout.contents = contents;
  layout.background = background;
  std::copy(placements.begin(), placements.end(), layout.placements.begin());
  return layout;
}

struct FitCase {
  const char* label;
  BulletinLayout layout;
  std::array<std::uint8_t, kListCount> user_counts;
  std::string cut_off;
};

TEST(ListsCutOff, HeaderLayout) {
  const FitCase cases[] = {
      // A takes rows 1..14, B would take 16..29, C 31..44.
      {"A+B+C of 10", Header(kA | kB | kC), Counts({10, 10, 10}), "BC"},
      // B of 6 takes rows 16..25: its last row is the screen's last.
      {"B ends on row 25", Header(kA | kB), Counts({10, 6}), ""},
      {"B ends on row 26", Header(kA | kB), Counts({10, 7}), "B"},
      // 21 lines: rows 1..25. A 22nd user has no line to be drawn on.
      {"A of 21", Header(kA), Counts({21}), ""},
      {"A of 22", Header(kA), Counts({22}), "A"},
      {"A of 255", Header(kA), Counts({255}), "A"},
      // Five boxes of 0 users take rows 1..4, 6..9, ..., 21..24; F's box would start on row 26.
      {"boxes alone", Header(kA | kB | kC | 0x10 | kE | kF | kG), Counts({}), "FG"},
      // C and A stack alphabetically whatever the order typed: A 1..9, C 11..24 (10 lines).
      {"alphabetical", Header(kC | kA), Counts({5, 0, 10}), ""},
      // Lists not in the contents take no rows: A 1..14, C 16..25.
      {"B not chosen", Header(kA | kC), Counts({10, 25, 6}), ""},
      {"bit 0 is no list", Header(0x01), Counts({25}), ""},
      {"empty contents", Header(0), Counts({25, 25}), ""},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(ListsCutOff(c.layout, c.user_counts), c.cut_off) << c.label;
  }
}

TEST(ListsCutOff, BackgroundLayout) {
  const FitCase cases[] = {
      // Columns X..X+50: 29..79 fits, 30..80 reaches the column the writer never writes.
      {"X 29", Background(kA, 1, {{29, 1}}), Counts({10}), ""},
      {"X 30", Background(kA, 1, {{30, 1}}), Counts({10}), "A"},
      // Rows Y..Y+N'-1: 16..25 fits, 17..26 does not.
      {"Y 16", Background(kA, 1, {{1, 16}}), Counts({10}), ""},
      {"Y 17", Background(kA, 1, {{1, 17}}), Counts({10}), "A"},
      {"X 0", Background(kA, 1, {{0, 1}}), Counts({1}), "A"},
      {"Y 0", Background(kA, 1, {{1, 0}}), Counts({1}), "A"},
      {"X 255", Background(kA, 1, {{255, 1}}), Counts({1}), "A"},
      // A list of no users copies nothing, wherever it is placed.
      {"0 users at 0,0", Background(kA, 1, {{0, 0}}), Counts({0}), ""},
      {"0 users at 200,200", Background(kA, 1, {{200, 200}}), Counts({0}), ""},
      // 21 lines from row 5 end on row 25; a 22nd user is never drawn, however placed.
      {"21 from row 5", Background(kA, 1, {{1, 5}}), Counts({21}), ""},
      {"22 from row 1", Background(kA, 1, {{1, 1}}), Counts({22}), "A"},
      // Any background value but 0 places the lists.
      {"background 2", Background(kA, 2, {{30, 1}}), Counts({10}), "A"},
      {"background 255", Background(kA, 255, {{29, 16}}), Counts({10}), ""},
      // Each list on its own placement; named in alphabetical order.
      {"E and G", Background(kG | kF | kE, 1, {{}, {}, {}, {}, {1, 20}, {29, 1}, {0, 1}}),
       Counts({0, 0, 0, 0, 7, 21, 3}), "EG"},
      // Lists not in the contents are not judged.
      {"not chosen", Background(kB, 1, {{0, 0}, {1, 1}}), Counts({10, 10}), ""},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(ListsCutOff(c.layout, c.user_counts), c.cut_off) << c.label;
  }
}

TEST(StackedPenRows, EachListStartsTwoRowsBelowTheOneBefore) {
  // A of 10 lines: rows 1..14; C of 5: rows 16..24; E of 0: rows 26..29 (off the screen); G after.
  const std::array<int, kListCount> rows =
      StackedPenRows(kA | kC | kE | kG, Counts({10, 3, 5, 9, 0, 4, 1}));
  const std::array<int, kListCount> expected = {1, 0, 16, 0, 26, 0, 31};
  EXPECT_EQ(rows, expected);
}

// Where the fit arithmetic says a list lands, composition must put it: each SubImage cell holds
// its list and its row, and a list not cut off must be on the output whole.
TEST(ListsCutOff, AgreesWithComposition) {
  SubImages images;
  for (int s = 1; s <= kListCount; ++s) {
    images[static_cast<std::size_t>(s - 1)].Fill(Cell{0x20, 0x00});
    for (int row = 1; row <= kScreenRows; ++row) {
      images[static_cast<std::size_t>(s - 1)].Set(
          1, row, Cell{static_cast<std::uint8_t>('A' + s - 1), static_cast<std::uint8_t>(row)});
    }
  }
  const std::array<std::uint8_t, kListCount> count_sets[] = {Counts({10, 10, 10}),
                                                             Counts({10, 6}),
                                                             Counts({10, 7}),
                                                             Counts({21}),
                                                             Counts({0, 0, 0, 0, 0, 0, 0}),
                                                             Counts({3, 1, 4, 1, 5, 9, 2}),
                                                             Counts({0, 16, 1})};
  const std::uint8_t contents_sets[] = {kA, kA | kB, kA | kB | kC, 0xFE, kB | kE | kG, kC | kF};
  for (const auto& counts : count_sets) {
    for (const std::uint8_t contents : contents_sets) {
      const BulletinLayout layout = Header(contents);
      ScreenImage output;
      ComposeBulletin(layout, nullptr, images, counts, output);
      const std::string cut = ListsCutOff(layout, counts);
      const std::array<int, kListCount> first_rows = StackedPenRows(contents, counts);
      for (int s = 1; s <= kListCount; ++s) {
        if (((contents >> s) & 1) == 0) continue;
        const char letter = static_cast<char>('A' + s - 1);
        if (cut.find(letter) != std::string::npos) continue;
        const int rows = DrawnLineCount(counts[static_cast<std::size_t>(s - 1)]) + 4;
        for (int row = 1; row <= rows; ++row) {
          const int target = first_rows[static_cast<std::size_t>(s - 1)] + row - 1;
          ASSERT_TRUE(ScreenImage::Contains(1, target)) << letter << " row " << row;
          EXPECT_EQ(output.At(1, target),
                    (Cell{static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(row)}))
              << "contents " << int{contents} << " list " << letter << " row " << row;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarvine
