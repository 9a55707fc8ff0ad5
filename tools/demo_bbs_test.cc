/*
 * Checks the demo BBS writer from the outside: user records are encoded in memory, or a whole demo
 * tree is written into a temporary directory, and the resulting bytes are compared with offsets
 * and sizes typed here as literals. Because those numbers do not come from the encoder, a shifted
 * field shows up instead of moving test and code together. The file tests follow one path:
 * WriteDemoBbs fills the directory, ReadAll loads a file into a named string, AsBytes views it,
 * and StrAt, ReadWord or ReadLongint picks fields out. Other tests work on DemoSettings and
 * DemoBackground, checking that the lists, titles and labels fit each other.
 */
#include "tools/demo_bbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "base/file_io.h"
#include "base/little_endian.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

// A failed read is a non-fatal EXPECT, so the caller carries on with whatever is in the string.
// That is why callers which go on to index the bytes check the size with ASSERT first.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  std::string error;
  EXPECT_EQ(ReadFileStart(path, 1u << 30, &bytes, &error), ReadOutcome::kRead) << path << error;
  return bytes;
}

// The span points into the string and copies nothing, so the string must outlive it. Callers keep
// ReadAll's result in a named variable before viewing it.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads a length-prefixed string: the byte at offset is the length and the characters follow it,
// so 2, 'A', 'b' gives "Ab". The length is used as found, so the caller must pass an offset whose
// whole string lies inside the span.
std::string StrAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset + 1, bytes[offset]);
}

class TempDir : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes to paths built
  // from an empty directory name.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const std::string& name) const { return temporary_.PathOf(name); }
  // Must stay declared before dir_, because members are initialised in declaration order and dir_
  // copies its path from this one.
  TestDirectory temporary_;
  std::string dir_ = temporary_.path;
};

// Gives each field a value whose bytes differ from the zero background, then checks the whole
// record twice over: the listed offsets for their values, the remaining ones for zero. Swapped
// byte order, a wrong offset and a field written too wide each fail.
TEST(EncodeUserRecordTest, PutsEveryFieldAtItsOffsetLittleEndian) {
  UserFields user;
  user.Name = MakeStr<36>("Ab");
  user.UserFlags = 0x0102;       // flag 1 (byte 373 bit 0x02) and flag 8 (byte 374 bit 0x01)
  user.UploadK = -2;             // FE FF FF FF
  user.DownloadK = 0x12345678;   // 78 56 34 12
  user.UploadFiles = 0xABCD;     // CD AB
  user.DownloadFiles = 1;        // 01 00
  user.Calls = 0x0203;           // 03 02
  user.Posts = 65535;            // FF FF
  user.TimeOnline = 0x01020304;  // 04 03 02 01
  user.EmailSent = 0x0506;       // 06 05
  user.Feedback = 7;             // 07 00
  user.FilePoints = -2;          // FE FF, an Integer
  const auto record = EncodeUserRecord(user);
  ASSERT_EQ(record.size(), 1567u);

  // One entry per byte, low byte first. UserFlags 0x0102, for example, becomes 0x02 at 373 and
  // 0x01 at 374.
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
      {405, 0x04}, {406, 0x03}, {407, 0x02}, {408, 0x01},  // TimeOnline
      {431, 0x06}, {432, 0x05}, {433, 0x07}, {434, 0x00},  // EmailSent, Feedback
      {421, 0xFE}, {422, 0xFF},                            // FilePoints
  };
  // Remembers which offsets the table covers, so that the loop below can demand zero from the
  // others. A field added to the table needs every one of its non-zero bytes listed, or that loop
  // reports it.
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

