#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "preview/png_for_tests.h"
#include "preview/previews.h"

namespace zarvine {
namespace {

constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kUpperHalfBlock = 0xDF;

// Row 1: the 16 foregrounds as full blocks on black. Row 2: the 8 backgrounds as spaces (with a
// foreground that must not show). Row 3: blinking cells. Row 25, column 80: the last cell.
ScreenImage PaletteScreen() {
  ScreenImage image = FilledImage(Cell{0x20, 0x07});
  for (int colour = 0; colour < 16; ++colour) {
    image.Set(colour + 1, 1, Cell{kFullBlock, static_cast<std::uint8_t>(colour)});
  }
  for (int colour = 0; colour < 8; ++colour) {
    image.Set(colour + 1, 2, Cell{0x20, static_cast<std::uint8_t>((colour << 4) | 0x0F)});
  }
  image.Set(1, 3, Cell{0x20, 0xC0});        // blinking, background red
  image.Set(2, 3, Cell{kFullBlock, 0x8E});  // blinking yellow block
  image.Set(3, 3, Cell{kUpperHalfBlock, 0x1E});
  image.Set(80, 25, Cell{kFullBlock, 0x0D});
  return image;
}

#if ZARVINE_HAVE_ANSILOVE

// The VGA text palette in DOS order: 0xAA for half intensity, 0x55 added for bright colours,
// and brown (6) with its green at half of half intensity.
constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The pixel in the middle of a cell of the 8x16 grid, offset by (dx, dy) from the cell's corner.
std::uint32_t CellPixel(const DecodedPng& png, int column, int row, int dx = 4, int dy = 8) {
  return png.Pixel((column - 1) * 8 + dx, (row - 1) * 16 + dy);
}

TEST(PngPreviewTest, DrawsTheCellsInTheVgaPalette) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = directory.path + "/BULL1.png";
  std::string error;
  ASSERT_TRUE(WritePngPreview(PaletteScreen(), path, &error)) << error;
  DecodedPng png;
  ASSERT_TRUE(DecodePngFile(path, &png, &error)) << error;
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 400);
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(CellPixel(png, colour + 1, 1), kVga[colour]) << "foreground " << colour;
  }
  for (int colour = 0; colour < 8; ++colour) {
    EXPECT_EQ(CellPixel(png, colour + 1, 2), kVga[colour]) << "background " << colour;
  }
  // A blinking cell in its visible phase: red (not bright red) background, the block shown.
  EXPECT_EQ(CellPixel(png, 1, 3), kVga[4]);
  EXPECT_EQ(CellPixel(png, 2, 3), kVga[14]);
  // The upper half block: yellow above, blue below, so the glyphs are the code page 437 font's.
  EXPECT_EQ(CellPixel(png, 3, 3, 4, 3), kVga[14]);
  EXPECT_EQ(CellPixel(png, 3, 3, 4, 12), kVga[1]);
  // The grid ends exactly with the last cell; grey spaces around are black.
  EXPECT_EQ(png.Pixel(639, 399), kVga[13]);
  EXPECT_EQ(png.Pixel(632, 384), kVga[13]);
  EXPECT_EQ(png.Pixel(631, 399), kVga[0]);
  EXPECT_EQ(png.Pixel(639, 383), kVga[0]);
  EXPECT_EQ(DirectoryEntries(directory.path), std::vector<std::string>{"BULL1.png"});
}

TEST(PngPreviewTest, ReplacesAnOldPictureWhole) {
  TemporaryDirectory directory;
  const std::string path = directory.path + "/BULL1.png";
  std::string error;
  ASSERT_TRUE(WritePngPreview(FilledImage(Cell{0x20, 0x40}), path, &error)) << error;
  ASSERT_TRUE(WritePngPreview(FilledImage(Cell{0x20, 0x20}), path, &error)) << error;
  DecodedPng png;
  ASSERT_TRUE(DecodePngFile(path, &png, &error)) << error;
  EXPECT_EQ(png.Pixel(0, 0), kVga[2]);
  EXPECT_EQ(png.Pixel(639, 399), kVga[2]);
  EXPECT_EQ(DirectoryEntries(directory.path), std::vector<std::string>{"BULL1.png"});
}

TEST(PngPreviewTest, AnOutputThatCannotBeWrittenIsReported) {
  TemporaryDirectory directory;
  ::mkdir((directory.path + "/taken").c_str(), 0755);
  struct Case {
    const char* label;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing directory", directory.path + "/no/such/dir/BULL1.png"},
      {"a directory in the way", directory.path + "/taken"},
  };
  for (const Case& test : cases) {
    std::string error;
    EXPECT_FALSE(WritePngPreview(PaletteScreen(), test.path, &error)) << test.label;
    EXPECT_FALSE(error.empty()) << test.label;
  }
  EXPECT_EQ(DirectoryEntries(directory.path), std::vector<std::string>{"taken"});
}

#else

TEST(PngPreviewTest, SaysThatItNeedsLibansilove) {
  TemporaryDirectory directory;
  const std::string path = directory.path + "/BULL1.png";
  std::string error;
  EXPECT_FALSE(WritePngPreview(PaletteScreen(), path, &error));
  EXPECT_EQ(error, "PNG output needs libansilove");
  EXPECT_TRUE(DirectoryEntries(directory.path).empty());
}

#endif

}  // namespace
}  // namespace zarvine
