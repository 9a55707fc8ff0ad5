/*
 * Checks how the two directories are decoded, how a file's size picks its generation, and what
 * ReadSystemFile refuses. SystemRecord builds a record for the earliest layout, and the last test
 * lays out a file for each known size. The fixture puts such bytes into a temporary directory, so
 * the reading tests go through real files. Both builders pad with 0xEE, so that a field read from
 * the wrong place or past its length shows in the comparison.
 */
#include "stats/system_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_directory.h"

namespace zarvine {
namespace {

// A system record with the two directories stored as Str[40] at offsets 0 and 41.
std::vector<std::uint8_t> SystemRecord(const std::string& user_file_dir,
                                       const std::string& bulletin_dir) {
  std::vector<std::uint8_t> record(kSystemRecordSize, 0xEE);  // unrelated fields: not zero
  // A directory may be at most 40 characters: a longer first one would run into byte 41, which the
  // second length then overwrites. A shorter one leaves 0xEE behind it, which a decoder that
  // ignored the length byte would return.
  record[0] = static_cast<std::uint8_t>(user_file_dir.size());
  std::copy(user_file_dir.begin(), user_file_dir.end(), record.begin() + 1);
  record[41] = static_cast<std::uint8_t>(bulletin_dir.size());
  std::copy(bulletin_dir.begin(), bulletin_dir.end(), record.begin() + 42);
  return record;
}

TEST(DecodeSystemRecordTest, ReadsBothDirectories) {
  const std::string forty = "C:\\RENEGADE\\DATA\\USERS\\AND\\MORE\\ABCDEFGH";  // 40 characters
  // At 40 characters the first field fills bytes 0 to 40, its length byte included, so the second
  // begins right behind its last character.
  ASSERT_EQ(forty.size(), 40u);
  struct {
    const char* label;
    std::vector<std::uint8_t> record;
    std::string user_file_dir;
    std::string bulletin_dir;
  } cases[] = {
      {"plain", SystemRecord("C:\\BBS\\DATA\\", "C:\\BBS\\BULL\\"), "C:\\BBS\\DATA\\",
       "C:\\BBS\\BULL\\"},
      {"empty fields", SystemRecord("", ""), "", ""},
      {"forty characters each", SystemRecord(forty, forty), forty, forty},
      {"no trailing backslash is kept as stored", SystemRecord("bbs/data", "out"), "bbs/data",
       "out"},
  };
  for (auto& c : cases) {
    const SystemDirectories directories = DecodeSystemRecord(c.record);
    EXPECT_EQ(directories.UserFileDir, c.user_file_dir) << c.label;
    EXPECT_EQ(directories.BulletinDir, c.bulletin_dir) << c.label;
  }

  // A length byte above 40 reads the field's 40 characters, never the next field.
  std::vector<std::uint8_t> damaged = SystemRecord(forty, "B");
  // With 41 taken at face value the first directory would also swallow byte 41, the second field's
  // length. The second field claims 255 but ends at byte 81: the B at 42 and the 39 x at 43 to 81
  // are the 40 characters expected.
  damaged[0] = 41;
  damaged[41] = 255;
  std::fill(damaged.begin() + 43, damaged.begin() + 82, 'x');
  const SystemDirectories cut = DecodeSystemRecord(damaged);
  EXPECT_EQ(cut.UserFileDir, forty);
  EXPECT_EQ(cut.BulletinDir, "B" + std::string(39, 'x'));

  // Bytes 82 on do not matter.
  std::vector<std::uint8_t> other = SystemRecord("D\\", "E\\");
  std::fill(other.begin() + 82, other.end(), 0x00);
  const SystemDirectories same = DecodeSystemRecord(other);
  EXPECT_EQ(same.UserFileDir, "D\\");
  EXPECT_EQ(same.BulletinDir, "E\\");
}

class ReadSystemFileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running. With an empty directory_, Write
  // would build paths such as /one, in the root of the file system.
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = directory_ + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before a test gets the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  TestDirectory temporary_;
  // Members are initialized in the order of their declaration: temporary_ has to stay above this
  // one, whose initializer reads its path.
  std::string directory_ = temporary_.path;
};

TEST_F(ReadSystemFileTest, ReadsTheFirstRecordOrSaysWhatIsWrong) {
  std::vector<std::uint8_t> two_records = SystemRecord("FIRST\\", "ONE\\");
  const std::vector<std::uint8_t> second = SystemRecord("SECOND\\", "TWO\\");
  two_records.insert(two_records.end(), second.begin(), second.end());
  const std::vector<std::uint8_t> whole = SystemRecord("DATA\\", "BULL\\");
  const auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(whole.begin(),
                                     whole.begin() + static_cast<std::ptrdiff_t>(size));
  };
  ::mkdir((directory_ + "/folder").c_str(), 0700);
  struct {
    const char* label;
    std::string path;
    bool ok;
    std::string user_file_dir_or_error;
  } cases[] = {
      {"one record", Write("one", whole), true, "DATA\\"},
      {"two records: the first counts", Write("two", two_records), true, "FIRST\\"},
      {"one byte short", Write("short1", cut(kSystemRecordSize - 1)), false,
       "too short: 8460 bytes, a system record is 8461"},
      {"100 bytes", Write("short100", cut(100)), false,
       "too short: 100 bytes, a system record is 8461"},
      {"empty", Write("empty", {}), false, "too short: 0 bytes, a system record is 8461"},
      {"missing", directory_ + "/missing", false, "cannot open: No such file or directory"},
      {"empty path", "", false, "cannot open: No such file or directory"},
      {"a directory", directory_ + "/folder", false, "cannot read: not a regular file"},
  };
  for (auto& c : cases) {
    // Preset values show that a failed read leaves the caller's directories alone; empty strings
    // could not be told from cleared ones.
    SystemDirectories directories{"untouched", "untouched"};
    std::string error;
    EXPECT_EQ(ReadSystemFile(c.path, &directories, &error), c.ok) << c.label;
    if (c.ok) {
      EXPECT_EQ(directories.UserFileDir, c.user_file_dir_or_error) << c.label;
    } else {
      EXPECT_EQ(error, c.user_file_dir_or_error) << c.label;
      EXPECT_EQ(directories.UserFileDir, "untouched") << c.label;
    }
  }
}

