#include "tools/demo_bbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/little_endian.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::string bytes;
  std::string error;
  EXPECT_EQ(ReadFileStart(path, 1u << 30, &bytes, &error), ReadOutcome::kRead) << path << error;
  return bytes;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string StrAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset + 1, bytes[offset]);
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const std::string& name) const { return temporary_.PathOf(name); }
  TestDirectory temporary_;
  std::string dir_ = temporary_.path;
};

TEST(EncodeUserRecordTest, PutsEveryFieldAtItsOffsetLittleEndian) {
  UserFields user;
  user.Name = MakeStr<36>("Ab");
  user.UserFlags = 0x0102;      // flag 1 (byte 373 bit 0x02) and flag 8 (byte 374 bit 0x01)
  user.UploadK = -2;            // FE FF FF FF
  user.DownloadK = 0x12345678;  // 78 56 34 12
  user.UploadFiles = 0xABCD;    // CD AB
  user.DownloadFiles = 1;       // 01 00
  user.Calls = 0x0203;          // 03 02
  user.Posts = 65535;           // FF FF
  const auto record = EncodeUserRecord(user);
  ASSERT_EQ(record.size(), 1567u);

  const struct {
    std::size_t offset;
    std::uint8_t value;
  } expected[] = {
      {0, 2},      {1, 'A'},    {2, 'b'},                  // Name
      {373, 0x02}, {374, 0x01},                            // UserFlags
      {409, 0xFE}, {410, 0xFF}, {411, 0xFF}, {412, 0xFF},  // UploadK
      {413, 0x78}, {414, 0x56}, {415, 0x34}, {416, 0x12},  // DownloadK
      {423, 0xCD}, {424, 0xAB}, {425, 0x01}, {426, 0x00},  // UploadFiles, DownloadFiles
      {427, 0x03}, {428, 0x02}, {429, 0xFF}, {430, 0xFF},  // Calls, Posts
  };
  std::array<bool, 1567> checked{};
  for (const auto& byte : expected) {
    EXPECT_EQ(record[byte.offset], byte.value) << "offset " << byte.offset;
    checked[byte.offset] = true;
  }
  for (std::size_t offset = 0; offset < record.size(); ++offset) {
    if (!checked[offset]) {
      EXPECT_EQ(record[offset], 0) << "offset " << offset;
    }
  }
}

TEST(EncodeUserRecordTest, FieldsLeaveTheRestOfTheRecordAndKeepADamagedNameLength) {
  std::vector<std::uint8_t> record(1567, 0xEE);
  UserFields user;
  user.Name.length = 200;  // damaged: above the capacity of 36
  EncodeUserFields(user, record);
  EXPECT_EQ(record[0], 200);
  for (const std::size_t offset : {37u, 372u, 375u, 408u, 417u, 422u, 431u, 1566u}) {
    EXPECT_EQ(record[offset], 0xEE) << "offset " << offset;
  }
  EXPECT_EQ(ReadWord(record, 373), 0);
  EXPECT_EQ(ReadLongint(record, 409), 0);
}

using DemoBbsTest = TempDir;

TEST_F(DemoBbsTest, WritesTheSystemFileAndTheSettingsAtTheirOffsets) {
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(dir_, DemoOptions{}, &error)) << error;

  const std::string system = ReadAll(Path("bbs/RENEGADE.DAT"));
  ASSERT_EQ(system.size(), 8461u);
  EXPECT_EQ(StrAt(AsBytes(system), 0), "bbs/data/");   // UserFileDir
  EXPECT_EQ(StrAt(AsBytes(system), 41), "bbs/misc/");  // BulletinDir
  EXPECT_TRUE(fs::is_directory(Path("bbs/misc")));
  EXPECT_TRUE(fs::is_regular_file(Path("bbs/data/USERS.DAT")));

  const std::string config_bytes = ReadAll(Path("ZARVINE.CFG"));
  ASSERT_EQ(config_bytes.size(), 425u);
  const auto config = AsBytes(config_bytes);
  EXPECT_EQ(StrAt(config, 0), "bbs/RENEGADE.DAT");  // SystemFilePath, relative to the demo
  EXPECT_EQ(config[45], 4);                         // HeaderStyle
  const std::uint8_t active[] = {1, 1, 1, 1, 0};
  const char* files[] = {"TOPKBYTE", "TOPCALLS", "TOPFILES", "TOPPOSTS", "N/A"};
  const std::uint8_t contents[] = {0x06, 0x60, 0x18, 0xA0, 0x00};  // AB, EF, CD, EG, none
  const std::uint8_t background[] = {0, 1, 0, 0, 0};
  const char* background_files[] = {"N/A", "HALLFAME", "N/A", "N/A", "N/A"};
  for (std::size_t b = 0; b < 5; ++b) {
    EXPECT_EQ(config[46 + b], active[b]) << "bulletin " << b + 1;
    EXPECT_EQ(StrAt(config, 51 + 9 * b), files[b]) << "bulletin " << b + 1;
    EXPECT_EQ(config[96 + b], contents[b]) << "bulletin " << b + 1;
    EXPECT_EQ(config[101 + b], background[b]) << "bulletin " << b + 1;
    EXPECT_EQ(StrAt(config, 156 + 9 * b), background_files[b]) << "bulletin " << b + 1;
  }
  // E of bulletin 2 at column 15, row 17: SubPlacement 106 + 10 * 1 + 2 * 4.
  EXPECT_EQ(config[124], 15);
  EXPECT_EQ(config[125], 17);
  const std::uint8_t counts[] = {8, 8, 8, 8, 8, 10, 8};
  for (std::size_t s = 0; s < 7; ++s) EXPECT_EQ(config[418 + s], counts[s]) << "sub " << s;

  // ZARVINE.POS: F of bulletin 2 at column 15, row 5 (offset 4: F.X, F.Y, G.X, G.Y).
  const std::string positions = ReadAll(Path("ZARVINE.POS"));
  const std::string expected_positions = std::string(4, '\0') + "\x0F\x05" + std::string(14, '\0');
  EXPECT_EQ(positions, expected_positions);

  EXPECT_EQ(ReadAll(Path("HALLFAME.BIN")).size(), 4000u);
}

