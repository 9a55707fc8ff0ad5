#include "settings/config_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/test_directory.h"
#include "settings/test_config_bytes.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;
using testing::PutStr;

using Bytes = std::vector<std::uint8_t>;

Bytes ToVector(const std::array<std::uint8_t, kConfigRecordSize>& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// The first-run record worked out from the field table, byte by byte.
Bytes HandBuiltFirstRunRecord() { return ToVector(testing::FirstRunConfigBytes()); }

TEST(ConfigRecordTest, FirstRunRecordMatchesTheTable) {
  const Settings settings = FirstRunSettings();
  EXPECT_EQ(ToVector(EncodeConfigRecord(settings.config)), HandBuiltFirstRunRecord());
  EXPECT_EQ(settings.config.SubTitle[3].Text(), "Top Dowloaders in Files");
  EXPECT_EQ(EncodePositionsRecord(settings.positions), (std::array<std::uint8_t, 20>{}));
}

TEST(ConfigRecordTest, DecodesEachFieldAtItsOffset) {
  Bytes bytes(425, 0);
  PutStr(bytes, 0, "C:\\BBS\\RENEGADE.DAT");
  bytes[41] = 0x1E;
  bytes[44] = 0x8F;
  bytes[45] = 7;
  bytes[46 + 4] = 1;                      // bulletin 5 active
  PutStr(bytes, 51 + 9 * 1, "TOP2");      // BulletinFile[2]
  bytes[96 + 2] = 0x02 | 0x80;            // bulletin 3 holds A and G
  bytes[101 + 3] = 1;                     // bulletin 4 over a .BIN
  bytes[106 + 10 * 2 + 2 * 3] = 33;       // bulletin 3, sub-bulletin D: X
  bytes[106 + 10 * 2 + 2 * 3 + 1] = 12;   // ... Y
  bytes[155] = 77;                        // bulletin 5, sub-bulletin E: Y (last placement byte)
  PutStr(bytes, 156 + 9 * 4, "BACK5");    // BackgroundFile[5]
  PutStr(bytes, 201 + 31 * 6, "Ratios");  // SubTitle G
  bytes[418] = 3;                         // SubUserCount A
  bytes[424] = 25;                        // SubUserCount G

  const ConfigRecord record = DecodeConfigRecord(bytes);
  EXPECT_EQ(record.SystemFilePath.Text(), "C:\\BBS\\RENEGADE.DAT");
  EXPECT_EQ(record.LineColors, (std::array<std::uint8_t, 4>{0x1E, 0, 0, 0x8F}));
  EXPECT_EQ(record.HeaderStyle, 7);
  EXPECT_EQ(record.BulletinActive, (std::array<std::uint8_t, 5>{0, 0, 0, 0, 1}));
  EXPECT_EQ(record.BulletinFile[1].Text(), "TOP2");
  EXPECT_EQ(record.BulletinContents[2], 0x82);
  EXPECT_EQ(record.BulletinBackground[3], 1);
  EXPECT_EQ(record.SubPlacement[2][3], (XY{33, 12}));
  EXPECT_EQ(record.SubPlacement[4][4], (XY{0, 77}));
  EXPECT_EQ(record.BackgroundFile[4].Text(), "BACK5");
  EXPECT_EQ(record.SubTitle[6].Text(), "Ratios");
  EXPECT_EQ(record.SubUserCount[0], 3);
  EXPECT_EQ(record.SubUserCount[6], 25);
}

TEST(ConfigRecordTest, RoundTripKeepsEveryByte) {
  // Every byte differs from its neighbours, and the length bytes run past their capacity.
  Bytes bytes(425);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  EXPECT_EQ(ToVector(EncodeConfigRecord(DecodeConfigRecord(bytes))), bytes);
}

TEST(ConfigRecordTest, OversizedLengthReadsAsCapacity) {
  Bytes bytes = HandBuiltFirstRunRecord();
  bytes[51] = 200;  // BulletinFile[1] claims 200 characters of a Str[8]
  for (std::size_t i = 0; i < 8; ++i) bytes[52 + i] = static_cast<std::uint8_t>('A' + i);
  EXPECT_EQ(DecodeConfigRecord(bytes).BulletinFile[0].Text(), "ABCDEFGH");
}

TEST(PositionsRecordTest, ShortFilesReadMissingBytesAsZero) {
  // File byte i holds i + 1; a file of 21 bytes is longer than the record: its last is ignored.
  for (std::size_t length = 0; length <= 21; ++length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const auto encoded = EncodePositionsRecord(DecodePositionsRecord(bytes));
    for (std::size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(encoded[i], i < length ? i + 1 : 0) << "length=" << length << " byte=" << i;
    }
  }
}

TEST(PositionsRecordTest, SubPositionTakesAtoEFromTheRecordAndFGFromThePositions) {
  Settings settings = FirstRunSettings();
  SetSubPosition(settings, 2, 1, XY{10, 3});  // A of bulletin 2
  SetSubPosition(settings, 2, 5, XY{11, 4});  // E
  SetSubPosition(settings, 2, 6, XY{12, 5});  // F
  SetSubPosition(settings, 5, 7, XY{13, 6});  // G of bulletin 5
  const auto record = ToVector(EncodeConfigRecord(settings.config));
  EXPECT_EQ(record[106 + 10], 10);
  EXPECT_EQ(record[106 + 11], 3);
  EXPECT_EQ(record[106 + 18], 11);
  EXPECT_EQ(record[106 + 19], 4);
  const auto positions = EncodePositionsRecord(settings.positions);
  // Bulletin 2 at offset 4: F.X F.Y G.X G.Y; bulletin 5 at 16.
  EXPECT_EQ(positions, (std::array<std::uint8_t, 20>{0, 0, 0, 0, 12, 5, 0, 0, 0,  0,
                                                     0, 0, 0, 0, 0,  0, 0, 0, 13, 6}));
  EXPECT_EQ(SubPosition(settings, 2, 6), (XY{12, 5}));
  EXPECT_EQ(SubPosition(settings, 5, 7), (XY{13, 6}));
  EXPECT_EQ(SubPosition(settings, 2, 1), (XY{10, 3}));
}

// Runs `body` in a child process that, when the tests run as root, first becomes the user and
// group nobody (65534) with no supplementary groups, so that file permissions bind it. Returns
// the text `body` returned, or what went wrong in the child.
template <typename Body>
std::string InUnprivilegedChild(Body body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(channel[0]);
    std::string text;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      text = "cannot drop root";
    } else {
      text = body();
    }
    const ssize_t ignored = ::write(channel[1], text.data(), text.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (the child did not exit cleanly)";
  return text;
}

class SettingsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temporary_.path.empty());
    // An unprivileged child must reach the files in it.
    fs::permissions(directory_,
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
  }
  void TearDown() override {
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
  }
  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }
  void WriteBytes(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Bytes ReadBytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Entries() const { return temporary_.Entries(); }
  TestDirectory temporary_;
  fs::path directory_ = temporary_.path;
};

