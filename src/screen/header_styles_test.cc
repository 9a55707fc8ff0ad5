#include "screen/header_styles.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvine {
namespace {

// Each style as characters (top-left, top fill, top-right, left edge, left pad, right pad,
// right edge, bottom-left, bottom fill, bottom-right) and attributes (the same ten, then the
// title).
TEST(HeaderStyleTableTest, HoldsTheTenStyles) {
  struct Case {
    int style;
    const char* characters;
    std::array<std::uint8_t, 11> attributes;
  };
  const Case cases[] = {
      {1,
       "\xDC\xDC\xDC\xDB\xDB\xDB\xDB\xDF\xDF\xDF",
       {0x0F, 0x0F, 0x0F, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x71}},
      {2,
       "\xDA\xC4\xBF\xB3  \xB3\xC0\xC4\xD9",
       {0x0F, 0x0F, 0x0F, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x1F}},
      {3,
       "\xDA\xCD\xBF\xB3  \xB3\xC0\xCD\xD9",
       {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0E}},
      {4,
       "\xDA\xC4\xBF\xB3  \xB3\xC0\xC4\xD9",
       {0x19, 0x19, 0x10, 0x19, 0x19, 0x19, 0x10, 0x19, 0x10, 0x10, 0x1E}},
      {5, "---    ---", {0x0F, 0x0F, 0x0F, 0x1F, 0x1F, 0x1F, 0x1F, 0x0F, 0x0F, 0x0F, 0x1F}},
      {6,
       "      \xDC \xDF\xDF",
       {0x00, 0x00, 0x00, 0x1B, 0x1B, 0x1B, 0x03, 0x00, 0x03, 0x03, 0x1B}},
      {7,
       "\xDA\xDA\xBF\xB3  \xB3\xC0\xC0\xD9",  // corners as the fills
       {0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x03}},
      {8,
       "\xDA\xC4\xBF\xB3  \xB3\xC0\xC4\xD9",
       {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x09}},
      {9,
       "\xF7\xF7\xF7    \xF7\xF7\xF7",
       {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x0B}},
      {10,
       "\xDA\xC4\xBF\xC3\xC4\xC4\xB4\xC0\xC4\xD9",
       {0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x1B}},
  };
  for (const Case& c : cases) {
    const HeaderStyleEntry& entry = HeaderStyleFor(c.style);
    const std::string characters = c.characters;
    ASSERT_EQ(characters.size(), 10u) << "style=" << c.style;
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(entry[i], static_cast<std::uint8_t>(characters[i]))
          << "style=" << c.style << " byte=" << i;
    }
    for (std::size_t i = 0; i < 11; ++i) {
      EXPECT_EQ(entry[i + 10], c.attributes[i]) << "style=" << c.style << " byte=" << i + 10;
    }
    EXPECT_EQ(&entry, &HeaderStyleTable()[static_cast<std::size_t>(c.style - 1)]);
  }
}

TEST(HeaderStyleTableTest, StylesOutsideOneToTenAreStyleOne) {
  for (const int style : {0, 11, 12, 255, -1, 1000}) {
    EXPECT_EQ(&HeaderStyleFor(style), &HeaderStyleTable()[0]) << "style=" << style;
  }
}

}  // namespace
}  // namespace zarvine