// Every list fits: a header-layout bulletin in 25 rows, a placed list inside the screen and
// clear of the other lists and of the background's frame.
TEST(DemoSettingsTest, EveryBulletinFitsItsScreen) {
  const Settings settings = DemoSettings();
  const ConfigRecord& config = settings.config;
  const ScreenImage background = DemoBackground();
  for (int b = 1; b <= 5; ++b) {
    if (config.BulletinActive[b - 1] == 0) continue;
    int rows = -1;  // the blank rows between lists
    std::array<std::array<bool, 81>, 26> taken{};
    for (int s = 1; s <= 7; ++s) {
      if ((config.BulletinContents[b - 1] & LetterBit(s)) == 0) continue;
      const int lines = config.SubUserCount[s - 1];
      if (config.BulletinBackground[b - 1] == 0) {
        rows += lines + 4 + 1;
        continue;
      }
      const XY at = SubPosition(settings, b, s);
      ASSERT_GE(at.X, 1) << "bulletin " << b << " sub " << s;
      ASSERT_GE(at.Y, 1) << "bulletin " << b << " sub " << s;
      ASSERT_LE(at.X + 50, 80) << "bulletin " << b << " sub " << s;
      ASSERT_LE(at.Y + lines - 1, 25) << "bulletin " << b << " sub " << s;
      for (int row = at.Y; row < at.Y + lines; ++row) {
        for (int column = at.X; column <= at.X + 50; ++column) {
          EXPECT_FALSE(taken[row][column])
              << "bulletin " << b << " overlap at " << column << "," << row;
          taken[row][column] = true;
          EXPECT_EQ(background.At(column, row), (Cell{0x20, 0x00}))
              << "background under a list at " << column << "," << row;
        }
      }
    }
    EXPECT_LE(rows, 25) << "bulletin " << b;
  }
  // Column 80 never reaches a bulletin file, so the frame must end before it.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(background.At(80, row), (Cell{0x20, 0x00}));
}

