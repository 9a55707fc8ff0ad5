/*
 * Tests the choice of layout and the user file checks, first on plain values and then on files
 * written to a temporary directory. The table tests give ChooseLayout settings and sizes and hand
 * CheckUserFile summaries made by hand, so the exact error text can be compared. HalfUpgradeTest
 * builds both files byte by byte and takes them through reading, choosing and checking in the
 * order a run uses, so a mismatch between generations has to show up from the bytes themselves.
 */
#include "stats/layout_choice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

// The directory offsets alone can't tell the generations apart: 1567 and 512 share 0 and 41, while
// 528 and 562 share 275 and 316. That is why each case gives the record size too. The sizes one
// byte off a known one, and twice 8461, show that a size must match exactly and is not taken as a
// range or a multiple.
TEST(ChooseLayoutTest, TheSizeOfTheSystemFilePicksTheGenerationUnlessOneIsNamed) {
  struct {
    LayoutSetting setting;
    std::uint64_t size;
    std::size_t record_size;
    std::size_t user_file_dir;
    std::size_t bulletin_dir;
    bool from_size;
  } cases[] = {
      {kAutoLayout, 8461, 1567, 0, 41, true},
      {kAutoLayout, 9473, 512, 0, 41, true},
      {kAutoLayout, 11323, 528, 275, 316, true},
      {kAutoLayout, 12597, 528, 275, 316, true},
      {kAutoLayout, 11392, 562, 275, 316, true},
      {kAutoLayout, 11422, 562, 275, 316, true},
      {kAutoLayout, 11471, 562, 275, 316, true},
      {kAutoLayout, 11473, 562, 275, 316, true},
      // Sizes of no generation: the earliest layout.
      {kAutoLayout, 0, 1567, 0, 41, true},
      {kAutoLayout, 8462, 1567, 0, 41, true},
      {kAutoLayout, 9472, 1567, 0, 41, true},
      {kAutoLayout, 11391, 1567, 0, 41, true},
      {kAutoLayout, 11472, 1567, 0, 41, true},
      {kAutoLayout, 2 * 8461, 1567, 0, 41, true},
      // Named: whatever the size.
      {LayoutSetting{1567}, 11392, 1567, 0, 41, false},
      {LayoutSetting{512}, 8461, 512, 0, 41, false},
      {LayoutSetting{528}, 11392, 528, 275, 316, false},
      {LayoutSetting{562}, 8461, 562, 275, 316, false},
      {LayoutSetting{562}, 100000, 562, 275, 316, false},
      // A size no generation's records have (ZARVINE.INI never gives one): the earliest.
      {LayoutSetting{999}, 11392, 1567, 0, 41, false},
  };
  for (const auto& c : cases) {
    const LayoutChoice choice = ChooseLayout(c.setting, c.size);
    const std::string label = "setting " + std::to_string(NamedRecordSize(c.setting)) + ", size " +
                              std::to_string(c.size);
    // The two rows come from separate tables; comparing both with the same record size shows they
    // belong to one generation.
    EXPECT_EQ(choice.user_records->record_size, c.record_size) << label;
    EXPECT_EQ(choice.system_file->user_record_size, c.record_size) << label;
    EXPECT_EQ(choice.system_file->user_file_dir_offset, c.user_file_dir) << label;
    EXPECT_EQ(choice.system_file->bulletin_dir_offset, c.bulletin_dir) << label;
    EXPECT_EQ(choice.picked_from_size, c.from_size) << label;
    EXPECT_EQ(choice.system_file_size, c.size) << label;
  }
}

