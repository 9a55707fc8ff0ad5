/*
 * Runs LoadBackground and ReplaceFile against real files, one temporary directory per test. The
 * background tests write a .BIN, load it through a default FileSystem and compare outcome, error
 * text and image. The bulletin tests encode an image with EncodeAscBulletin and pass the bytes to
 * ReplaceFile; their calls on one path build on each other, as the outcome depends on what the
 * file already holds.
 */
#include "run/bbs_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/test_directory.h"
#include "screen/asc_writer.h"

namespace zarvine {
namespace {

ScreenImage Cleared() { return FilledImage(Cell{0x20, 0x00}); }

// Columns and rows count from 1. The text is not wrapped, so it must end by column 80.
void Put(ScreenImage& image, int column, int row, std::string_view text, std::uint8_t attribute) {
  for (const char character : text) {
    image.Set(column++, row, Cell{static_cast<std::uint8_t>(character), attribute});
  }
}

class LoadBackgroundTest : public ::testing::Test {
 protected:
  // With an empty path the files would land in the root directory; a fatal failure here keeps the
  // test body from running.
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = directory_ + "/" + name;
    // The unnamed stream closes at the end of the statement, so the bytes are on file before the
    // path is returned. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TestDirectory temporary_;
  // Members are initialised in the order declared, so this must stay below temporary_.
  std::string directory_ = temporary_.path;
};

// Byte k of a test background is k mod 251, so every offset holds a known byte.
std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // 251 does not divide the 160-byte row, so a shifted read shows: row 2 starts with 160, row 3
  // with 320 - 251 = 69.
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k % 251);
  return bytes;
}

TEST_F(LoadBackgroundTest, FailuresLeaveTheImageAsItWas) {
  ASSERT_EQ(::mkdir((directory_ + "/DIR.BIN").c_str(), 0755), 0);
  struct Case {
    const char* label;
    std::string path;
    ReadOutcome outcome;
    const char* error_start;
  };
  const Case cases[] = {
      {"missing", directory_ + "/NONE.BIN", ReadOutcome::kMissing, "cannot open: "},
      {"a directory", directory_ + "/DIR.BIN", ReadOutcome::kFailed, "cannot read: "},
      {"12 bytes", Write("SHORT.BIN", PatternBytes(12)), ReadOutcome::kDamaged,
       "too short: 12 bytes"},
      {"3999 bytes", Write("ALMOST.BIN", PatternBytes(3999)), ReadOutcome::kDamaged,
       "too short: 3999 bytes"},
      {"empty", Write("EMPTY.BIN", ""), ReadOutcome::kDamaged, "too short: 0 bytes"},
  };
  for (const Case& c : cases) {
    // A fill that is neither blank nor zero exposes both a cleared image and a partial copy, such
    // as 3999 bytes.
    ScreenImage image = FilledImage(Cell{'#', 0x4E});
    std::string error;
    EXPECT_EQ(LoadBackground(c.path, &image, &error, FileSystem{}), c.outcome) << c.label;
    // rfind from position 0 is a prefix test; the rest of the message may vary.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.label << ": " << error;
    EXPECT_EQ(image, FilledImage(Cell{'#', 0x4E})) << c.label;
  }
}

TEST_F(LoadBackgroundTest, TakesTheFirst4000Bytes) {
  for (const std::size_t size : {std::size_t{4000}, std::size_t{4001}, std::size_t{9000}}) {
    const std::string path = Write(size == 4000 ? "EXACT.BIN" : "LONG.BIN", PatternBytes(size));
    ScreenImage image;
    std::string error;
    ASSERT_EQ(LoadBackground(path, &image, &error, FileSystem{}), ReadOutcome::kRead) << size;
    // Cell (column 2, row 1) is bytes 2 and 3; cell (80, 25) bytes 3998 and 3999.
    EXPECT_EQ(image.At(2, 1), (Cell{2, 3})) << size;
    // (25 - 1) * 160 + (80 - 1) * 2 = 3998, the last cell of the 4000 bytes; it holds 233 and 234.
    EXPECT_EQ(image.At(80, 25), (Cell{3998 % 251, 3999 % 251})) << size;
    EXPECT_EQ(image.bytes[2510], 0) << size;  // 2510 = 10 * 251
  }
}

class WriteAscBulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    path_ = directory_ + "/TOPTEN.ASC";
  }
  // A missing file gives "", just as an empty one does.
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  TestDirectory temporary_;
  std::string directory_ = temporary_.path;
  std::string path_;
};

TEST_F(WriteAscBulletinTest, WritesReplacesAndLeavesIdenticalFilesAlone) {
  ScreenImage image = Cleared();
  Put(image, 1, 1, "Hi", 0x0E);
  std::string error;
  ASSERT_EQ(ReplaceFile(path_, EncodeAscBulletin(image), true, &error), ReplaceOutcome::kWritten)
      << error;
  EXPECT_EQ(Contents(), "@7|14|16Hi\r\n");

  // Backdate the file; an identical bulletin must not touch it.
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Without the old time, a rewrite within the same second could pass for an untouched file.
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), old_times, 0), 0);
  ASSERT_EQ(ReplaceFile(path_, EncodeAscBulletin(image), true, &error), ReplaceOutcome::kUnchanged);
  struct stat status {};
  ASSERT_EQ(::stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);

  Put(image, 1, 2, "!", 0x0E);
  ASSERT_EQ(ReplaceFile(path_, EncodeAscBulletin(image), true, &error), ReplaceOutcome::kWritten)
      << error;
  EXPECT_EQ(Contents(), "@7|14|16Hi\r\n|14|16!\r\n");  // every row sets its own colours
}

TEST_F(WriteAscBulletinTest, ReportsAFileThatCannotBeWritten) {
  std::string error;
  // The parent folders do not exist, and ReplaceFile is expected to fail with a reason, not create
  // them.
  EXPECT_EQ(
      ReplaceFile(directory_ + "/NO/SUCH/DIR.ASC", EncodeAscBulletin(Cleared()), true, &error),
      ReplaceOutcome::kFailed);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zarvine