TEST_F(DemoBbsTest, UserFileHoldsTheTemplateTheSysopAndTheCallersWorthShowing) {
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(dir_, DemoOptions{}, &error)) << error;
  const std::string file = ReadAll(Path("bbs/data/USERS.DAT"));
  ASSERT_EQ(file.size() % 1567, 0u);
  const std::size_t count = file.size() / 1567;
  EXPECT_GE(count, 55u);
  EXPECT_LE(count, 70u);
  ASSERT_EQ(count, DemoUsers().size());

  struct Record {
    std::string name;
    std::uint16_t flags;
    std::int64_t counters[6];  // UploadK, DownloadK, UploadFiles, DownloadFiles, Calls, Posts
  };
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; ++i) {
    const auto record = AsBytes(file).subspan(i * 1567, 1567);
    records.push_back(
        Record{StrAt(record, 0),
               ReadWord(record, 373),
               {ReadLongint(record, 409), ReadLongint(record, 413), ReadWord(record, 423),
                ReadWord(record, 425), ReadWord(record, 427), ReadWord(record, 429)}});
  }

  // Records 0 and 1 and the deleted caller would top every list if a run ranked them.
  std::vector<std::size_t> unranked = {0, 1};
  int deleted = 0;
  for (std::size_t i = 2; i < count; ++i) {
    if (records[i].flags & 0x0002) {
      unranked.push_back(i);
      ++deleted;
    }
  }
  EXPECT_EQ(deleted, 1);
  for (std::size_t i = 2; i < count; ++i) {
    if (records[i].flags & 0x0002) continue;
    for (const std::size_t top : unranked) {
      for (int c = 0; c < 6; ++c) {
        EXPECT_GT(records[top].counters[c], records[i].counters[c])
            << records[top].name << " vs " << records[i].name << " counter " << c;
      }
    }
  }

  const struct {
    const char* what;
    bool (*holds)(const Record&);
  } cases[] = {
      {"a '%' in a name", [](const Record& r) { return r.name.find('%') != std::string::npos; }},
      {"a control byte in a name",
       [](const Record& r) {
         for (const char c : r.name) {
           if (static_cast<unsigned char>(c) < 32) return true;
         }
         return false;
       }},
      {"a negative UploadK", [](const Record& r) { return r.counters[0] < 0; }},
      {"posts but no calls",
       [](const Record& r) { return r.counters[4] == 0 && r.counters[5] > 0; }},
      {"no calls at all",
       [](const Record& r) {
         return r.counters[4] == 0 && r.counters[5] == 0 && r.counters[0] == 0;
       }},
      {"1 post in 8 calls", [](const Record& r) { return r.counters[5] * 8 == r.counters[4]; }},
      {"3 posts in 40 calls",
       [](const Record& r) { return r.counters[5] == 3 && r.counters[4] == 40; }},
      {"other flags without flag 1",
       [](const Record& r) { return r.flags != 0 && (r.flags & 0x0002) == 0; }},
  };
  for (const auto& wanted : cases) {
    bool found = false;
    for (std::size_t i = 2; i < count; ++i) found = found || wanted.holds(records[i]);
    EXPECT_TRUE(found) << wanted.what;
  }
}

TEST_F(DemoBbsTest, GeneratedUserFilesHaveExactlyNRecordsAndDependOnlyOnTheSeed) {
  std::string error;
  const std::string first = Path("first.dat");
  const std::string again = Path("again.dat");
  const std::string other = Path("other.dat");
  // 5000 records cross the writer's block of 4096.
  ASSERT_TRUE(WriteGeneratedUserFile(first, 5000, 7, &error)) << error;
  ASSERT_TRUE(WriteGeneratedUserFile(again, 5000, 7, &error)) << error;
  ASSERT_TRUE(WriteGeneratedUserFile(other, 5000, 8, &error)) << error;
  const std::string bytes = ReadAll(first);
  ASSERT_EQ(bytes.size(), 5000u * 1567u);
  EXPECT_EQ(bytes, ReadAll(again));
  EXPECT_NE(bytes, ReadAll(other));

  const auto demo = DemoUsers();
  EXPECT_EQ(bytes.substr(0, 1567),
            std::string(reinterpret_cast<const char*>(EncodeUserRecord(demo[0]).data()), 1567));
  EXPECT_EQ(bytes.substr(1567, 1567),
            std::string(reinterpret_cast<const char*>(EncodeUserRecord(demo[1]).data()), 1567));
  int deleted = 0;
  for (std::size_t i = 2; i < 5000; ++i) {
    const auto record = AsBytes(bytes).subspan(i * 1567, 1567);
    ASSERT_GE(record[0], 1) << "record " << i;
    ASSERT_LE(record[0], 36) << "record " << i;
    if (record[373] & 0x02) ++deleted;
  }
  EXPECT_GT(deleted, 0);
  EXPECT_LT(deleted, 500);

  DemoOptions options;
  options.user_records = 0;
  ASSERT_TRUE(WriteDemoBbs(dir_, options, &error)) << error;
  EXPECT_EQ(ReadAll(Path("bbs/data/USERS.DAT")).size(), 0u);
}

TEST_F(DemoBbsTest, WritingAgainReplacesTheFilesAndLeavesNoTemporaries) {
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(dir_, DemoOptions{}, &error)) << error;
  DemoOptions options;
  options.user_records = 3;
  ASSERT_TRUE(WriteDemoBbs(dir_, options, &error)) << error;
  EXPECT_EQ(ReadAll(Path("bbs/data/USERS.DAT")).size(), 3u * 1567u);
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(DemoBbsTest, FailuresNameTheFile) {
  // A file where the demo needs its "bbs" directory.
  std::string error;
  ASSERT_EQ(ReplaceFile(Path("bbs"), "x", false, &error), ReplaceOutcome::kWritten) << error;
  EXPECT_FALSE(WriteDemoBbs(dir_, DemoOptions{}, &error));
  EXPECT_NE(error.find(Path("bbs")), std::string::npos) << error;

  error.clear();
  EXPECT_FALSE(WriteGeneratedUserFile(Path("missing/USERS.DAT"), 10, 1, &error));
  EXPECT_NE(error.find("missing/USERS.DAT"), std::string::npos) << error;
}

}  // namespace
}  // namespace zarvine