// Each case goes through ChooseLayout first, so the checks see a choice made the way a run makes
// it. The named cases show that naming a layout switches off the sysop name check but not the
// record count.
TEST(CheckUserFileTest, NoSysopRecordOrNoSysopNameStopsTheRun) {
  const std::string kSet =
      " set \"layout = 1567\", \"512\", \"528\" or \"562\" in ZARVINE.INI for the generation that "
      "wrote this user file";
  struct {
    const char* label;
    LayoutSetting setting;
    std::uint64_t system_size;
    // File size in bytes, whole records at the chosen layout, and whether record 1 has a plausible
    // name. The same 4701 bytes are 3 records at 1567, 8 at 562 and 9 at 512.
    UserFileSummary summary;
    std::string error;  // empty: the file passes
  } cases[] = {
      {"empty",
       kAutoLayout,
       11392,
       {0, 0, false},
       "holds no user records: 0 bytes, fewer than two whole 562-byte records (the new-user "
       "template and the sysop)"},
      {"the template alone",
       LayoutSetting{512},
       8461,
       {1000, 1, false},
       "holds no user records: 1000 bytes, fewer than two whole 512-byte records (the new-user "
       "template and the sysop)"},
      {"the earliest size: no sysop check, as before", kAutoLayout, 8461, {3134, 2, false}, ""},
      {"a later size and a sysop name", kAutoLayout, 11392, {1124, 2, true}, ""},
      {"a later size and no sysop name",
       kAutoLayout,
       11392,
       {4701, 8, false},
       "the sysop record (record 1) has no plausible name at the 562-byte layout picked from "
       "RENEGADE.DAT's size, 11392 bytes; a half-done upgrade?" +
           kSet},
      {"the Y2K size and no sysop name",
       kAutoLayout,
       9473,
       {4701, 9, false},
       "the sysop record (record 1) has no plausible name at the 512-byte layout picked from "
       "RENEGADE.DAT's size, 9473 bytes; a half-done upgrade?" +
           kSet},
      {"a size of no generation and no sysop name",
       kAutoLayout,
       10000,
       {4701, 3, false},
       "the sysop record (record 1) has no plausible name at the 1567-byte layout read for a "
       "RENEGADE.DAT of 10000 bytes, a size of no known generation;" +
           kSet},
      {"a size of no generation and a sysop name", kAutoLayout, 10000, {4701, 3, true}, ""},
      {"named: the sysop record is not looked at", LayoutSetting{562}, 11392, {4701, 8, false}, ""},
      {"named: a user file with no users still stops",
       LayoutSetting{562},
       11392,
       {561, 0, false},
       "holds no user records: 561 bytes, fewer than two whole 562-byte records (the new-user "
       "template and the sysop)"},
  };
  for (const auto& c : cases) {
    // New for each case: a check that passes must leave it empty, which the second expectation
    // relies on.
    std::string error;
    EXPECT_EQ(CheckUserFile(ChooseLayout(c.setting, c.system_size), c.summary, &error),
              c.error.empty())
        << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
}

// A BBS half upgraded: the later generation's RENEGADE.DAT beside the earlier USERS.DAT, and the
// other way round, read the way a run reads them.
class HalfUpgradeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is written to an empty path.
  void SetUp() override { ASSERT_FALSE(temporary_.path.empty()); }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = temporary_.PathOf(name);
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned. Opening it truncates, so a later pair in the same test
    // replaces the earlier files.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A system file of `size` bytes with "DATA\" and "MISC\" at the given offsets.
  static std::vector<std::uint8_t> SystemFile(std::size_t size, std::size_t user_file_dir,
                                              std::size_t bulletin_dir) {
    // The filler is not zero, so a directory read at the wrong offset doesn't pass for an empty
    // one. Both offsets must leave room for a length byte and five characters within `size`.
    std::vector<std::uint8_t> bytes(size, 0x5A);
    for (const auto& [offset, text] : {std::pair{user_file_dir, std::string("DATA\\")},
                                       std::pair{bulletin_dir, std::string("MISC\\")}}) {
      // A length byte and then the text: "DATA\" puts 5 at the offset and its characters in the
      // five bytes after it.
      bytes[offset] = static_cast<std::uint8_t>(text.size());
      std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
    }
    return bytes;
  }

  // Three records of `record_size` bytes, zero but for the name at 0 and UploadK at `upload_k`.
  static std::vector<std::uint8_t> UserFile(std::size_t record_size, std::size_t upload_k) {
    std::vector<std::uint8_t> bytes(3 * record_size, 0);
    // In file order: the new-user template is record 0, the sysop record 1 and a caller record 2.
    const char* names[] = {"NEW USER", "THE SYSOP", "A CALLER"};
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = names[i];
      // Record i starts at i * record_size, so at 562 bytes the sysop's length byte is at 562 and
      // the name starts at 563. The zeros left between the fields are what a reading at the wrong
      // record size lands on.
      bytes[i * record_size] = static_cast<std::uint8_t>(name.size());
      std::copy(name.begin(), name.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(i * record_size) + 1);
      WriteLongint(bytes, i * record_size + upload_k, 1000);
    }
    return bytes;
  }

  // Reads the pair as a run does; the error of the first stop, or "" when the run goes on.
  std::string Run(const std::vector<std::uint8_t>& system, const std::vector<std::uint8_t>& users,
                  SystemDirectories* directories = nullptr) {
    SystemFileHead head;
    std::string error;
    // EXPECT and not ASSERT here and below, since the fatal form can't be used in a function that
    // returns a value.
    EXPECT_TRUE(ReadSystemFile(Write("RENEGADE.DAT", system), &head, &error)) << error;
    const LayoutChoice choice = ChooseLayout(kAutoLayout, head.size);
    // Decoded with the chosen row, so the directories come out right only if the choice fits the
    // system file.
    if (directories != nullptr) *directories = DecodeSystemRecord(head.record, *choice.system_file);
    RankLists lists;
    ClearRankLists(lists, {25, 25, 25, 25, 25, 25, 25});
    UserFileSummary summary;
    // Reading is expected to succeed even when the layout is wrong; the mismatch is left for
    // CheckUserFile to find in the summary.
    EXPECT_TRUE(ReadUserFile(Write("USERS.DAT", users), *choice.user_records, UserFilter{}, lists,
                             &summary, &error));
    if (!CheckUserFile(choice, summary, &error)) return error;
    return "";
  }

  // The fixture is built anew for each test, so the tests don't share files.
  TestDirectory temporary_;
};