TEST_F(SettingsFilesTest, MissingFileIsAFirstRun) {
  Settings settings;
  std::string error;
  EXPECT_EQ(LoadSettings(directory_.string(), &settings, &error), ReadOutcome::kMissing);
}

TEST_F(SettingsFilesTest, EntriesThatExistButCannotBeLoadedFail) {
  struct Case {
    const char* label;
    bool config_is_directory;
    std::size_t config_length;  // when a plain file
    bool positions_is_directory;
    ReadOutcome outcome;
    const char* reason;
  };
  const Case cases[] = {
      {"directory named ZARVINE.CFG", true, 0, false, ReadOutcome::kFailed, "ZARVINE.CFG"},
      {"empty file", false, 0, false, ReadOutcome::kDamaged, "too short: 0 bytes"},
      {"one byte", false, 1, false, ReadOutcome::kDamaged, "too short: 1 bytes"},
      {"one byte short", false, 424, false, ReadOutcome::kDamaged, "too short: 424 bytes"},
      {"directory named ZARVINE.POS", false, 425, true, ReadOutcome::kFailed, "ZARVINE.POS"},
  };
  for (const Case& c : cases) {
    fs::remove_all(PathOf("ZARVINE.CFG"));
    fs::remove_all(PathOf("ZARVINE.POS"));
    if (c.config_is_directory) {
      fs::create_directory(PathOf("ZARVINE.CFG"));
    } else {
      WriteBytes("ZARVINE.CFG", Bytes(c.config_length, 1));
    }
    if (c.positions_is_directory) fs::create_directory(PathOf("ZARVINE.POS"));
    Settings settings;
    std::string error;
    EXPECT_EQ(LoadSettings(directory_.string(), &settings, &error), c.outcome) << c.label;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.label;
  }
}