// EncodeUserFields writes into a record the caller already has, unlike EncodeUserRecord, which
// yields a new one. The bytes between the fields belong to the caller and must survive.
TEST(EncodeUserRecordTest, FieldsLeaveTheRestOfTheRecordAndKeepADamagedNameLength) {
  // The 0xEE filler makes any stray write visible. The offsets sampled below lie right beside the
  // field ranges, such as 372 and 375 around the flags at 373..374, plus the record's last byte.
  std::vector<std::uint8_t> record(1567, 0xEE);
  UserFields user;
  user.Name.length = 200;  // damaged: above the capacity of 36
  EncodeUserFields(user, record);
  // The length byte is stored as given, not cut to 36, so a damaged record can be reproduced.
  EXPECT_EQ(record[0], 200);
  // The fields: the name 0..36, UserFlags 373..374, TimeOnline 405..408, UploadK and DownloadK
  // 409..416, FilePoints 421..422, the four counts 423..430, EmailSent and Feedback 431..434.
  for (const std::size_t offset : {37u, 372u, 375u, 404u, 417u, 420u, 435u, 1566u}) {
    EXPECT_EQ(record[offset], 0xEE) << "offset " << offset;
  }
  // Default fields are zero, so reading zero here instead of 0xEE proves that the fields
  // themselves were written.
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
  // The five entries of each array stand for bulletins 1 to 5. The fifth is the inactive one, with
  // "N/A" as its file name and no lists.
  const std::uint8_t active[] = {1, 1, 1, 1, 0};
  const char* files[] = {"TOPKBYTE", "TOPCALLS", "TOPFILES", "TOPPOSTS", "N/A"};
  // List number n has bit n, counting A as 1: A is 0x02, B is 0x04, and so on up to G at 0x80.
  // Bulletin 2 holds E and F, so 0x20 + 0x40 = 0x60.
  const std::uint8_t contents[] = {0x06, 0x60, 0x18, 0xA0, 0x00};  // AB, EF, CD, EG, none
  const std::uint8_t background[] = {0, 1, 0, 0, 0};
  const char* background_files[] = {"N/A", "HALLFAME", "N/A", "N/A", "N/A"};
  for (std::size_t b = 0; b < 5; ++b) {
    EXPECT_EQ(config[46 + b], active[b]) << "bulletin " << b + 1;
    // A file name takes nine bytes, a length and up to eight characters, hence the step of 9.
    // Bulletin 2's name starts at 51 + 9 = 60.
    EXPECT_EQ(StrAt(config, 51 + 9 * b), files[b]) << "bulletin " << b + 1;
    EXPECT_EQ(config[96 + b], contents[b]) << "bulletin " << b + 1;
    EXPECT_EQ(config[101 + b], background[b]) << "bulletin " << b + 1;
    EXPECT_EQ(StrAt(config, 156 + 9 * b), background_files[b]) << "bulletin " << b + 1;
  }
  // E of bulletin 2 at column 15, row 17: SubPlacement 106 + 10 * 1 + 2 * 4.
  EXPECT_EQ(config[124], 15);
  EXPECT_EQ(config[125], 17);
  const std::uint8_t counts[] = {8, 8, 8, 8, 8, 10, 8};
  // Seven one-byte counts fill 418..424, which ends the 425-byte settings file exactly.
  for (std::size_t s = 0; s < 7; ++s) EXPECT_EQ(config[418 + s], counts[s]) << "sub " << s;

  // ZARVINE.POS: F of bulletin 2 at column 15, row 5 (offset 4: F.X, F.Y, G.X, G.Y).
  const std::string positions = ReadAll(Path("ZARVINE.POS"));
  // Four bytes for each of five bulletins, 20 in total. The zero runs use the count constructor
  // because a literal with embedded zero bytes would be cut at the first one.
  const std::string expected_positions = std::string(4, '\0') + "\x0F\x05" + std::string(14, '\0');
  EXPECT_EQ(positions, expected_positions);

  // 80 columns by 25 rows at two bytes a cell, character and attribute, is 4000 bytes with no
  // header.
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
    // Starts at -1 because each list below adds a blank row after itself, while the last list
    // needs none. Two lists of 8 lines give -1 + 13 + 13 = 25, which just fits. For a bulletin
    // with a background it stays at -1, so the final row check bears on the header layout alone.
    int rows = -1;  // the blank rows between lists
    // Sized 26 by 81 so that 1-based rows and columns index it directly; row 0 and column 0 go
    // unused.
    std::array<std::array<bool, 81>, 26> taken{};
    for (int s = 1; s <= 7; ++s) {
      if ((config.BulletinContents[b - 1] & LetterBit(s)) == 0) continue;
      const int lines = config.SubUserCount[s - 1];
      if (config.BulletinBackground[b - 1] == 0) {
        rows += lines + 4 + 1;
        continue;
      }
      const XY at = SubPosition(settings, b, s);
      // These four checks are fatal because the loops below use the position as an index into
      // taken. A list is 51 columns wide, from X to X + 50, so X may be at most 30.
      ASSERT_GE(at.X, 1) << "bulletin " << b << " sub " << s;
      ASSERT_GE(at.Y, 1) << "bulletin " << b << " sub " << s;
      ASSERT_LE(at.X + 50, 80) << "bulletin " << b << " sub " << s;
      ASSERT_LE(at.Y + lines - 1, 25) << "bulletin " << b << " sub " << s;
      for (int row = at.Y; row < at.Y + lines; ++row) {
        for (int column = at.X; column <= at.X + 50; ++column) {
          EXPECT_FALSE(taken[row][column])
              << "bulletin " << b << " overlap at " << column << "," << row;
          taken[row][column] = true;
          // A blank character with attribute 0 is what the picture must hold wherever a list will
          // be laid over it; anything else would be frame or label under the list.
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

// The words drawn into the background say what the lists placed under them rank: F's callers
// are all-time, E's posters all-time too, or this week's in the weekly demo, whose titles and
// ZARVINE.INI say so as well (and that C and D rank minutes online, D this week's).
TEST(DemoSettingsTest, TheBackgroundsLabelsAndTheTitlesFitThePeriods) {
  // Reads columns 15 to 65, the width of a list placed at column 15, and trims blanks on the right
  // only, so a label must also start at column 15. On an empty row find_last_not_of returns npos,
  // npos + 1 wraps to 0, and the result is an empty string.
  const auto row_text = [](const ScreenImage& image, int row) {
    std::string text;
    for (int column = 15; column <= 65; ++column)
      text += static_cast<char>(image.At(column, row).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  DemoOptions weekly;
  weekly.weekly = true;
  // The all-time case takes its titles from DemoSettings() without arguments, so there the title
  // checks show that default options give the same titles. The weekly case spells its titles out.
  const struct {
    const char* label;
    DemoOptions options;
    std::string callers, posters;
    std::string title_a, title_b, title_c, title_d, title_e;
  } cases[] = {
      {"all time", DemoOptions{}, "\xAF Top Callers \xAE", "\xAF Top Posters \xAE",
       DemoSettings().config.SubTitle[0].Text(), DemoSettings().config.SubTitle[1].Text(),
       DemoSettings().config.SubTitle[2].Text(), DemoSettings().config.SubTitle[3].Text(),
       DemoSettings().config.SubTitle[4].Text()},
      {"weekly", weekly, "\xAF Top Callers \xAE", "\xAF Top Posters This Week \xAE",
       "Top Uploaders This Week", "Top Downloaders Last Week", "Most Minutes Online",
       "Most Minutes Online This Week", "Top Posters This Week"},
  };
  for (const auto& c : cases) {
    const ScreenImage background = DemoBackground(c.options);
    // Rows 4 and 16 lie directly above the two lists of bulletin 2, F from row 5 and E from row
    // 17.
    EXPECT_EQ(row_text(background, 4), c.callers) << c.label;
    EXPECT_EQ(row_text(background, 16), c.posters) << c.label;
    const ConfigRecord config = DemoSettings(c.options).config;
    EXPECT_EQ(config.SubTitle[0].Text(), c.title_a) << c.label;
    EXPECT_EQ(config.SubTitle[1].Text(), c.title_b) << c.label;
    EXPECT_EQ(config.SubTitle[2].Text(), c.title_c) << c.label;
    EXPECT_EQ(config.SubTitle[3].Text(), c.title_d) << c.label;
    EXPECT_EQ(config.SubTitle[4].Text(), c.title_e) << c.label;
  }
  EXPECT_EQ(std::string(kDemoWeeklyIni),
            "period A = week\nperiod B = last week\nperiod E = week\nlist C = minutes online\n"
            "list D = minutes online\nperiod D = week\n");
  // The demo shows each heading as a caption line of its own on an 80-column terminal.
  for (const DemoOptions& options : {DemoOptions{}, weekly}) {
    for (const DemoBulletin& bulletin : DemoBulletins(options)) {
      EXPECT_LE(bulletin.heading.size(), 80u) << bulletin.heading;
    }
  }
  // Index 1 is bulletin 2, the one that holds E's posters and so has to name the period in its
  // heading.
  EXPECT_NE(DemoBulletins(weekly)[1].heading.find("this week's posters"), std::string::npos);
  // The all-time demo keeps the first-run titles, which claim no period.
  EXPECT_EQ(DemoSettings().config.SubTitle[4].Text(), FirstRunSettings().config.SubTitle[4].Text());

  // The weekly demo's files: ZARVINE.INI beside the settings, the picture with its label.
  TestDirectory directory;
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(directory.path, weekly, &error)) << error;
  EXPECT_EQ(ReadAll(directory.PathOf("ZARVINE.INI")), kDemoWeeklyIni);
  const std::string picture = ReadAll(directory.PathOf("HALLFAME.BIN"));
  const ScreenImage drawn = DemoBackground(weekly);
  EXPECT_EQ(picture, std::string(drawn.bytes.begin(), drawn.bytes.end()));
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
    // Signed 64-bit values hold both kinds of counter unchanged: Longints, which may be negative,
    // and Words up to 65535.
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
        // The comparison is strict for all six counters. If a run ranked one of these records by
        // mistake, it would stand above every legitimate caller in any list, not merely tie with
        // one.
        EXPECT_GT(records[top].counters[c], records[i].counters[c])
            << records[top].name << " vs " << records[i].name << " counter " << c;
      }
    }
  }

  // Each entry is an awkward kind of caller that the demo must contain at least once. The lambdas
  // capture nothing, so they convert to the plain function pointer.
  const struct {
    const char* what;
    bool (*holds)(const Record&);
  } cases[] = {
      {"a '%' in a name", [](const Record& r) { return r.name.find('%') != std::string::npos; }},
      {"a control byte in a name",
       [](const Record& r) {
         for (const char c : r.name) {
           // Plain char may be signed, and then bytes from 0x80 up would be negative and pass as
           // control bytes. The cast prevents that.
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
    // Starts at 2 so that the template and the sysop, which are not ranked, cannot satisfy a case
    // on their own.
    for (std::size_t i = 2; i < count; ++i) found = found || wanted.holds(records[i]);
    EXPECT_TRUE(found) << wanted.what;
  }
}

// Two files from seed 7 must match byte for byte and one from seed 8 must differ. Records 0 and 1
// are the same fixed records as in the hand-made demo.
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
    // Generated names are neither empty nor longer than the 36 characters the field holds.
    ASSERT_GE(record[0], 1) << "record " << i;
    ASSERT_LE(record[0], 36) << "record " << i;
    if (record[373] & 0x02) ++deleted;
  }
  EXPECT_GT(deleted, 0);
  EXPECT_LT(deleted, 500);

  DemoOptions options;
  // Zero is a real request for an empty user file. Leaving user_records unset writes the DemoUsers
  // callers instead.
  options.user_records = 0;
  ASSERT_TRUE(WriteDemoBbs(dir_, options, &error)) << error;
  EXPECT_EQ(ReadAll(Path("bbs/data/USERS.DAT")).size(), 0u);
}

TEST_F(DemoBbsTest, WritingAgainReplacesTheFilesAndLeavesNoTemporaries) {
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(dir_, DemoOptions{}, &error)) << error;
  DemoOptions options;
  // Three records make a much shorter file than the first run's, so any bytes left over from it
  // would show in the size.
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
  // A regular file now occupies the name, so the directory cannot be created and WriteDemoBbs has
  // to fail.
  ASSERT_EQ(ReplaceFile(Path("bbs"), "x", false, &error), ReplaceOutcome::kWritten) << error;
  EXPECT_FALSE(WriteDemoBbs(dir_, DemoOptions{}, &error));
  EXPECT_NE(error.find(Path("bbs")), std::string::npos) << error;

  error.clear();
  // The parent directory does not exist, and the call must report that instead of creating it.
  EXPECT_FALSE(WriteGeneratedUserFile(Path("missing/USERS.DAT"), 10, 1, &error));
  EXPECT_NE(error.find("missing/USERS.DAT"), std::string::npos) << error;
}

// Each generation's files as the BBS's record declarations place their fields, typed here.
struct GenerationFields {
  std::size_t layout;       // the user-record size, as --layout names it
  std::size_t system_size;  // RENEGADE.DAT
  std::size_t user_file_dir;
  std::size_t bulletin_dir;
  std::size_t flags;
  std::size_t upload_k;
  std::size_t download_k;
  bool longint_counts;
  std::size_t upload_files;
  std::size_t download_files;
  std::size_t calls;
  std::size_t posts;
};
// Values follow the member order of GenerationFields, so reordering the struct means reordering
// every row.
constexpr GenerationFields kGenerationFields[] = {
    {1567, 8461, 0, 41, 373, 409, 413, false, 423, 425, 427, 429},
    {512, 9473, 0, 41, 362, 399, 403, false, 431, 433, 435, 437},
    {528, 11323, 275, 316, 526, 470, 474, true, 462, 466, 478, 482},
    {562, 11392, 275, 316, 560, 490, 494, true, 482, 486, 498, 502},
};

struct DemoRecord {
  std::string name;
  std::uint16_t flags;
  std::int64_t upload_k, download_k, upload_files, download_files, calls, posts;
  std::string after_name;  // the field's bytes after the name's characters
};

DemoRecord ReadDemoRecord(std::span<const std::uint8_t> record, const GenerationFields& g) {
  const auto count = [&](std::size_t offset) -> std::int64_t {
    return g.longint_counts ? ReadLongint(record, offset) : ReadWord(record, offset);
  };
  // Capped at the field's capacity so that 36 - length below cannot wrap around. A name of 10
  // characters leaves 26 bytes to return; a damaged length of 200 counts as 36 and leaves none.
  const std::size_t length = std::min<std::size_t>(record[0], 36);
  return {StrAt(record, 0),
          ReadWord(record, g.flags),
          ReadLongint(record, g.upload_k),
          ReadLongint(record, g.download_k),
          count(g.upload_files),
          count(g.download_files),
          count(g.calls),
          count(g.posts),
          std::string(reinterpret_cast<const char*>(record.data()) + 1 + length, 36 - length)};
}

TEST_F(DemoBbsTest, EveryLayoutWritesThatGenerationsFiles) {
  for (const GenerationFields& g : kGenerationFields) {
    const std::string label = "--layout " + std::to_string(g.layout);
    // The tree is removed for each layout so that the files read below must come from this run.
    fs::remove_all(Path("bbs"));
    DemoOptions options;
    options.layout = g.layout;
    std::string error;
    ASSERT_TRUE(WriteDemoBbs(dir_, options, &error)) << error;

    const std::string system = ReadAll(Path("bbs/RENEGADE.DAT"));
    ASSERT_EQ(system.size(), g.system_size) << label;
    EXPECT_EQ(StrAt(AsBytes(system), g.user_file_dir), "bbs/data/") << label;
    EXPECT_EQ(StrAt(AsBytes(system), g.bulletin_dir), "bbs/misc/") << label;
    // Junk after each directory's characters, as the BBS leaves it.
    EXPECT_NE(system.substr(g.user_file_dir + 10, 31), std::string(31, '\0')) << label;
    // The field is 41 bytes: a length, 9 characters of "bbs/misc/" and 31 unused bytes, which
    // start at offset 10. They must not all be zero, so a reader that ignores the length would be
    // caught.
    EXPECT_NE(system.substr(g.bulletin_dir + 10, 31), std::string(31, '\0')) << label;

    const std::string file = ReadAll(Path("bbs/data/USERS.DAT"));
    ASSERT_EQ(file.size(), DemoUsers().size() * g.layout) << label;
    std::map<std::string, DemoRecord> by_name;
    int junk_names = 0;
    for (std::size_t i = 0; i < file.size() / g.layout; ++i) {
      const DemoRecord record = ReadDemoRecord(AsBytes(file).subspan(i * g.layout, g.layout), g);
      if (record.after_name.find_first_not_of('\0') != std::string::npos) ++junk_names;
      // Looking up a missing name later inserts a zeroed record, so a caller absent from the file
      // shows as a failed value check instead of a crash.
      by_name[record.name] = record;
    }
    EXPECT_GE(junk_names, 55) << label << ": junk after the name's characters";
    // The same callers in every generation, at that generation's offsets.
    EXPECT_EQ(by_name["Grimwald the Sysop"].upload_k, 812345) << label;
    EXPECT_EQ(by_name["Dot Matrix"].calls, 8) << label;
    EXPECT_EQ(by_name["Dot Matrix"].posts, 1) << label;
    EXPECT_EQ(by_name["Crashed Carl"].upload_k, -512) << label;
    EXPECT_EQ(by_name["Spectre"].flags & 0x0002, 0x0002) << label;
    EXPECT_EQ(by_name["Night Owl"].flags, 0x0105) << label;
    EXPECT_EQ(by_name["Pixel Witch"].download_files, 870) << label;
    // Counts only a Longint holds, and a negative one.
    const DemoRecord& old_man = by_name["Old Man Modem"];
    const DemoRecord& wizard = by_name["Wire Wizard"];
    const DemoRecord& leech = by_name["Leech Lord"];
    const DemoRecord& ghost = by_name["Ghost Poster"];
    // Word layouts get smaller numbers, not truncated ones: 104321 cut to 16 bits would read
    // 38785, whereas the demo stores 4321. Likewise a count of -1 would read as 65535 in a Word,
    // so that caller has 0 there.
    if (g.longint_counts) {
      EXPECT_EQ(old_man.calls, 104321) << label;
      EXPECT_EQ(old_man.posts, 70420) << label;
      EXPECT_EQ(wizard.upload_k, 1048576) << label;
      EXPECT_EQ(wizard.upload_files, 123456) << label;
      EXPECT_EQ(leech.download_k, 2147483647) << label;
      EXPECT_EQ(leech.download_files, 1000000) << label;
      EXPECT_EQ(ghost.calls, -1) << label;
    } else {
      EXPECT_EQ(old_man.calls, 4321) << label;
      EXPECT_EQ(wizard.upload_k, 61230) << label;
      EXPECT_EQ(ghost.calls, 0) << label;
    }

    // Written again, the same bytes.
    fs::remove_all(Path("bbs"));
    // The junk after names and directories must be repeatable too, since whole files are compared.
    ASSERT_TRUE(WriteDemoBbs(dir_, options, &error)) << error;
    EXPECT_EQ(ReadAll(Path("bbs/data/USERS.DAT")), file) << label;
    EXPECT_EQ(ReadAll(Path("bbs/RENEGADE.DAT")), system) << label;
  }
  // Generated callers in another layout.
  DemoOptions generated;
  generated.layout = 562;
  generated.user_records = 5000;
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(dir_, generated, &error)) << error;
  EXPECT_EQ(ReadAll(Path("bbs/data/USERS.DAT")).size(), 5000u * 562u);
}

TEST_F(DemoBbsTest, ADosTreeHoldsTheBbsAsAnEmulatorsDriveFolder) {
  DemoOptions options;
  options.dos_tree = true;
  options.layout = 562;
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(dir_, options, &error)) << error;

  const std::string system = ReadAll(Path("dosbox/c/RENEGADE/RENEGADE.DAT"));
  ASSERT_EQ(system.size(), 11392u);
  EXPECT_EQ(StrAt(AsBytes(system), 275), "C:\\RENEGADE\\DATA\\");
  EXPECT_EQ(StrAt(AsBytes(system), 316), "C:\\RENEGADE\\MISC\\");
  EXPECT_EQ(ReadAll(Path("dosbox/c/RENEGADE/DATA/USERS.DAT")).size(), DemoUsers().size() * 562);
  EXPECT_TRUE(fs::is_directory(Path("dosbox/c/RENEGADE/MISC")));
  // Writing the demo creates the bulletin directory but puts no bulletins in it.
  EXPECT_TRUE(fs::is_empty(Path("dosbox/c/RENEGADE/MISC")));
  EXPECT_FALSE(fs::exists(Path("bbs")));

  const std::string config = ReadAll(Path("ZARVINE.CFG"));
  ASSERT_EQ(config.size(), 425u);
  const std::string system_path = StrAt(AsBytes(config), 0);
  EXPECT_EQ(system_path, "dosbox/c/RENEGADE/RENEGADE.DAT");  // relative, within 40
  EXPECT_TRUE(fs::is_regular_file(Path(system_path)));
  EXPECT_TRUE(fs::is_regular_file(Path("HALLFAME.BIN")));

  const std::vector<DemoBulletin> bulletins = DemoBulletins(options);
  // One entry per active bulletin; the fifth, inactive one is left out.
  ASSERT_EQ(bulletins.size(), 4u);
  const char* files[] = {"TOPKBYTE", "TOPCALLS", "TOPFILES", "TOPPOSTS"};
  for (std::size_t b = 0; b < bulletins.size(); ++b) {
    EXPECT_EQ(bulletins[b].path, "dosbox/c/RENEGADE/MISC/" + std::string(files[b]) + ".ASC");
    // The settings store the bare file name, and the bulletin's path adds the directory and
    // ".ASC".
    EXPECT_EQ(StrAt(AsBytes(config), 51 + 9 * b), files[b]);
  }

  // Without --layout, the earliest generation in the same tree.
  DemoOptions earliest;
  earliest.dos_tree = true;
  // Without this, files of the 562 layout could remain and be mistaken for the new ones.
  fs::remove_all(Path("dosbox"));
  ASSERT_TRUE(WriteDemoBbs(dir_, earliest, &error)) << error;
  const std::string early_system = ReadAll(Path("dosbox/c/RENEGADE/RENEGADE.DAT"));
  ASSERT_EQ(early_system.size(), 8461u);
  EXPECT_EQ(StrAt(AsBytes(early_system), 0), "C:\\RENEGADE\\DATA\\");
  EXPECT_EQ(StrAt(AsBytes(early_system), 41), "C:\\RENEGADE\\MISC\\");
  EXPECT_EQ(ReadAll(Path("dosbox/c/RENEGADE/DATA/USERS.DAT")).size(), DemoUsers().size() * 1567);
}

}  // namespace
}  // namespace zarvine