TEST_F(HalfUpgradeTest, ALaterSystemFileBesideAnEarlierUserFileStops) {
  // Record 1 read at 562 bytes starts at byte 562 of the first 1567-byte record: a zero there is
  // no name.
  EXPECT_EQ(Run(SystemFile(11392, 275, 316), UserFile(1567, 409)),
            "the sysop record (record 1) has no plausible name at the 562-byte layout picked from "
            "RENEGADE.DAT's size, 11392 bytes; a half-done upgrade? set \"layout = 1567\", "
            "\"512\", \"528\" or \"562\" in ZARVINE.INI for the generation that wrote this user "
            "file");
  // These two require a stop without fixing its words. At 512 bytes, record 1 starts inside the
  // first 1567-byte record; at 528, inside the first 562-byte one. Both places hold zeros, past
  // UploadK at 409 and 490.
  EXPECT_NE(Run(SystemFile(9473, 0, 41), UserFile(1567, 409)), "");
  EXPECT_NE(Run(SystemFile(11323, 275, 316), UserFile(562, 490)), "");

  // Each generation's pair goes on, its directories read where that generation keeps them.
  const struct {
    std::size_t system_size;
    std::size_t user_file_dir;
    std::size_t bulletin_dir;
    std::size_t record_size;
    std::size_t upload_k;
  } pairs[] = {
      {8461, 0, 41, 1567, 409},    {9473, 0, 41, 512, 399},     {11323, 275, 316, 528, 470},
      {12597, 275, 316, 528, 470}, {11392, 275, 316, 562, 490}, {11473, 275, 316, 562, 490},
  };
  for (const auto& pair : pairs) {
    // Passed only in this loop, to show that a pair that goes on also has its directories decoded
    // from the right offsets.
    SystemDirectories directories;
    EXPECT_EQ(Run(SystemFile(pair.system_size, pair.user_file_dir, pair.bulletin_dir),
                  UserFile(pair.record_size, pair.upload_k), &directories),
              "")
        << pair.system_size;
    EXPECT_EQ(directories.UserFileDir, "DATA\\") << pair.system_size;
    EXPECT_EQ(directories.BulletinDir, "MISC\\") << pair.system_size;
  }
  // The earliest size beside a later user file is read at the 1567-byte layout, with no sysop
  // check: three 562-byte records are not two whole 1567-byte ones, and six are.
  EXPECT_EQ(Run(SystemFile(8461, 0, 41), UserFile(562, 490)),
            "holds no user records: 1686 bytes, fewer than two whole 1567-byte records (the "
            "new-user template and the sysop)");
  // Six records are 3372 bytes, enough for two of 1567 (3134). Byte 1567 is byte 443 of the third
  // 562-byte record, a zero and so no name: the pair goes on only because the size 8461 skips the
  // sysop check.
  std::vector<std::uint8_t> six = UserFile(562, 490);
  six.resize(6 * 562, 0xFF);
  EXPECT_EQ(Run(SystemFile(8461, 0, 41), six), "");
}

}  // namespace
}  // namespace zarvine