// The folder's name reaches the message whole, its control bytes escaped.
TEST_F(SettingsFilesTest, TheFolderInAMessageIsShownEscaped) {
  const std::string folder = PathOf("set\x1Btings");
  fs::create_directories(fs::path(folder) / "ZARVINE.CFG");
  Settings settings;
  std::string error;
  EXPECT_EQ(LoadSettings(folder, &settings, &error), ReadOutcome::kFailed);
  EXPECT_EQ(error, "ZARVINE.CFG (" + PathOf("set\\x1Btings") +
                       "/ZARVINE.CFG): cannot read: not a regular file");
}

// A file without read permission, read by an unprivileged process (the test drops root for
// it), and entries that nobody can read, root included.
TEST_F(SettingsFilesTest, UnreadableFileFails) {
  WriteBytes("ZARVINE.CFG", HandBuiltFirstRunRecord());
  fs::permissions(PathOf("ZARVINE.CFG"), fs::perms::none);
  const std::string directory = directory_.string();
  const std::string error = InUnprivilegedChild([&directory] {
    Settings settings;
    std::string reason;
    if (LoadSettings(directory, &settings, &reason) != ReadOutcome::kFailed)
      return std::string("loaded");
    return reason;
  });
  EXPECT_NE(error.find("ZARVINE.CFG"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;

  struct Case {
    const char* label;
    const char* name;    // the entry that cannot be read
    const char* reason;  // what the error says
  };
  const Case cases[] = {
      {"ZARVINE.CFG a link to itself", "ZARVINE.CFG", "Too many levels of symbolic links"},
      {"ZARVINE.CFG a dangling link", "ZARVINE.CFG", "No such file or directory"},
      {"ZARVINE.POS a link to itself", "ZARVINE.POS", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    fs::remove_all(PathOf("ZARVINE.CFG"));
    fs::remove_all(PathOf("ZARVINE.POS"));
    if (std::string_view(c.name) == "ZARVINE.POS") {
      WriteBytes("ZARVINE.CFG", HandBuiltFirstRunRecord());
    }
    const bool dangling = std::string_view(c.label).find("dangling") != std::string_view::npos;
    fs::create_symlink(dangling ? "no-such-file" : c.name, PathOf(c.name));
    Settings settings;
    std::string reason;
    EXPECT_EQ(LoadSettings(directory, &settings, &reason), ReadOutcome::kFailed) << c.label;
    EXPECT_NE(reason.find(c.name), std::string::npos) << c.label << ": " << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.label << ": " << reason;
  }
}

TEST_F(SettingsFilesTest, LongFileLoadsItsFirstRecordAndSavesAs425Bytes) {
  Bytes bytes = HandBuiltFirstRunRecord();
  bytes[45] = 4;  // HeaderStyle
  Bytes long_file = bytes;
  long_file.resize(500, 0xEE);
  WriteBytes("ZARVINE.CFG", long_file);
  Settings settings;
  std::string error;
  ASSERT_EQ(LoadSettings(directory_.string(), &settings, &error), ReadOutcome::kRead) << error;
  EXPECT_EQ(settings.config.HeaderStyle, 4);
  EXPECT_EQ(settings.positions, PositionsRecord{});  // no ZARVINE.POS: all zero
  ASSERT_TRUE(SaveSettings(directory_.string(), settings, &error)) << error;
  EXPECT_EQ(ReadBytes("ZARVINE.CFG"), bytes);
  EXPECT_EQ(ReadBytes("ZARVINE.POS"), Bytes(20, 0));
}

TEST_F(SettingsFilesTest, LoadAndSaveGiveByteIdenticalFiles) {
  Bytes config(425);
  for (std::size_t i = 0; i < config.size(); ++i) config[i] = static_cast<std::uint8_t>(255 - i);
  Bytes positions(20);
  for (std::size_t i = 0; i < positions.size(); ++i)
    positions[i] = static_cast<std::uint8_t>(i * 3);
  WriteBytes("ZARVINE.CFG", config);
  WriteBytes("ZARVINE.POS", positions);
  Settings settings;
  std::string error;
  ASSERT_EQ(LoadSettings(directory_.string(), &settings, &error), ReadOutcome::kRead) << error;
  ASSERT_TRUE(SaveSettings(directory_.string(), settings, &error)) << error;
  EXPECT_EQ(ReadBytes("ZARVINE.CFG"), config);
  EXPECT_EQ(ReadBytes("ZARVINE.POS"), positions);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ZARVINE.CFG", "ZARVINE.POS"}));
}

TEST_F(SettingsFilesTest, ShortPositionsFileReadsMissingBytesAsZero) {
  WriteBytes("ZARVINE.CFG", HandBuiltFirstRunRecord());
  WriteBytes("ZARVINE.POS", Bytes{5, 6, 7});  // bulletin 1: F at (5, 6), G.X 7, G.Y missing
  Settings settings;
  std::string error;
  ASSERT_EQ(LoadSettings(directory_.string(), &settings, &error), ReadOutcome::kRead) << error;
  EXPECT_EQ(SubPosition(settings, 1, 6), (XY{5, 6}));
  EXPECT_EQ(SubPosition(settings, 1, 7), (XY{7, 0}));
  EXPECT_EQ(SubPosition(settings, 2, 6), (XY{0, 0}));
}

// A save that fails leaves the file it could not replace as it was and no temporary behind: in a
// read-only directory (saved by an unprivileged process, so that the permission counts under root
// too) and where one of the two is not a regular file.
TEST_F(SettingsFilesTest, FailedSaveNamesTheFileAndLeavesNothingBehind) {
  const std::string directory = directory_.string();
  const auto save = [&directory] {
    std::string reason;
    if (SaveSettings(directory, FirstRunSettings(), &reason)) return std::string("saved");
    return reason;
  };

  WriteBytes("ZARVINE.CFG", Bytes(425, 9));
  fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  std::string error = InUnprivilegedChild([&save] { return save(); });
  fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_NE(error.find("ZARVINE.CFG"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes("ZARVINE.CFG"), Bytes(425, 9));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ZARVINE.CFG"}));

  // One of the two a directory or a FIFO: both are judged first, so neither is written, and
  // the error names the one refused.
  struct Case {
    const char* odd;    // the name that is not a regular file
    const char* other;  // the name that holds yesterday's bytes
    bool fifo;
  };
  for (const Case c :
       {Case{"ZARVINE.CFG", "ZARVINE.POS", false}, Case{"ZARVINE.POS", "ZARVINE.CFG", false},
        Case{"ZARVINE.CFG", "ZARVINE.POS", true}, Case{"ZARVINE.POS", "ZARVINE.CFG", true}}) {
    const std::string label = std::string(c.odd) + (c.fifo ? " a FIFO" : " a directory");
    fs::remove_all(PathOf("ZARVINE.CFG"));
    fs::remove_all(PathOf("ZARVINE.POS"));
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(PathOf(c.odd).c_str(), 0600), 0) << label;
    } else {
      fs::create_directory(PathOf(c.odd));
    }
    WriteBytes(c.other, Bytes(20, 9));
    error = save();
    EXPECT_EQ(error,
              std::string(c.odd) + " (" + PathOf(c.odd) + "): cannot write: not a regular file")
        << label;
    EXPECT_EQ(fs::status(PathOf(c.odd)).type(),
              c.fifo ? fs::file_type::fifo : fs::file_type::directory)
        << label;
    EXPECT_EQ(ReadBytes(c.other), Bytes(20, 9)) << label;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"ZARVINE.CFG", "ZARVINE.POS"})) << label;
  }
}

TEST_F(SettingsFilesTest, SaveIntoAMissingDirectoryFails) {
  std::string error;
  EXPECT_FALSE(SaveSettings(PathOf("no-such-dir"), FirstRunSettings(), &error));
  EXPECT_NE(error.find("ZARVINE.CFG"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace zarvine
