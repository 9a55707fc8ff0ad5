/*
 * Exercises the viewer's functions without running the command itself. The text tests build a
 * ScreenImage in memory, cell by cell, and compare the text made from it. The loading tests write
 * real files into a temporary directory and pass them through LoadViewImage. Cells are given as a
 * character byte and an attribute byte, with columns and rows counted from 1.
 */
#include "tools/viewer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

class ViewerTest : public ::testing::Test {
 protected:
  // An empty path would make Write create its files relative to the working directory; a fatal
  // failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (fs::path(dir_) / name).string();
    std::string error;
    // ASSERT macros return without a value, so a function returning a string has to use EXPECT.
    EXPECT_EQ(ReplaceFile(path, bytes, false, &error), ReplaceOutcome::kWritten) << error;
    return path;
  }
  // Must stay declared before dir_, which copies its path while the members are initialised in
  // order.
  TestDirectory temporary_;
  std::string dir_ = temporary_.path;
};

TEST(ViewKindTest, OnlyADotBinInAnyCaseIsARawScreen) {
  const struct {
    const char* path;
    ViewKind kind;
  } cases[] = {
      {"HALLFAME.BIN", ViewKind::kBinary}, {"dir/frame.bin", ViewKind::kBinary},
      {"a.Bin", ViewKind::kBinary},        {"TOPTEN.ASC", ViewKind::kPipeCode},
      {"BIN", ViewKind::kPipeCode},        {"x.bin.asc", ViewKind::kPipeCode},
      {"frame.bin2", ViewKind::kPipeCode}, {"", ViewKind::kPipeCode},
  };
  for (const auto& c : cases) EXPECT_EQ(ViewKindOf(c.path), c.kind) << c.path;
}

TEST(PageTitleTest, NamesTheFileNotItsFolders) {
  const std::pair<std::string, std::string> cases[] = {
      {"BULL1.ASC", "BULL1.ASC"},
      {"/srv/bbs/bull/BULL1.ASC", "BULL1.ASC"},
      {"../bull/TOP\x1B[1m.ASC", "TOP\\x1B[1m.ASC"},  // no raw control byte in the page
      {"bull/M\xFCLLER.ASC", "M\\xFCLLER.ASC"},
      {"bull/", "bull/"},  // no base name: the name as given
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(PageTitle(path), title) << path;
}

TEST(PlainScreenTextTest, RowsAsUtf8WithTrailingBlanksAndBlankBottomRowsLeftOut) {
  ScreenImage image = FilledImage(Cell{0x20, 0x07});
  image.Set(1, 1, Cell{'A', 0x0E});
  image.Set(80, 1, Cell{0xC4, 0x07});  // a whole screen shows column 80: "─"
  image.Set(3, 2, Cell{0x01, 0x07});   // a control byte shows its glyph: "☺"
  image.Set(4, 2, Cell{0x20, 0x40});   // a space on red is still a trailing space in plain text
  image.Set(5, 4, Cell{0x00, 0x70});   // 0x00 shows as a space
  image.Set(2, 5, Cell{'x', 0x07});
  // Row 1 is 1 + 78 + 1 = 80 columns: its inner spaces stay because column 80 is not blank. Rows 3
  // and 4 are blank but keep their line feeds, since row 5 has text; rows 6 to 25 vanish.
  const std::string expected = "A" + std::string(78, ' ') +
                               "\xE2\x94\x80\n"
                               "  \xE2\x98\xBA\n"
                               "\n"
                               "\n"
                               " x\n";
  EXPECT_EQ(PlainScreenText(image), expected);
  // Colour does not make a row count as filled: blanks on blue give the empty string too.
  EXPECT_EQ(PlainScreenText(FilledImage(Cell{0x20, 0x1F})), "");
}

TEST_F(ViewerTest, ReadsAPipeCodeBulletinAsTheCallerSeesIt) {
  // "Hi" in yellow, spaces in yellow on blue, an empty row, "══" in light blue.
  const std::string path = Write("TOP.ASC", "@7|14Hi|17  \r\n\r\n|09\xCD\xCD\r\n");
  ScreenImage image;
  std::string error;
  ASSERT_TRUE(LoadViewImage(path, &image, &error)) << error;
  EXPECT_EQ(image.At(1, 1), (Cell{'H', 0x0E}));
  // |17 changes only the background, so yellow (E) stays and the attribute is 0x1E; |09 later
  // changes only the foreground, giving 0x19.
  EXPECT_EQ(image.At(3, 1), (Cell{0x20, 0x1E}));
  EXPECT_EQ(image.At(1, 3), (Cell{0xCD, 0x19}));
  EXPECT_EQ(PlainScreenText(image), "Hi\n\n\xE2\x95\x90\xE2\x95\x90\n");
}

TEST_F(ViewerTest, ReadsTheFirst4000BytesOfABinInAnyCase) {
  std::string bytes(4001, '\x07');
  bytes[0] = 'Z';
  // Two bytes per cell: the last cell has index 1999, so its attribute is at 2 * 1999 + 1 = 3999.
  bytes[3999] = 0x4F;  // the attribute of column 80, row 25
  bytes[4000] = 'X';   // beyond the screen
  const std::string path = Write("frame.bin", bytes);
  ScreenImage image;
  std::string error;
  ASSERT_TRUE(LoadViewImage(path, &image, &error)) << error;
  EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.end()), bytes.substr(0, 4000));
}

TEST_F(ViewerTest, ErrorsNameTheFileAndTheReason) {
  Write("short.BIN", std::string(3999, ' '));
  Write("empty.bin", "");
  fs::create_directory(fs::path(dir_) / "folder.asc");
  // A FIFO whose writer holds it open and never writes: refused unread, not waited on.
  const std::string fifo = (fs::path(dir_) / "fifo.BIN").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening for both reading and writing does not wait for a peer on Linux, and the open
  // descriptor means a reader would never see end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"short.BIN", "too short for a screen: 3999 bytes"},
      {"empty.bin", "too short for a screen: 0 bytes"},
      {"missing.asc", "cannot read: No such file or directory"},
      {"missing.BIN", "cannot read: No such file or directory"},
      {"folder.asc", "cannot read: not a regular file"},
      {"fifo.BIN", "cannot read: not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string path = (fs::path(dir_) / c.name).string();
    ScreenImage image;
    std::string error;
    EXPECT_FALSE(LoadViewImage(path, &image, &error)) << c.name;
    EXPECT_EQ(error.find(path + ": "), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  ::close(writer);
}

TEST(TerminalScreenTextTest, LeavesTheCursorOnTheLineBelowThePicture) {
  ScreenImage image = FilledImage(Cell{0x20, 0x07});
  // A mark in the last row shows that the picture is drawn down to row 25.
  image.Set(1, 25, Cell{'Q', 0x07});
  const std::string out = TerminalScreenText(image, 100, 50);
  EXPECT_NE(out.find('Q'), std::string::npos);
  const std::string tail = "\x1b[25;1H\x1b[?25h\n";  // column 1 of row 25, then a line feed
  // Guards the subtraction below, which would wrap around on shorter output and make substr throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

}  // namespace
}  // namespace zarvine