TEST_F(ReadSystemFileTest, AFifoIsRefusedUnread) {
  const std::string path = directory_ + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A writer holds it open: a read of it would wait for good.
  const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // On Linux an O_RDWR open of a FIFO returns at once, whereas O_WRONLY would wait for a reader
  // and stall the test here.
  ASSERT_GE(writer, 0);
  SystemDirectories directories{"untouched", "untouched"};
  std::string error;
  EXPECT_FALSE(ReadSystemFile(path, &directories, &error));
  EXPECT_EQ(error, "cannot read: not a regular file");
  EXPECT_EQ(directories.UserFileDir, "untouched");
  ::close(writer);
}

TEST_F(ReadSystemFileTest, EveryGenerationsSizeAndDirectories) {
  // The sizes of each generation's RENEGADE.DAT, and where it keeps the two directories.
  const struct {
    std::size_t size;
    std::size_t user_file_dir;
    std::size_t bulletin_dir;
    std::size_t generation;
  } cases[] = {
      {8461, 0, 41, 1567},    {9473, 0, 41, 512},     {11323, 275, 316, 528},
      {12597, 275, 316, 528}, {11392, 275, 316, 562}, {11422, 275, 316, 562},
      {11471, 275, 316, 562}, {11473, 275, 316, 562},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.size, 0xEE);
    // Junk after each length byte, as the BBS leaves it.
    bytes[c.user_file_dir] = 17;
    // Both paths are 17 characters, as the length bytes say. With the field at 275 the text takes
    // bytes 276 to 292 and 0xEE goes on to 315, so reading beyond the length would be seen.
    const std::string data = "C:\\RENEGADE\\DATA\\";
    std::copy(data.begin(), data.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(c.user_file_dir) + 1);
    bytes[c.bulletin_dir] = 17;
    const std::string misc = "C:\\RENEGADE\\MISC\\";
    std::copy(misc.begin(), misc.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(c.bulletin_dir) + 1);
    SystemFileHead head;
    std::string error;
    ASSERT_TRUE(ReadSystemFile(Write("gen" + std::to_string(c.size), bytes), &head, &error))
        << error;
    EXPECT_EQ(head.size, c.size);
    EXPECT_EQ(head.record.size(), kSystemRecordSize);
    const SystemFileLayout* by_size = SystemFileLayoutOfSize(c.size);
    ASSERT_NE(by_size, nullptr) << c.size;
    // Both lookups return pointers into the same table, so equal pointers mean the same row, not
    // merely equal contents.
    EXPECT_EQ(by_size, SystemFileLayoutOf(c.generation)) << c.size;
    const SystemDirectories directories = DecodeSystemRecord(head.record, *by_size);
    EXPECT_EQ(directories.UserFileDir, data) << c.size;
    EXPECT_EQ(directories.BulletinDir, misc) << c.size;
  }
  EXPECT_EQ(SystemFileLayoutOfSize(8460), nullptr);
  // Rows with fewer than four sizes are padded with 0, so a plain comparison would match an empty
  // file to the first row.
  EXPECT_EQ(SystemFileLayoutOfSize(0), nullptr);
  EXPECT_EQ(SystemFileLayoutOf(1000), nullptr);

  // A longer file of no generation tells its size; a FIFO its first record's.
  SystemFileHead head;
  std::string error;
  // 20000 bytes belong to no row, yet the read succeeds: it needs only 8461 bytes, and an unknown
  // size is left for the lookup to turn down.
  ASSERT_TRUE(ReadSystemFile(Write("long", std::vector<std::uint8_t>(20000, 0)), &head, &error));
  EXPECT_EQ(head.size, 20000u);
}

}  // namespace
}  // namespace zarvine
