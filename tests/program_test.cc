// Whole-program tests: each builds the BBS's files and the settings in a fresh temporary
// directory, runs the real zarvine binary there with stdout and stderr as pipes and stdin empty,
// and checks the files it leaves, its output and its exit code. Expected bulletins are worked
// out by hand from the drawing and pipe-code rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "as_nobody.h"
#include "base/test_directory.h"
#include "settings/test_config_bytes.h"
#include "stats/test_user_records.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;  // file contents, byte for byte

// The completion line as plain UTF-8 text ("■" is U+25A0), its trailing spaces trimmed.
constexpr char kCompletionLine[] =
    "                           \xE2\x96\xA0 OutPut Completed \xE2\x96\xA0";
constexpr char kHelpMessage[] = "Type 'ZARVINE /C' to configure, then type 'ZARVINE'.";
constexpr char kUnrecognizedMessage[] = "Option NOT recognized - Type 'ZARVINE /C' to configure !";

Bytes Repeat(char character, std::size_t count) { return Bytes(count, character); }

using zarvine::testing::PutStr;

// RENEGADE.DAT: one 8461-byte record; UserFileDir Str[40] at 0, BulletinDir Str[40] at 41.
Bytes SystemFile(std::string_view user_file_dir, std::string_view bulletin_dir) {
  Bytes bytes(8461, '\0');
  PutStr(bytes, 0, user_file_dir);
  PutStr(bytes, 41, bulletin_dir);
  return bytes;
}

struct User {
  std::string_view name;
  std::uint8_t flags = 0;  // byte 373: 0x02 is flag 1, deleted
  std::int32_t upload_k = 0;
  std::uint16_t posts = 0;
  std::uint16_t calls = 0;
};

// One 1567-byte USERS.DAT record: UploadK, Posts and Calls set, the other counters 0.
Bytes UserRecord(const User& user) {
  return zarvine::testing::UserRecordBytes(user.name, user.flags,
                                           {user.upload_k, 0, 0, 0, user.posts, user.calls});
}

// The users of most tests. Records 0 and 1 are never ranked, whatever their counters.
Bytes StandardUserFile() {
  const User users[] = {
      {"NEW USER TEMPLATE", 0, 50000, 900, 1},  // record 0
      {"SYSOP", 0, 60000, 800, 2},              // record 1
      {"ALICE", 0, 100, 7, 56},                 // 7 posts in 56 calls: 1/8, shown 0.13
      {"BOB", 0x02, 999, 9, 9},                 // flag 1: in no list
      {"CAROL", 0, -5, 5, 10},                  // negative K: not in list A; ratio 0.50
      {"DAVE", 0, 0, 5, 20},                    // ties CAROL's posts, comes later; 0.25
      {"EVE", 0x01 | 0x04 | 0x80, 0, 5, 0},     // other flags rank; a third tie; no calls
  };
  Bytes file;
  for (const User& user : users) file += UserRecord(user);
  return file;
}

// ZARVINE.CFG field by field (offsets of the 425-byte record).
struct Config {
  std::string system_file_path = "bbs/RENEGADE.DAT";
  std::uint8_t line_colors[4] = {2, 10, 8, 15};
  std::uint8_t header_style = 1;
  std::uint8_t active[5] = {};
  std::string bulletin_file[5] = {"N/A", "N/A", "N/A", "N/A", "N/A"};
  std::uint8_t contents[5] = {};
  std::uint8_t background[5] = {};
  std::uint8_t placement[5][5][2] = {};  // A..E
  std::string background_file[5] = {"N/A", "N/A", "N/A", "N/A", "N/A"};
  std::string titles[7] = {
      "Top Uploaders in K",      "Top Downloaders in K", "Top Uploaders in Files",
      "Top Dowloaders in Files", "Top Posters",          "Top Callers",
      "Top Post/Call Ratios"};
  std::uint8_t user_counts[7] = {10, 10, 10, 10, 10, 10, 10};

  Bytes Encode() const {
    Bytes bytes(425, '\0');
    PutStr(bytes, 0, system_file_path);  // SystemFilePath, Str[40]
    for (std::size_t i = 0; i < 4; ++i) bytes[41 + i] = static_cast<char>(line_colors[i]);
    bytes[45] = static_cast<char>(header_style);
    for (std::size_t b = 0; b < 5; ++b) {
      bytes[46 + b] = static_cast<char>(active[b]);       // BulletinActive
      PutStr(bytes, 51 + 9 * b, bulletin_file[b]);        // BulletinFile, Str[8]
      bytes[96 + b] = static_cast<char>(contents[b]);     // BulletinContents
      bytes[101 + b] = static_cast<char>(background[b]);  // BulletinBackground
      for (std::size_t s = 0; s < 5; ++s) {               // SubPlacement
        bytes[106 + 10 * b + 2 * s] = static_cast<char>(placement[b][s][0]);
        bytes[106 + 10 * b + 2 * s + 1] = static_cast<char>(placement[b][s][1]);
      }
      PutStr(bytes, 156 + 9 * b, background_file[b]);  // BackgroundFile, Str[8]
    }
    for (std::size_t s = 0; s < 7; ++s) {
      PutStr(bytes, 201 + 31 * s, titles[s]);              // SubTitle, Str[30]
      bytes[418 + s] = static_cast<char>(user_counts[s]);  // SubUserCount
    }
    return bytes;
  }
};

constexpr std::uint8_t kLetterA = 0x02;
constexpr std::uint8_t kLetterE = 0x20;
constexpr std::uint8_t kLetterG = 0x80;

// A 4000-byte background: spaces in attribute 0 with a few marked cells.
struct BackgroundCell {
  int column;
  int row;
  char character;
  std::uint8_t attribute;
};
Bytes Background(std::initializer_list<BackgroundCell> cells) {
  Bytes bytes;
  for (int i = 0; i < 2000; ++i) bytes += Bytes{' ', '\0'};
  for (const BackgroundCell& cell : cells) {
    const std::size_t offset =
        static_cast<std::size_t>((cell.row - 1) * 160 + (cell.column - 1) * 2);
    bytes[offset] = cell.character;
    bytes[offset + 1] = static_cast<char>(cell.attribute);
  }
  return bytes;
}

constexpr char kCRLF[] = "\r\n";

// Bulletin 1 of the standard setup: header layout, "A" with 2 lines above "E" with 3 lines, header
// style 1, line colours 2, 10, 8, 15.
Bytes ExpectedHeaderBulletin() {
  const Bytes middle = "\xDB";  // edges and pads of style 1
  Bytes b = "@7";
  // A's box: "Top Uploaders in K" is 18 characters, so the box is 22 wide.
  b += "|15|16" + Repeat('\xDC', 22) + kCRLF;  // row 1: white on black
  // Every row starts with both codes: the BBS puts the colours back at each line end.
  b += "|07|16" + middle + middle +            // row 2: edge and pad in 0x07
       "|01|23Top Uploaders in K" +            //   the title in 0x71
       "|07|16" + middle + middle + kCRLF;     //   pad and edge
  b += "|08|16" + Repeat('\xDF', 22) + kCRLF;  // row 3: dark grey
  b += kCRLF;                                  // row 4: empty
  b += "|02|16 1. |10ALICE|08" + Repeat('.', 35) + "|15 100K" + kCRLF;  // CAROL's -5: not ranked
  b += "|02|16 2. |10<Nobody>|08" + Repeat('.', 32) + "|15 0K" + kCRLF;
  b += kCRLF;  // row 7: the row between the two
  // E's box, 15 wide; white on black is in force from row 6, but a new row says so again.
  b += "|15|16" + Repeat('\xDC', 15) + kCRLF;
  b += "|07|16" + middle + middle + "|01|23Top Posters|07|16" + middle + middle + kCRLF;
  b += "|08|16" + Repeat('\xDF', 15) + kCRLF;
  b += kCRLF;
  b += "|02|16 1. |10ALICE|08" + Repeat('.', 35) + "|15 7" + kCRLF;  // BOB's 9 is flagged
  b += "|02|16 2. |10CAROL|08" + Repeat('.', 35) + "|15 5" + kCRLF;  // ties: earlier record first
  b += "|02|16 3. |10DAVE|08" + Repeat('.', 36) + "|15 5" + kCRLF;   // EVE's 5 is passed over
  return b;
}

// Bulletin 2 of the standard setup: "G" with 3 lines placed at column 20, row 10 (from
// ZARVINE.POS) over StandardBackground.
Bytes StandardBackground() {
  return Background({{1, 1, 'B', 0x1E},     // yellow on blue, top left
                     {75, 10, 'Z', 0x07},   // right of the copied rectangle: stays
                     {30, 11, 'Q', 0x4F},   // inside it: covered
                     {80, 3, 'X', 0x0F}});  // column 80 is never written
}
Bytes ExpectedBackgroundBulletin() {
  Bytes b = "@7";
  b += "|14|17B" + Bytes(kCRLF);                  // row 1
  for (int row = 2; row <= 9; ++row) b += kCRLF;  // rows 2..9: empty (row 3's X is col 80)
  b += "|00|16" + Repeat(' ', 19) +               // row 10: columns 1..19 blank
       "|02 1. |10CAROL|08" + Repeat('.', 35) + "|15 0.50" +  // 5/10, columns 20..68
       "|00" + Repeat(' ', 6) + "|07Z" + kCRLF;  // 69..70 copied blanks, 71..74, Z at 75
  b += "|00|16" + Repeat(' ', 19) + "|02 2. |10DAVE|08" + Repeat('.', 36) + "|15 0.25" + kCRLF;
  b += "|00|16" + Repeat(' ', 19) + "|02 3. |10ALICE|08" + Repeat('.', 35) + "|15 0.13" + kCRLF;
  return b;
}

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class ProgramTest : public ::testing::Test {
 public:  // the case tables' lambdas use the helpers
  void SetUp() override {
    ASSERT_FALSE(temporary_.path.empty());
    directory_ = temporary_.path;
  }

  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    fs::create_directories(fs::path(PathOf(name)).parent_path());
    std::ofstream out(PathOf(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    struct stat status {};
    return ::lstat(PathOf(name).c_str(), &status) == 0;
  }
  // Sets the modification time far in the past, so an untouched file is recognisable.
  void Age(const std::string& name) const {
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathOf(name).c_str(), times, 0), 0) << name;
  }
  bool StillAged(const std::string& name) const {
    struct stat status {};
    return ::stat(PathOf(name).c_str(), &status) == 0 && status.st_mtim.tv_sec == 1000000000;
  }
  std::vector<std::string> Entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_ / sub)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The standard BBS: RENEGADE.DAT in bbs/, USERS.DAT in data/, bulletins into bull/; bulletin 1
  // stacks A and E, bulletin 2 lays G over BACK2.BIN.
  Config StandardSetup() const {
    WriteFile("bbs/RENEGADE.DAT", SystemFile("data/", "bull/"));
    WriteFile("data/USERS.DAT", StandardUserFile());
    fs::create_directories(PathOf("bull"));
    WriteFile("BACK2.BIN", StandardBackground());
    Config config;
    config.active[0] = 1;
    config.bulletin_file[0] = "TOP1";
    config.contents[0] = kLetterE | kLetterA;
    config.active[1] = 1;
    config.bulletin_file[1] = "TOP2";
    config.contents[1] = kLetterG;
    config.background[1] = 1;
    config.background_file[1] = "BACK2";
    config.user_counts[0] = 2;  // A
    config.user_counts[4] = 3;  // E
    config.user_counts[6] = 3;  // G
    // ZARVINE.POS: bulletin 2's bytes at offset 4 are F.X, F.Y, G.X, G.Y.
    Bytes positions(20, '\0');
    positions[4 + 2] = 20;
    positions[4 + 3] = 10;
    WriteFile("ZARVINE.POS", positions);
    return config;
  }
  void WriteConfig(const Config& config) const { WriteFile("ZARVINE.CFG", config.Encode()); }

  // Runs the binary in the directory; `while_running` is called with its process id before its
  // output is collected.
  RunResult Run(std::vector<std::string> arguments = {},
                const std::function<void(pid_t)>& while_running = {}) const {
    int out_pipe[2];
    int err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    std::vector<char*> argv;
    std::vector<std::string> prefix = prefix_;
    for (std::string& word : prefix) argv.push_back(word.data());
    std::string program = ZARVINE_BINARY;
    argv.push_back(program.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int null_input = ::open("/dev/null", O_RDONLY);
      ::dup2(null_input, 0);
      ::dup2(out_pipe[1], 1);
      ::dup2(err_pipe[1], 2);
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      if (::chdir(directory_.c_str()) != 0) ::_exit(127);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (while_running) while_running(child);
    RunResult result;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
      if (::poll(fds, 2, 10000) <= 0) {  // a hung program is killed and fails the test
        ::kill(child, SIGKILL);
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_pipes;
        } else {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    for (const auto& fd : fds) {
      if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

  zarvine::TestDirectory temporary_;
  fs::path directory_;
  std::vector<std::string> prefix_;  // words before the program (to run it as another user)
};

// What a generation run that succeeded prints when stdout is no terminal: the completion line
// and the end of its line, nothing else (no banner, no control sequence, no bell).
bool IsCompletionOutput(const std::string& out) {
  return out == std::string(kCompletionLine) + "\n";
}

TEST_F(ProgramTest, WritesEveryActiveBulletinByteForByte) {
  WriteConfig(StandardSetup());
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsCompletionOutput(result.out)) << "plain stdout: " << result.out;
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(ReadFile("bull/TOP2.ASC"), ExpectedBackgroundBulletin());
  EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}));
}

TEST_F(ProgramTest, FindsTheBbsFilesWithoutRegardToCase) {
  // The editor stores the path in capitals and the BBS's directories may differ in case from
  // the files on disk, as they may on DOS: every name is found without regard to case.
  Config config = StandardSetup();
  fs::rename(PathOf("bbs/RENEGADE.DAT"), PathOf("bbs/renegade.dat"));
  WriteFile("bbs/renegade.dat", SystemFile("DATA/", "Bull/"));
  fs::rename(PathOf("data/USERS.DAT"), PathOf("data/users.dat"));
  fs::rename(PathOf("BACK2.BIN"), PathOf("back2.bin"));
  WriteFile("bull/top2.asc", "yesterday's bulletin");
  config.system_file_path = "BBS/RENEGADE.DAT";
  WriteConfig(config);

  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(ReadFile("bull/top2.asc"), ExpectedBackgroundBulletin());  // replaced, not doubled
  EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "top2.asc"}));
}

TEST_F(ProgramTest, UnchangedBulletinsAreLeftUntouched) {
  WriteConfig(StandardSetup());
  ASSERT_EQ(Run().exit_code, 0);
  Age("bull/TOP1.ASC");
  Age("bull/TOP2.ASC");
  const RunResult same = Run();
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(IsCompletionOutput(same.out)) << same.out;
  EXPECT_TRUE(StillAged("bull/TOP1.ASC"));
  EXPECT_TRUE(StillAged("bull/TOP2.ASC"));
  // A new user changes bulletin 1 (list A) but not bulletin 2 (no calls: not in list G).
  WriteFile("data/USERS.DAT", StandardUserFile() + UserRecord({"ZED", 0, 5000, 0, 0}));
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(StillAged("bull/TOP1.ASC"));
  EXPECT_NE(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_TRUE(StillAged("bull/TOP2.ASC"));
  EXPECT_EQ(ReadFile("bull/TOP2.ASC"), ExpectedBackgroundBulletin());
  EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}));
}

TEST_F(ProgramTest, NoActiveBulletinWritesNothingAndSucceeds) {
  Config config = StandardSetup();
  config.active[0] = 0;
  config.active[1] = 0;
  WriteConfig(config);
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(IsCompletionOutput(result.out)) << result.out;
  EXPECT_TRUE(Entries("bull").empty());
}

TEST_F(ProgramTest, OutputToAPipeNobodyReadsIsNoFailure) {
  // `zarvine | grep -q ...` in a nightly script: the reader may be gone before the completion
  // line is written. The bulletins are written all the same, and that is success.
  WriteConfig(StandardSetup());
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  ::close(out_pipe[0]);  // nobody will read
  const pid_t child = ::fork();
  if (child == 0) {
    const int null_file = ::open("/dev/null", O_RDWR);
    ::dup2(null_file, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(null_file, 2);
    if (::chdir(directory_.c_str()) != 0) ::_exit(127);
    ::execl(ZARVINE_BINARY, ZARVINE_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(ReadFile("bull/TOP2.ASC"), ExpectedBackgroundBulletin());
}

// A run that stops before any bulletin: the path, RENEGADE.DAT or USERS.DAT.
TEST_F(ProgramTest, FatalFileErrorsWriteNoBulletin) {
  struct Case {
    const char* label;
    std::string system_file_path;              // in ZARVINE.CFG
    std::function<void(ProgramTest&)> damage;  // done after the standard setup
    std::string expected_error;
  };
  const Case cases[] = {
      {"missing RENEGADE.DAT", "bbs/RENEGADE.DAT",
       [](ProgramTest& t) { fs::remove(t.PathOf("bbs/RENEGADE.DAT")); },
       "zarvine: RENEGADE.DAT (bbs/RENEGADE.DAT): cannot open: No such file or directory\n"},
      {"short RENEGADE.DAT", "bbs/RENEGADE.DAT",
       [](ProgramTest& t) {
         t.WriteFile("bbs/RENEGADE.DAT", SystemFile("data/", "bull/").substr(0, 8460));
       },
       "zarvine: RENEGADE.DAT (bbs/RENEGADE.DAT): too short: 8460 bytes, a system record is "
       "8461\n"},
      {"RENEGADE.DAT is a directory", "bbs", [](ProgramTest&) {},
       "zarvine: RENEGADE.DAT (bbs): cannot read: not a regular file\n"},
      {"missing USERS.DAT", "bbs/RENEGADE.DAT",
       [](ProgramTest& t) { fs::remove(t.PathOf("data/USERS.DAT")); },
       "zarvine: USERS.DAT (data/USERS.DAT): cannot open: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    config.system_file_path = c.system_file_path;
    WriteConfig(config);
    c.damage(*this);
    WriteFile("bull/TOP1.ASC", "yesterday's bulletin 1");
    Age("bull/TOP1.ASC");
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_EQ(ReadFile("bull/TOP1.ASC"), "yesterday's bulletin 1") << c.label;
    EXPECT_TRUE(StillAged("bull/TOP1.ASC")) << c.label;
    EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC"})) << c.label;
  }
}

TEST_F(ProgramTest, EmptySystemPathSaysHowToSetIt) {
  Config config = StandardSetup();
  config.system_file_path = "";
  WriteConfig(config);
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("zarvine: RENEGADE.DAT: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("'ZARVINE /C'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("[G]"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  EXPECT_TRUE(Entries("bull").empty());
}

// A failure of one bulletin: it is skipped, the others are written, and the run ends with 2.
TEST_F(ProgramTest, OneBulletinsFailureLeavesItAsItWasAndWritesTheOthers) {
  struct Case {
    const char* label;
    std::function<void(ProgramTest&, Config&)> damage;
    std::string expected_error;
  };
  const Case cases[] = {
      {"missing background", [](ProgramTest& t, Config&) { fs::remove(t.PathOf("BACK2.BIN")); },
       "zarvine: BACK2.BIN (background of bulletin 2): cannot open: No such file or directory\n"},
      {"short background",
       [](ProgramTest& t, Config&) {
         t.WriteFile("BACK2.BIN", StandardBackground().substr(0, 3999));
       },
       "zarvine: BACK2.BIN (background of bulletin 2): too short: 3999 bytes, a background "
       "needs 4000\n"},
      {"background is a directory",
       [](ProgramTest& t, Config&) {
         fs::remove(t.PathOf("BACK2.BIN"));
         fs::create_directory(t.PathOf("BACK2.BIN"));
       },
       "zarvine: BACK2.BIN (background of bulletin 2): cannot read: not a regular file\n"},
      {"bulletin file is a directory",
       [](ProgramTest& t, Config&) {
         fs::remove(t.PathOf("bull/TOP2.ASC"));
         fs::create_directory(t.PathOf("bull/TOP2.ASC"));
       },
       "zarvine: TOP2.ASC (bull/TOP2.ASC): cannot write: not a regular file\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    WriteFile("bull/TOP1.ASC", "yesterday's bulletin 1");
    WriteFile("bull/TOP2.ASC", "yesterday's bulletin 2");
    Age("bull/TOP2.ASC");
    c.damage(*this, config);
    WriteConfig(config);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_EQ(result.out, "") << c.label << ": no completion line after a failure";
    EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin()) << c.label;
    if (fs::is_regular_file(PathOf("bull/TOP2.ASC"))) {
      EXPECT_EQ(ReadFile("bull/TOP2.ASC"), "yesterday's bulletin 2") << c.label;
      EXPECT_TRUE(StillAged("bull/TOP2.ASC")) << c.label;
    }
    EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}))
        << c.label << ": no temporary left behind";
  }
}

TEST_F(ProgramTest, MissingBulletinDirectoryStopsTheRun) {
  Config config = StandardSetup();
  WriteConfig(config);
  WriteFile("bbs/RENEGADE.DAT", SystemFile("data/", "gone/"));
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "zarvine: bulletin directory gone/ (from RENEGADE.DAT): no such directory on this "
            "machine; create it, or correct the path in the BBS's own configuration\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(Exists("gone"));
}

// Lists that do not all reach the screen: the bulletin is written as it is, one warning names
// them and says what to change, and the run still succeeds.
TEST_F(ProgramTest, ListsCutOffTheScreenAreAWarning) {
  struct Case {
    const char* label;
    std::function<void(Config&, Bytes&)> change;  // the settings and ZARVINE.POS
    std::string expected_error;
  };
  const Case cases[] = {
      // A's copy takes rows 1..6 and leaves the pen at row 8; E's 18 lines and 4 rows of box
      // reach row 29.
      {"header layout, a copy ending below row 25",
       [](Config& config, Bytes&) { config.user_counts[4] = 18; },
       "zarvine: warning: bulletin 1 (bull/TOP1.ASC): list E does not fit on the screen and is "
       "cut off; show fewer users or fewer lists\n"},
      // A draws 21 of its 22 users (rows 1..25), so E starts at row 27.
      {"header layout, more users than a list draws",
       [](Config& config, Bytes&) { config.user_counts[0] = 22; },
       "zarvine: warning: bulletin 1 (bull/TOP1.ASC): lists A and E do not fit on the screen "
       "and are cut off; show fewer users (at most 21 fit in a list) or fewer lists\n"},
      // G at column 30: its value would end in column 80, which is never written.
      {"background layout, past column 79", [](Config&, Bytes& positions) { positions[6] = 30; },
       "zarvine: warning: bulletin 2 (bull/TOP2.ASC): list G does not fit on the screen and is "
       "cut off; show fewer users or move it\n"},
      // G's 3 lines from row 24 end on row 26.
      {"background layout, below row 25", [](Config&, Bytes& positions) { positions[7] = 24; },
       "zarvine: warning: bulletin 2 (bull/TOP2.ASC): list G does not fit on the screen and is "
       "cut off; show fewer users or move it\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    Bytes positions = ReadFile("ZARVINE.POS");
    c.change(config, positions);
    WriteConfig(config);
    WriteFile("ZARVINE.POS", positions);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_TRUE(IsCompletionOutput(result.out)) << c.label << ": " << result.out;
    EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"})) << c.label;
  }
}

// Two bulletins that name one file: it is written once, with the last of them, a warning names
// them, and the next night the unchanged file is left alone.
TEST_F(ProgramTest, BulletinsNamingOneFileWriteItOnceWithTheLast) {
  struct Case {
    const char* label;
    std::function<void(ProgramTest&, Config&)> make;
    std::string written;               // the file that holds bulletin 2's bytes
    std::vector<std::string> entries;  // of bull/
    std::string expected_error;
  };
  const Case cases[] = {
      // A name the BBS would find under either spelling: on disk it is the one the write makes.
      {"names differing in case",
       [](ProgramTest&, Config& config) { config.bulletin_file[1] = "top1"; },
       "bull/top1.ASC",
       {"top1.ASC"},
       "zarvine: warning: bulletins 1 and 2 both write bull/top1.ASC; it is written once, with "
       "bulletin 2; give each bulletin a file name of its own\n"},
      {"a link making two names one file",
       [](ProgramTest& t, Config&) {
         t.WriteFile("bull/TOP1.ASC", "yesterday's bulletin 1");
         fs::create_symlink("TOP1.ASC", t.PathOf("bull/TOP2.ASC"));
       },
       "bull/TOP1.ASC",
       {"TOP1.ASC", "TOP2.ASC"},
       "zarvine: warning: bulletins 1 and 2 both write bull/TOP2.ASC; it is written once, with "
       "bulletin 2; give each bulletin a file name of its own\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    c.make(*this, config);
    WriteConfig(config);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_TRUE(IsCompletionOutput(result.out)) << c.label << ": " << result.out;
    EXPECT_EQ(ReadFile(c.written), ExpectedBackgroundBulletin()) << c.label;
    EXPECT_EQ(Entries("bull"), c.entries) << c.label;

    Age(c.written);
    const RunResult again = Run();
    EXPECT_EQ(again.exit_code, 0) << c.label;
    EXPECT_EQ(again.err, c.expected_error) << c.label << ": the second run";
    EXPECT_TRUE(IsCompletionOutput(again.out)) << c.label << ": " << again.out;
    EXPECT_TRUE(StillAged(c.written)) << c.label << ": rewritten though unchanged";
    EXPECT_EQ(Entries("bull"), c.entries) << c.label;
  }
}

// A NAME.ANS beside a bulletin hides it from callers with ANSI: the bulletin is written and a
// warning names the .ANS file as it is spelled on disk.
TEST_F(ProgramTest, AnAnsFileBesideABulletinIsAWarning) {
  struct Case {
    const char* ans;  // made in bull/
    bool directory;
    std::string expected_error;
  };
  const Case cases[] = {
      {"TOPKBYTE.ANS", false,
       "zarvine: warning: bulletin 1 (bull/TOPKBYTE.ASC): the BBS shows TOPKBYTE.ANS beside it "
       "to callers with ANSI, so they never see this bulletin; delete or rename TOPKBYTE.ANS\n"},
      {"topkbyte.ans", false,
       "zarvine: warning: bulletin 1 (bull/TOPKBYTE.ASC): the BBS shows topkbyte.ans beside it "
       "to callers with ANSI, so they never see this bulletin; delete or rename topkbyte.ans\n"},
      {"TOPKBYTE.ANS", true, ""},  // a folder of that name is nothing the BBS shows
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    config.bulletin_file[0] = "TOPKBYTE";
    WriteConfig(config);
    if (c.directory) {
      fs::create_directories(PathOf(std::string("bull/") + c.ans));
    } else {
      WriteFile(std::string("bull/") + c.ans, "an old ANSI screen");
    }
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << c.ans;
    EXPECT_EQ(result.err, c.expected_error) << c.ans;
    EXPECT_TRUE(IsCompletionOutput(result.out)) << c.ans << ": " << result.out;
    EXPECT_EQ(ReadFile("bull/TOPKBYTE.ASC"), ExpectedHeaderBulletin()) << c.ans;
  }
}

// Every byte of a bulletin's name reaches its error line, readable: a control byte (which also
// keeps the bulletin from being written) and a byte that is not UTF-8 shown as \xNN.
TEST_F(ProgramTest, ABulletinNameIsShownWholeAndEscapedInItsErrorLine) {
  struct Case {
    const char* label;
    std::string name;  // bulletin 1's BulletinFile
    bool directory;    // bull/NAME.ASC is made a folder first
    std::string expected_error;
  };
  const Case cases[] = {
      {"ESC and a byte above 127", "T\x1BP\xE9", false,
       "zarvine: T\\x1BP\\xE9.ASC (bulletin 1): the file name holds a control byte; correct it "
       "with 'ZARVINE /C', bulletin 1\n"},
      {"NUL", std::string("TO\0P", 4), false,
       "zarvine: TO\\x00P.ASC (bulletin 1): the file name holds a control byte; correct it with "
       "'ZARVINE /C', bulletin 1\n"},
      {"a byte above 127, the file a folder", "TOP\xE9", true,
       "zarvine: TOP\\xE9.ASC (bull/TOP\\xE9.ASC): cannot write: not a regular file\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    config.bulletin_file[0] = c.name;
    WriteConfig(config);
    if (c.directory) fs::create_directories(PathOf("bull/" + c.name + ".ASC"));
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_EQ(ReadFile("bull/TOP2.ASC"), ExpectedBackgroundBulletin()) << c.label;
    std::vector<std::string> entries = {"TOP2.ASC"};
    if (c.directory) entries.push_back(c.name + ".ASC");  // sorted: 0xE9 comes after "2"
    EXPECT_EQ(Entries("bull"), entries) << c.label;
  }
}

// A terminating signal ends the run at once: here it arrives while the run waits for the lock of
// its settings folder, which the test holds, and the run stops before it reads anything, with no
// bulletin written.
TEST_F(ProgramTest, TerminatingSignalStopsTheRunWhileItWaits) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    WriteConfig(StandardSetup());
    const int folder = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const std::string folder_path = fs::canonical(directory_).string();
    std::chrono::steady_clock::time_point sent;
    const RunResult result = Run({}, [&](pid_t child) {
      // Wait until the program itself (not the child before exec) has the folder open for its
      // lock: its signal handling is set up by then.
      const fs::path process = "/proc/" + std::to_string(child);
      const fs::path binary = fs::canonical(ZARVINE_BINARY);
      bool opened = false;
      for (int attempt = 0; attempt < 1000 && !opened; ++attempt) {
        std::error_code ignored;
        if (fs::read_symlink(process / "exe", ignored) == binary) {
          for (const auto& entry : fs::directory_iterator(process / "fd", ignored)) {
            if (fs::read_symlink(entry.path(), ignored).string() == folder_path) opened = true;
          }
        }
        if (!opened) ::usleep(10000);
      }
      EXPECT_TRUE(opened) << "signal " << signal_number;
      sent = std::chrono::steady_clock::now();
      ::kill(child, signal_number);
    });
    const auto took = std::chrono::steady_clock::now() - sent;
    ::close(folder);
    EXPECT_LT(took, std::chrono::seconds(1)) << "signal " << signal_number;
    EXPECT_EQ(result.exit_code, 130) << "signal " << signal_number << ": " << result.err;
    EXPECT_EQ(result.out, "") << signal_number;
    EXPECT_EQ(result.err, "zarvine: interrupted before any bulletin was written\n")
        << signal_number;
    EXPECT_TRUE(Entries("bull").empty()) << "signal " << signal_number;
  }
}

// Every file the program reads, a FIFO held open by a writer that never writes: refused at once
// with its line, nothing waited on. The stops write no bulletin; a background fails its bulletin
// alone. ZARVINE.CFG and ZARVINE.POS stop the menus the same way.
TEST_F(ProgramTest, AFifoGivenForAnyInputIsRefusedAtOnce) {
  constexpr char kRefused[] = ": cannot read: not a regular file";
  struct Case {
    const char* file;        // the FIFO
    const char* argument;    // "" for a generation run
    const char* ini;         // ZARVINE.INI, "" for none
    std::string line;        // the error line
    bool writes_bulletin_1;  // the other bulletin is still written
  };
  const Case cases[] = {
      {"data/USERS.DAT", "", "", std::string("zarvine: USERS.DAT (data/USERS.DAT)") + kRefused,
       false},
      {"bbs/RENEGADE.DAT", "", "",
       std::string("zarvine: RENEGADE.DAT (bbs/RENEGADE.DAT)") + kRefused, false},
      {"ZARVINE.INI", "", "", std::string("zarvine: ZARVINE.INI") + kRefused, false},
      {"ZARVINE.CFG", "", "", std::string("zarvine: ZARVINE.CFG") + kRefused, false},
      {"ZARVINE.CFG", "/C", "", std::string("zarvine: ZARVINE.CFG") + kRefused, false},
      {"ZARVINE.POS", "", "", std::string("zarvine: ZARVINE.POS") + kRefused, false},
      {"ZARVINE.POS", "/C", "", std::string("zarvine: ZARVINE.POS") + kRefused, false},
      {"BACK2.BIN", "", "", std::string("zarvine: BACK2.BIN (background of bulletin 2)") + kRefused,
       true},
      {"ZARVINE.SNP", "", "period A = week\n",
       std::string("zarvine: ZARVINE.SNP") + kRefused +
           "; make it a readable file, put ZARVINE.SNP.OLD back in its place, or remove "
           "ZARVINE.SNP to start the periods over",
       false},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.file) + " " + c.argument;
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    WriteConfig(StandardSetup());
    if (*c.ini != 0) WriteFile("ZARVINE.INI", c.ini);
    fs::remove(PathOf(c.file));
    ASSERT_EQ(::mkfifo(PathOf(c.file).c_str(), 0600), 0) << label;
    const int writer = ::open(PathOf(c.file).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0) << label;
    const auto start = std::chrono::steady_clock::now();
    const RunResult result =
        Run(*c.argument != 0 ? std::vector<std::string>{c.argument} : std::vector<std::string>{});
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(writer);
    EXPECT_LT(took, std::chrono::seconds(5)) << label;
    EXPECT_EQ(result.exit_code, 2) << label << ": " << result.err;
    EXPECT_EQ(result.err, c.line + "\n") << label;
    EXPECT_EQ(Entries("bull"), c.writes_bulletin_1 ? std::vector<std::string>{"TOP1.ASC"}
                                                   : std::vector<std::string>{})
        << label;
    EXPECT_EQ(fs::symlink_status(PathOf(c.file)).type(), fs::file_type::fifo) << label;
  }
}

TEST_F(ProgramTest, SettingsFileThatCannotBeLoadedStopsEveryMode) {
  struct Case {
    const char* label;
    std::function<void(ProgramTest&)> make;
    std::string expected_error;
  };
  const Case cases[] = {
      {"short",
       [](ProgramTest& t) { t.WriteFile("ZARVINE.CFG", Config().Encode().substr(0, 100)); },
       "zarvine: ZARVINE.CFG: too short: 100 bytes, the settings record needs 425\n"},
      {"empty", [](ProgramTest& t) { t.WriteFile("ZARVINE.CFG", ""); },
       "zarvine: ZARVINE.CFG: too short: 0 bytes, the settings record needs 425\n"},
      {"directory", [](ProgramTest& t) { fs::create_directory(t.PathOf("ZARVINE.CFG")); },
       "zarvine: ZARVINE.CFG: cannot read: not a regular file\n"},
  };
  for (const Case& c : cases) {
    for (const char* argument : {"", "/C", "/?", "/X"}) {
      fs::remove_all(directory_);
      fs::create_directories(directory_);
      c.make(*this);
      const std::vector<std::string> before = Entries();
      const Bytes record_before =
          fs::is_regular_file(PathOf("ZARVINE.CFG")) ? ReadFile("ZARVINE.CFG") : "";
      const RunResult result =
          Run(*argument ? std::vector<std::string>{argument} : std::vector<std::string>{});
      EXPECT_EQ(result.exit_code, 2) << c.label << " " << argument;
      EXPECT_EQ(result.err, c.expected_error) << c.label << " " << argument;
      EXPECT_EQ(result.out, "") << c.label << " " << argument;
      EXPECT_EQ(Entries(), before) << c.label << " " << argument << ": no file made";
      if (fs::is_regular_file(PathOf("ZARVINE.CFG"))) {
        EXPECT_EQ(ReadFile("ZARVINE.CFG"), record_before) << c.label << " " << argument;
      }
    }
  }
}

// The first-run settings record, worked out from the field table.
Bytes FirstRunRecord() {
  const std::array<std::uint8_t, 425> bytes = zarvine::testing::FirstRunConfigBytes();
  return Bytes(bytes.begin(), bytes.end());
}

TEST_F(ProgramTest, FirstRunCreatesTheSettingsAndOpensTheMenusWhateverTheArgument) {
  for (const char* argument : {"", "/?", "/X", "HELLO"}) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    const RunResult result =
        Run(*argument ? std::vector<std::string>{argument} : std::vector<std::string>{});
    const Bytes record = ReadFile("ZARVINE.CFG");
    EXPECT_EQ(record, FirstRunRecord()) << argument;
    // The edge cases one by one, for a clear message when the record is wrong.
    ASSERT_EQ(record.size(), 425u) << argument;
    EXPECT_EQ(record.substr(41, 5), Bytes("\x02\x0A\x08\x0F\x01")) << argument;
    EXPECT_EQ(record.substr(46, 5), Bytes(5, '\0')) << argument;
    EXPECT_EQ(record.substr(96, 10), Bytes(10, '\0')) << argument;
    EXPECT_EQ(record.substr(418, 7), Bytes(7, '\x0A')) << argument;
    EXPECT_EQ(record.substr(51, 4), Bytes("\x03N/A")) << argument;
    EXPECT_EQ(record[0], '\0') << argument;
    EXPECT_EQ(record.substr(201 + 3 * 31, 24), "\x17Top Dowloaders in Files") << argument;
    EXPECT_EQ(ReadFile("ZARVINE.POS"), Bytes(20, '\0')) << argument;
    // The configuration mode, not the path the argument would choose.
    EXPECT_EQ(result.out.find(kHelpMessage), std::string::npos) << argument;
    EXPECT_EQ(result.out.find(kUnrecognizedMessage), std::string::npos) << argument;
    EXPECT_EQ(result.out.find("OutPut Completed"), std::string::npos) << argument;
    // stdin is empty: configuration mode ends without "Q" (or is not built yet), exit 2.
    EXPECT_EQ(result.exit_code, 2) << argument << ": " << result.err;
  }
}

TEST_F(ProgramTest, LongOptionsComeBeforeTheFirstRunAndTouchNoFile) {
  for (const char* argument : {"--help", "--version"}) {
    const RunResult result = Run({argument});
    EXPECT_EQ(result.exit_code, 0) << argument << ": " << result.err;
    if (std::string(argument) == "--version") {
      EXPECT_EQ(result.out, "zarvine " ZARVINE_VERSION "\n");
    } else {
      EXPECT_TRUE(result.out.starts_with("Usage: zarvine")) << result.out;
    }
    EXPECT_EQ(result.err, "") << argument;
    EXPECT_TRUE(Entries().empty()) << argument << ": a first run wrote its settings";
  }
}

// `--help` as other command-line tools give it: how to call the program and what it does, its
// modes and options, the files it reads and writes, its environment, its exit codes and where
// its manual is, every line within 80 columns. `/?` keeps its one line.
TEST_F(ProgramTest, LongHelpSaysWhatTheOneLineHelpCannot) {
  WriteFile("ZARVINE.CFG", StandardSetup().Encode());
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < help.out.size();) {
    const std::size_t end = help.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last line ends with a line end";
    lines.push_back(help.out.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  const auto has_line = [&lines](const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&start](const std::string& line) { return line.starts_with(start); });
  };
  const auto has_word = [&help](const std::string& word) {
    return help.out.find(word) != std::string::npos;
  };
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("Usage: zarvine ")) << lines[0];
  for (const char* mode : {"  or:  zarvine /C ", "  or:  zarvine /? | /H ", "  --help ",
                           "  --version ", "Files", "Environment:", "Exit status:"}) {
    EXPECT_TRUE(has_line(mode)) << mode;
  }
  for (const char* file : {"  ZARVINE.CFG ", "  ZARVINE.POS ", "  ZARVINE.INI ", "  ZARVINE.SNP ",
                           "  RENEGADE.DAT ", "  USERS.DAT ", "  NAME.ASC ", "  NAME.BIN "}) {
    EXPECT_TRUE(has_line(file)) << file;
  }
  for (const char* variable : {"  ZARVINE_TODAY ", "  TZ "}) EXPECT_TRUE(has_line(variable));
  for (const char* code : {"  0 ", "  1 ", "  2 ", "  130 "}) EXPECT_TRUE(has_line(code)) << code;
  EXPECT_TRUE(has_word("Renegade BBS")) << "what it is for";
  EXPECT_TRUE(has_word("man zarvine")) << "where the manual is";
  EXPECT_EQ(help.err, "");

  const RunResult short_help = Run({"/?"});
  EXPECT_EQ(short_help.exit_code, 0);
  EXPECT_EQ(short_help.out, "Type 'ZARVINE /C' to configure, then type 'ZARVINE'.\n");
}

TEST_F(ProgramTest, ArgumentSelectsThePath) {
  enum class Path { kMenus, kHelp, kUsage, kVersion, kUnrecognized, kGeneration };
  struct Case {
    std::vector<std::string> arguments;
    Path expected;
  };
  const Case cases[] = {
      {{}, Path::kGeneration},
      {{"/c"}, Path::kMenus},
      {{"-C"}, Path::kMenus},
      {{"xc"}, Path::kMenus},
      {{"SCAN"}, Path::kMenus},
      {{"/?"}, Path::kHelp},
      {{"-h"}, Path::kHelp},
      {{"/H"}, Path::kHelp},
      {{"/H", "/C"}, Path::kHelp},  // only the first argument counts
      {{"/X"}, Path::kUnrecognized},
      {{"a-b"}, Path::kUnrecognized},
      {{"/"}, Path::kUnrecognized},
      {{"C"}, Path::kGeneration},
      {{"HELLO"}, Path::kGeneration},
      {{"--help"}, Path::kUsage},
      {{"--version"}, Path::kVersion},
      {{"--version", "/C"}, Path::kVersion},
      {{"--HELP"}, Path::kUnrecognized},  // exactly so, in lower case
      {{"--helpme"}, Path::kUnrecognized},
      {{"-version"}, Path::kUnrecognized},
      {{"--Version"}, Path::kUnrecognized},
  };
  const Bytes record = StandardSetup().Encode();
  WriteFile("ZARVINE.CFG", record);
  for (const Case& c : cases) {
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    const RunResult result = Run(c.arguments);
    switch (c.expected) {
      case Path::kHelp:
        EXPECT_EQ(result.exit_code, 0) << label;
        EXPECT_EQ(result.out, std::string(kHelpMessage) + "\n") << label;
        EXPECT_EQ(result.err, "") << label;
        break;
      case Path::kUsage:
        EXPECT_EQ(result.exit_code, 0) << label;
        EXPECT_TRUE(result.out.starts_with("Usage: zarvine")) << label << ": " << result.out;
        EXPECT_EQ(result.err, "") << label;
        break;
      case Path::kVersion:
        EXPECT_EQ(result.exit_code, 0) << label;
        EXPECT_EQ(result.out, "zarvine " ZARVINE_VERSION "\n") << label;
        EXPECT_EQ(result.err, "") << label;
        break;
      case Path::kUnrecognized:
        EXPECT_EQ(result.exit_code, 1) << label;
        EXPECT_EQ(result.out, std::string(kUnrecognizedMessage) + "\n") << label;
        EXPECT_EQ(result.err, "") << label;
        break;
      case Path::kGeneration:
        EXPECT_EQ(result.exit_code, 0) << label << ": " << result.err;
        EXPECT_TRUE(IsCompletionOutput(result.out)) << label << ": " << result.out;
        break;
      case Path::kMenus:
        // stdin is empty, so configuration mode ends without "Q": exit 2, nothing saved.
        EXPECT_EQ(result.exit_code, 2) << label;
        EXPECT_EQ(result.out.find("OutPut Completed"), std::string::npos) << label;
        EXPECT_EQ(result.out.find(kHelpMessage), std::string::npos) << label;
        EXPECT_EQ(ReadFile("ZARVINE.CFG"), record) << label;
        break;
    }
  }
}

// Bulletins that are symbolic links (into the web server's folder, say): each link stays, and
// its target gets the new bulletin, or is created when it is missing.
TEST_F(ProgramTest, SymlinkedBulletinsKeepTheirLinksAndTheTargetsGetTheNewBytes) {
  WriteConfig(StandardSetup());
  fs::create_directories(PathOf("www"));
  WriteFile("www/TOP1.ASC", "yesterday's bulletin 1");
  ASSERT_EQ(::chmod(PathOf("www/TOP1.ASC").c_str(), 0640), 0);
  fs::create_symlink("../www/TOP1.ASC", PathOf("bull/TOP1.ASC"));
  fs::create_symlink(PathOf("www/NEW2.ASC"), PathOf("bull/TOP2.ASC"));  // dangling, absolute
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsCompletionOutput(result.out)) << result.out;
  EXPECT_EQ(fs::read_symlink(PathOf("bull/TOP1.ASC")), "../www/TOP1.ASC");
  EXPECT_EQ(fs::read_symlink(PathOf("bull/TOP2.ASC")), PathOf("www/NEW2.ASC"));
  EXPECT_EQ(ReadFile("www/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(ReadFile("www/NEW2.ASC"), ExpectedBackgroundBulletin());
  EXPECT_EQ(fs::status(PathOf("www/TOP1.ASC")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}));
  EXPECT_EQ(Entries("www"), (std::vector<std::string>{"NEW2.ASC", "TOP1.ASC"}));

  // The next night nothing changed: the targets are compared through the links and left alone.
  Age("www/TOP1.ASC");
  Age("www/NEW2.ASC");
  const RunResult again = Run();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(StillAged("www/TOP1.ASC"));
  EXPECT_TRUE(StillAged("www/NEW2.ASC"));
}

// A bulletin name held by a FIFO, a device node, a socket or a directory (or a link to one):
// that bulletin is refused, the entry stays what it was, the others are written, exit code 2.
TEST_F(ProgramTest, ABulletinThatIsNotARegularFileIsRefusedAndTheOthersWritten) {
  const auto make_socket = [](const std::string& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(listener);
    return bound;
  };
  struct Case {
    const char* label;
    fs::file_type type;
    std::function<bool(const std::string&)> make;
    bool through_link;
  };
  const Case cases[] = {
      {"FIFO", fs::file_type::fifo,
       [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, false},
      {"device node", fs::file_type::character,
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       false},
      {"socket", fs::file_type::socket, make_socket, false},
      {"directory", fs::file_type::directory,
       [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, false},
      {"link to a FIFO", fs::file_type::fifo,
       [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    WriteConfig(StandardSetup());
    const std::string odd = c.through_link ? "odd" : "bull/TOP2.ASC";
    if (!c.make(PathOf(odd))) {
      const int reason = errno;
      ASSERT_EQ(c.type, fs::file_type::character) << c.label << ": cannot be made";
      ASSERT_EQ(reason, EPERM) << c.label << ": " << std::strerror(reason);
      std::cout << "skipped: " << c.label << ": mknod is not permitted here\n";
      continue;
    }
    if (c.through_link) fs::create_symlink("../odd", PathOf("bull/TOP2.ASC"));
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, "zarvine: TOP2.ASC (bull/TOP2.ASC): cannot write: not a regular file\n")
        << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin()) << c.label;
    EXPECT_EQ(fs::symlink_status(PathOf(odd)).type(), c.type) << c.label;
    if (c.through_link) {
      EXPECT_EQ(fs::read_symlink(PathOf("bull/TOP2.ASC")), "../odd") << c.label;
    }
    EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}))
        << c.label << ": no temporary left behind";
  }
}

// A bulletin owned by the BBS's user stays the BBS's after a nightly run as root; run as nobody,
// who may not give it away, it is still written, as nobody's, with its mode.
TEST_F(ProgramTest, AReplacedBulletinKeepsItsOwnerWherePossible) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  constexpr uid_t kBbsUser = 1234;
  constexpr gid_t kBbsGroup = 5678;
  WriteConfig(StandardSetup());
  WriteFile("bull/TOP1.ASC", "yesterday's bulletin 1");
  ASSERT_EQ(::chown(PathOf("bull/TOP1.ASC").c_str(), kBbsUser, kBbsGroup), 0);
  ASSERT_EQ(::chmod(PathOf("bull/TOP1.ASC").c_str(), 0664), 0);
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  struct stat status {};
  ASSERT_EQ(::stat(PathOf("bull/TOP1.ASC").c_str(), &status), 0);
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(status.st_uid, kBbsUser);
  EXPECT_EQ(status.st_gid, kBbsGroup);
  EXPECT_EQ(status.st_mode & 07777, 0664u);

  if (!zarvine::test_support::CanRunAsNobody()) {
    ADD_FAILURE() << "needs setpriv to drop root";
    return;
  }
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);
  ASSERT_EQ(::chown(PathOf("bull").c_str(), kNobody, kNobody), 0);
  WriteFile("bull/TOP1.ASC", "yesterday's bulletin 1");  // still the BBS user's
  prefix_ = zarvine::test_support::AsNobodyPrefix();
  const RunResult as_nobody = Run();
  prefix_.clear();
  EXPECT_EQ(as_nobody.exit_code, 0) << as_nobody.err;
  EXPECT_EQ(as_nobody.err, "");
  ASSERT_EQ(::stat(PathOf("bull/TOP1.ASC").c_str(), &status), 0);
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}));
}

// DOS trees: the BBS in a DOS emulator's drive folder, RENEGADE.DAT holding the paths the
// BBS stores. Names on the host in upper, lower or mixed case.
struct TreeNames {
  const char* label;
  const char* renegade;  // the BBS's folder
  const char* data;
  const char* misc;
  const char* system_file;
  const char* user_file;
};
constexpr TreeNames kTreeCases[] = {
    {"upper case", "RENEGADE", "DATA", "MISC", "RENEGADE.DAT", "USERS.DAT"},
    {"lower case", "renegade", "data", "misc", "renegade.dat", "users.dat"},
    {"mixed case", "Renegade", "Data", "Misc", "Renegade.Dat", "Users.dat"},
};

class DosTreeTest : public ProgramTest {
 public:
  // The standard BBS moved into dosbox/c (drive C:), RENEGADE.DAT storing DOS paths;
  // ZARVINE.CFG's SystemFilePath is the relative host path in capitals, as the menus store it.
  Config DosTreeSetup(const TreeNames& names, std::string_view user_dir = "C:\\RENEGADE\\DATA\\",
                      std::string_view bulletin_dir = "C:\\RENEGADE\\MISC\\") {
    Config config = StandardSetup();
    fs::remove_all(PathOf("bbs"));
    fs::remove_all(PathOf("data"));
    fs::remove_all(PathOf("bull"));
    const std::string bbs = std::string("dosbox/c/") + names.renegade + "/";
    WriteFile(bbs + names.system_file, SystemFile(user_dir, bulletin_dir));
    WriteFile(bbs + names.data + "/" + names.user_file, StandardUserFile());
    fs::create_directories(PathOf(bbs + names.misc));
    config.system_file_path = "DOSBOX/C/RENEGADE/RENEGADE.DAT";
    return config;
  }
  std::string Misc(const TreeNames& names) const {
    return std::string("dosbox/c/") + names.renegade + "/" + names.misc;
  }
  // Nothing but the settings, the background and the tree in the current directory: no file
  // named after a DOS path.
  void ExpectNoStrayFiles(const std::string& label) const {
    std::vector<std::string> entries = Entries();
    std::erase(entries, "ZARVINE.INI");
    EXPECT_EQ(entries,
              (std::vector<std::string>{"BACK2.BIN", "ZARVINE.CFG", "ZARVINE.POS", "dosbox"}))
        << label;
  }
};

TEST_F(DosTreeTest, BulletinsLandInTheHostMiscFolderWhateverTheCase) {
  for (const TreeNames& names : kTreeCases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    WriteConfig(DosTreeSetup(names));
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << names.label << ": " << result.err;
    EXPECT_EQ(result.err, "") << names.label;
    EXPECT_EQ(ReadFile(Misc(names) + "/TOP1.ASC"), ExpectedHeaderBulletin()) << names.label;
    EXPECT_EQ(ReadFile(Misc(names) + "/TOP2.ASC"), ExpectedBackgroundBulletin()) << names.label;
    EXPECT_EQ(Entries(Misc(names)), (std::vector<std::string>{"TOP1.ASC", "TOP2.ASC"}))
        << names.label;
    ExpectNoStrayFiles(names.label);
  }
}

TEST_F(DosTreeTest, ADriveMappedInTheSettingsFindsAnotherDrive) {
  // Bulletins on drive D:, which is no folder above RENEGADE.DAT: found only through the setting.
  Config config = DosTreeSetup(kTreeCases[0], "C:\\RENEGADE\\DATA\\", "D:\\BULLETIN\\");
  WriteConfig(config);
  fs::create_directories(PathOf("dosbox/d/bulletin"));
  const RunResult unmapped = Run();
  EXPECT_EQ(unmapped.exit_code, 2);
  EXPECT_EQ(
      unmapped.err,
      "zarvine: bulletin directory D:\\BULLETIN\\ (from RENEGADE.DAT): not found on this "
      "machine; set \"drive D = FOLDER\" (the host folder used as drive D:) in ZARVINE.INI\n");
  EXPECT_EQ(unmapped.out, "");
  EXPECT_TRUE(Entries("dosbox/d/bulletin").empty());

  WriteFile("ZARVINE.INI", "# the second drive of the emulator\ndrive D: = dosbox/d\n");
  const RunResult mapped = Run();
  EXPECT_EQ(mapped.exit_code, 0) << mapped.err;
  EXPECT_EQ(ReadFile("dosbox/d/bulletin/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(ReadFile("dosbox/d/bulletin/TOP2.ASC"), ExpectedBackgroundBulletin());
}

TEST_F(DosTreeTest, APathThatExistsAsWrittenWinsOverTheMapping) {
  // A folder literally named "C:\RENEGADE\MISC\" in the current directory is what the stored
  // path names as written, though drive C: maps to a tree that has a MISC folder as well.
  WriteConfig(DosTreeSetup(kTreeCases[0]));
  WriteFile("ZARVINE.INI", "drive C = dosbox/c\n");
  const std::string literal = "C:\\RENEGADE\\MISC\\";
  fs::create_directories(PathOf(literal));
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(literal + "/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_TRUE(Entries(Misc(kTreeCases[0])).empty());
}

TEST_F(DosTreeTest, StoredPathsThatNothingFitsStopTheRun) {
  struct Case {
    const char* label;
    std::string_view user_dir;
    std::string ini;
    std::string expected_error;
  };
  const Case cases[] = {
      {"no folder above RENEGADE.DAT holds it", "C:\\RENEGADE\\USERS\\", "",
       "zarvine: user file directory C:\\RENEGADE\\USERS\\ (from RENEGADE.DAT): not found on this "
       "machine; set \"drive C = FOLDER\" (the host folder used as drive C:) in ZARVINE.INI\n"},
      {"the mapped folder lacks it", "C:\\RENEGADE\\DATA\\", "drive C = dosbox\n",
       "zarvine: user file directory C:\\RENEGADE\\DATA\\ (from RENEGADE.DAT): not found under "
       "dosbox, the folder \"drive C\" names in ZARVINE.INI; correct that setting\n"},
      {"the mapped folder is missing", "C:\\RENEGADE\\DATA\\", "drive C = /no/such/folder\n",
       "zarvine: user file directory C:\\RENEGADE\\DATA\\ (from RENEGADE.DAT): the folder "
       "\"drive C\" names in ZARVINE.INI, /no/such/folder, is not a folder on this machine; "
       "correct that setting\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    WriteConfig(DosTreeSetup(kTreeCases[0], c.user_dir));
    if (!c.ini.empty()) WriteFile("ZARVINE.INI", c.ini);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_TRUE(Entries(Misc(kTreeCases[0])).empty()) << c.label;
  }
}

TEST_F(DosTreeTest, ASystemFilePathOnADriveIsFoundThroughTheDriveSetting) {
  // Zarvine runs beside the emulator's drive folder, not in it: C: is no folder above.
  Config config = DosTreeSetup(kTreeCases[1]);
  config.system_file_path = "C:\\RENEGADE\\RENEGADE.DAT";
  WriteConfig(config);
  const RunResult unmapped = Run();
  EXPECT_EQ(unmapped.exit_code, 2);
  EXPECT_EQ(unmapped.err,
            "zarvine: system file C:\\RENEGADE\\RENEGADE.DAT (from ZARVINE.CFG): not found on "
            "this machine; set \"drive C = FOLDER\" (the host folder used as drive C:) or "
            "\"system file = PATH\" in ZARVINE.INI\n");
  EXPECT_TRUE(Entries(Misc(kTreeCases[1])).empty());

  WriteFile("ZARVINE.INI", "drive c = dosbox/c\n");
  const RunResult mapped = Run();
  EXPECT_EQ(mapped.exit_code, 0) << mapped.err;
  EXPECT_EQ(ReadFile(Misc(kTreeCases[1]) + "/TOP1.ASC"), ExpectedHeaderBulletin());
  ExpectNoStrayFiles("mapped");
}

TEST_F(DosTreeTest, TheSystemFileSettingHoldsAPathTooLongForTheMenus) {
  const std::string deep = "a-folder-whose-name-alone-fills-forty-chars/";
  Config config = DosTreeSetup(kTreeCases[0]);
  fs::rename(PathOf("dosbox"), PathOf("tmp"));
  fs::create_directories(PathOf(deep));
  fs::rename(PathOf("tmp"), PathOf(deep + "dosbox"));
  config.system_file_path = "NOT/THERE/RENEGADE.DAT";  // the setting is used in its place
  WriteConfig(config);
  WriteFile("ZARVINE.INI", "system file = " + deep + "dosbox/c/RENEGADE/RENEGADE.DAT\n");
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(deep + "dosbox/c/RENEGADE/MISC/TOP1.ASC"), ExpectedHeaderBulletin());
}

TEST_F(ProgramTest, DirectoriesStoredWithoutTheirSeparatorHoldTheFiles) {
  WriteConfig(StandardSetup());
  WriteFile("bbs/RENEGADE.DAT", SystemFile("data", "bull"));
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin());
  EXPECT_EQ(ReadFile("bull/TOP2.ASC"), ExpectedBackgroundBulletin());
  EXPECT_FALSE(Exists("bullTOP1.ASC"));
}

// Each kind of bad ZARVINE.INI line once (the settings' own tests hold every case), and one that
// cannot be read: one line with its number, exit code 2, nothing written.
TEST_F(ProgramTest, ABadSettingsLineStopsTheRun) {
  struct Case {
    std::string ini;
    std::string expected_error;
  };
  const Case cases[] = {
      {"# comment\njunk\n",
       "zarvine: ZARVINE.INI: line 2: no \"=\" in \"junk\"; a line holds key = value, or a "
       "comment after \"#\"\n"},
      {" = value\n", "zarvine: ZARVINE.INI: line 1: no key before \"=\"\n"},
      {"\n\ncolo\x1Bur = red\n",
       "zarvine: ZARVINE.INI: line 3: unknown key \"colo\\x1Bur\"; the keys are drive X, layout, "
       "system file, exclude, skip locked out, list X, period X, week starts\n"},
      {"drive = /srv/dosbox/c\n",
       "zarvine: ZARVINE.INI: line 1: \"drive\" needs one letter A..Z after \"drive\", as in "
       "\"drive C\"\n"},
      {"exclude =\n",
       "zarvine: ZARVINE.INI: line 1: \"exclude\" has no value; it takes a caller's name\n"},
      {"layout = 1000\r\n",
       "zarvine: ZARVINE.INI: line 1: bad value \"1000\" for \"layout\"; it takes auto, 1567, "
       "512, 528 or 562\n"},
      {"layout = 562\nskip locked out = maybe\n",
       "zarvine: ZARVINE.INI: line 2: bad value \"maybe\" for \"skip locked out\"; it takes yes "
       "or no\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    WriteConfig(StandardSetup());
    WriteFile("ZARVINE.INI", c.ini);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.ini;
    EXPECT_EQ(result.err, c.expected_error) << c.ini;
    EXPECT_EQ(result.out, "") << c.ini;
    EXPECT_TRUE(Entries("bull").empty()) << c.ini;
  }
  fs::remove(PathOf("ZARVINE.INI"));
  fs::create_directory(PathOf("ZARVINE.INI"));
  const RunResult directory = Run();
  EXPECT_EQ(directory.exit_code, 2);
  EXPECT_EQ(directory.err, "zarvine: ZARVINE.INI: cannot read: not a regular file\n");
  EXPECT_TRUE(Entries("bull").empty());
}

// The settings files are read only by a generation run: the menus open with a bad one.
TEST_F(ProgramTest, OnlyAGenerationRunReadsTheSettingsFile) {
  const Bytes record = StandardSetup().Encode();
  WriteFile("ZARVINE.CFG", record);
  WriteFile("ZARVINE.INI", "junk\n");
  const RunResult help = Run({"/?"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(help.err, "");
}

// Control bytes in a stored path stop the run; the line shows them escaped, as it shows bytes
// that are not UTF-8.
TEST_F(ProgramTest, ControlBytesInStoredPathsStopTheRunWithTheEscapedPath) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string system_file_path;
    Bytes user_dir;
    Bytes bulletin_dir;
    std::string ini;
    std::string expected_error;
  };
  const Case cases[] = {
      {"NUL in UserFileDir", "bbs/RENEGADE.DAT", "da\0ta/"s, "bull/", "",
       "zarvine: user file directory da\\x00ta/ (from RENEGADE.DAT): holds a control byte; "
       "correct it in the BBS's own configuration\n"},
      {"ESC in BulletinDir", "bbs/RENEGADE.DAT", "data/", "bu\x1Bll/", "",
       "zarvine: bulletin directory bu\\x1Bll/ (from RENEGADE.DAT): holds a control byte; "
       "correct it in the BBS's own configuration\n"},
      {"ESC in SystemFilePath", "bbs/\x1BRENEGADE.DAT", "data/", "bull/", "",
       "zarvine: system file bbs/\\x1BRENEGADE.DAT (from ZARVINE.CFG): holds a control byte; "
       "correct it in 'ZARVINE /C', [G] Global Config.\n"},
      {"control byte in the system file setting", "bbs/RENEGADE.DAT", "data/", "bull/",
       "system file = bbs/\x01RENEGADE.DAT\n",
       "zarvine: system file bbs/\\x01RENEGADE.DAT (from ZARVINE.INI): holds a control byte; "
       "correct it in the \"system file\" setting of ZARVINE.INI\n"},
      {"byte above 127 in a missing BulletinDir", "bbs/RENEGADE.DAT", "data/", "gon\xE9/", "",
       "zarvine: bulletin directory gon\\xE9/ (from RENEGADE.DAT): no such directory on this "
       "machine; create it, or correct the path in the BBS's own configuration\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    config.system_file_path = c.system_file_path;
    WriteConfig(config);
    WriteFile("bbs/RENEGADE.DAT", SystemFile(c.user_dir, c.bulletin_dir));
    if (!c.ini.empty()) WriteFile("ZARVINE.INI", c.ini);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_TRUE(Entries("bull").empty()) << c.label;
  }
}

// A control byte in a bulletin's file name or its background's fails that bulletin alone.
TEST_F(ProgramTest, AControlByteInABulletinsFileNameFailsThatBulletinAlone) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    int failing;  // the bulletin that fails; the other is written
    std::function<void(Config&)> name;
    std::string expected_error;
  };
  const Case cases[] = {
      {"NUL in BulletinFile", 1, [](Config& c) { c.bulletin_file[0] = "T\0P1"s; },
       "zarvine: T\\x00P1.ASC (bulletin 1): the file name holds a control byte; correct it "
       "with 'ZARVINE /C', bulletin 1\n"},
      {"ESC in BackgroundFile", 2,
       [](Config& c) {
         c.background_file[1] =
             "BA\x1B"
             "CK2";
       },
       "zarvine: BA\\x1BCK2.BIN (background of bulletin 2): the file name holds a control "
       "byte; correct it with 'ZARVINE /C', bulletin 2\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    Config config = StandardSetup();
    c.name(config);
    WriteConfig(config);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2) << c.label;
    EXPECT_EQ(result.err, c.expected_error) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    if (c.failing == 1) {
      EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP2.ASC"})) << c.label;
      EXPECT_EQ(ReadFile("bull/TOP2.ASC"), ExpectedBackgroundBulletin()) << c.label;
    } else {
      EXPECT_EQ(Entries("bull"), (std::vector<std::string>{"TOP1.ASC"})) << c.label;
      EXPECT_EQ(ReadFile("bull/TOP1.ASC"), ExpectedHeaderBulletin()) << c.label;
    }
  }
}

// Values past five digits and a "K": the value text is chosen to fit six characters.
TEST_F(ProgramTest, LargeValuesFitTheirSixCharacters) {
  Config config = StandardSetup();
  WriteConfig(config);
  WriteFile("data/USERS.DAT", StandardUserFile() + UserRecord({"ZED", 0, 1048576, 0, 0}) +
                                  UserRecord({"YVONNE", 0, 100000, 0, 0}));
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Bytes expected = ExpectedHeaderBulletin();
  const Bytes alice = "|02|16 1. |10ALICE|08" + Repeat('.', 35) + "|15 100K\r\n";
  const Bytes nobody = "|02|16 2. |10<Nobody>|08" + Repeat('.', 32) + "|15 0K\r\n";
  const std::size_t at = expected.find(alice + nobody);
  ASSERT_NE(at, Bytes::npos);
  expected.replace(at, alice.size() + nobody.size(),
                   "|02|16 1. |10ZED|08" + Repeat('.', 37) + "|15 1024M\r\n" +  // 1048576 / 1024
                       "|02|16 2. |10YVONNE|08" + Repeat('.', 34) + "|15 98M\r\n");  // 97.66
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), expected);
}

// Each generation of the BBS's files, typed here from the BBS's record declarations: the size of
// its RENEGADE.DAT, where that keeps UserFileDir and BulletinDir (Str[40]), and where a user
// record keeps UserFlags and the counters (Words or LongInts).
struct Generation {
  std::size_t record_size;
  std::size_t system_size;
  std::size_t user_dir_at;
  std::size_t bulletin_dir_at;
  std::size_t flags_at;
  std::size_t upload_k_at;
  std::size_t download_k_at;
  bool longint_counts;  // false: Words
  std::size_t upload_files_at;
  std::size_t download_files_at;
  std::size_t calls_at;
  std::size_t posts_at;
};
constexpr Generation kEarliest = {1567, 8461, 0, 41, 373, 409, 413, false, 423, 425, 427, 429};
constexpr Generation kY2k = {512, 9473, 0, 41, 362, 399, 403, false, 431, 433, 435, 437};
constexpr Generation k110 = {528, 11323, 275, 316, 526, 470, 474, true, 462, 466, 478, 482};
constexpr Generation kCurrent = {562, 11392, 275, 316, 560, 490, 494, true, 482, 486, 498, 502};

constexpr char kJunk = '\x5A';  // what the BBS leaves after a string's characters

void PutLittleEndian(Bytes& bytes, std::size_t offset, std::int64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    bytes[offset + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
  }
}

// RENEGADE.DAT of `size` bytes, junk but for the two directories at the generation's places.
Bytes GenerationSystemFile(const Generation& g, std::size_t size, std::string_view user_dir,
                           std::string_view bulletin_dir) {
  Bytes bytes(size, kJunk);
  PutStr(bytes, g.user_dir_at, user_dir);
  PutStr(bytes, g.bulletin_dir_at, bulletin_dir);
  return bytes;
}

struct GenerationUser {
  std::string_view name;
  std::uint8_t flags = 0;  // the first UserFlags byte: 0x01 locked out, 0x02 deleted
  std::int64_t upload_k = 0;
  std::int64_t upload_files = 0;  // stored in its field's width
};

// One user record: junk everywhere but the name's length and characters, UserFlags and the six
// counters (every one but UploadK and UploadFiles 0).
Bytes GenerationRecord(const Generation& g, const GenerationUser& user) {
  Bytes bytes(g.record_size, kJunk);
  bytes[0] = static_cast<char>(user.name.size());
  std::copy(user.name.begin(), user.name.end(), bytes.begin() + 1);
  bytes[g.flags_at] = static_cast<char>(user.flags);
  bytes[g.flags_at + 1] = 0;
  PutLittleEndian(bytes, g.upload_k_at, user.upload_k, 4);
  PutLittleEndian(bytes, g.download_k_at, 0, 4);
  const std::size_t width = g.longint_counts ? 4 : 2;
  PutLittleEndian(bytes, g.upload_files_at, user.upload_files, width);
  for (const std::size_t at : {g.download_files_at, g.calls_at, g.posts_at}) {
    PutLittleEndian(bytes, at, 0, width);
  }
  return bytes;
}

Bytes GenerationUserFile(const Generation& g, std::initializer_list<GenerationUser> users) {
  Bytes file;
  for (const GenerationUser& user : users) file += GenerationRecord(g, user);
  return file;
}

// A header-layout box of style 1 (line colours 2, 10, 8, 15) and its ranked lines: the dots fill
// the name to 40 columns, the value follows a space.
Bytes ExpectedList(std::string_view title,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> lines) {
  const std::size_t width = title.size() + 4;
  Bytes b = "|15|16" + Repeat('\xDC', width) + kCRLF;
  b += "|07|16\xDB\xDB|01|23" + Bytes(title) + "|07|16\xDB\xDB" + kCRLF;
  b += "|08|16" + Repeat('\xDF', width) + kCRLF;
  b += kCRLF;
  int position = 0;
  for (const auto& [name, value] : lines) {
    b += "|02|16 " + std::to_string(++position) + ". |10" + Bytes(name) + "|08" +
         Repeat('.', 40 - name.size()) + "|15 " + Bytes(value) + kCRLF;
  }
  return b;
}

// Bulletin 1 stacks A and C (two lines each) in the header layout; bulletin 2 is active with
// nothing to show.
Config GenerationConfig() {
  Config config;
  config.active[0] = 1;
  config.bulletin_file[0] = "TOP1";
  config.contents[0] = kLetterA | 0x08;  // A and C
  config.user_counts[0] = 2;
  config.user_counts[2] = 2;
  config.active[1] = 1;
  config.bulletin_file[1] = "EMPTY";
  return config;
}

TEST_F(ProgramTest, EveryGenerationsFilesRankExactly) {
  struct Case {
    const char* label;
    Generation g;
    std::size_t system_size;  // RENEGADE.DAT's size
    const char* ini;          // ZARVINE.INI, or null for none
    std::int64_t alice_files, bob_files, carol_files;
    const char* alice_files_text;
    const char* bob_files_text;
    bool at7;
  };
  const Case cases[] = {
      // Words: 65535 at most, and CAROL's 3 below BOB's 700.
      {"1567", kEarliest, 8461, nullptr, 65535, 700, 3, "65535", "700", true},
      {"512", kY2k, 9473, nullptr, 65535, 700, 3, "65535", "700", false},
      // LongInts: past 65535, and a negative count ranks below every other.
      {"528", k110, 11323, nullptr, 1234567, 70000, -3, "1235k", "70000", false},
      {"528, an older build's size", k110, 12597, nullptr, 1234567, 70000, -3, "1235k", "70000",
       false},
      {"562", kCurrent, 11392, nullptr, 1234567, 70000, -3, "1235k", "70000", false},
      {"562, 1.40's size", kCurrent, 11473, nullptr, 1234567, 70000, -3, "1235k", "70000", false},
      // The setting wins over the size: an earliest-generation size read as the current layout.
      {"layout = 562 over 8461 bytes", kCurrent, 8461, "layout = 562\n", 1234567, 70000, -3,
       "1235k", "70000", false},
      {"layout = 1567 over 11392 bytes", kEarliest, 11392, "# named\nLAYOUT = 1567\n", 65535, 700,
       3, "65535", "700", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(PathOf("bull"));
    fs::remove(PathOf("ZARVINE.INI"));
    WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(c.g, c.system_size, "data/", "bull/"));
    Bytes users = GenerationUserFile(
        c.g, {
                 {"NEW USER", 0, 1000000000, 99999},  // the template and the sysop: never ranked
                 {"SYSOP", 0, 1000000000, 99999},
                 {"ALICE", 0, 1048576, c.alice_files},
                 {"BOB", 0, 70000, c.bob_files},
                 {"CAROL", 0, -5, c.carol_files},
                 {"GONE", 0x02, 2000000000, 60000},  // deleted: in no list
             });
    users += Bytes(c.g.record_size / 2, kJunk);  // a partial record at the end: ignored
    WriteFile("data/USERS.DAT", users);
    fs::create_directories(PathOf("bull"));
    if (c.ini != nullptr) WriteFile("ZARVINE.INI", c.ini);
    WriteConfig(GenerationConfig());

    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Bytes lead = c.at7 ? "@7" : "";
    // 1048576 K is 1024 M; 70000 K fits as it is.
    EXPECT_EQ(ReadFile("bull/TOP1.ASC"),
              lead + ExpectedList("Top Uploaders in K", {{"ALICE", "1024M"}, {"BOB", "70000K"}}) +
                  kCRLF +
                  ExpectedList("Top Uploaders in Files",
                               {{"ALICE", c.alice_files_text}, {"BOB", c.bob_files_text}}));
    EXPECT_EQ(ReadFile("bull/EMPTY.ASC"), lead);
  }
}

TEST_F(ProgramTest, AUserFileTheLayoutDoesNotFitStopsTheRun) {
  struct Case {
    const char* label;
    Bytes system;
    Bytes users;
    const char* ini;
    std::string line;
  };
  const Bytes sysop_1567 = GenerationUserFile(kEarliest, {{"NEW USER"}, {"SYSOP"}});
  const Case cases[] = {
      {"one record", GenerationSystemFile(kEarliest, 8461, "data/", "bull/"),
       GenerationUserFile(kEarliest, {{"NEW USER"}}), nullptr,
       "zarvine: USERS.DAT (data/USERS.DAT): holds no user records: 1567 bytes, fewer than two "
       "whole 1567-byte records (the new-user template and the sysop)\n"},
      {"one record and part of one", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"),
       GenerationUserFile(kCurrent, {{"NEW USER"}}) + Bytes(300, kJunk), nullptr,
       "zarvine: USERS.DAT (data/USERS.DAT): holds no user records: 862 bytes, fewer than two "
       "whole 562-byte records (the new-user template and the sysop)\n"},
      {"nothing", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"), "", "layout = 528\n",
       "zarvine: USERS.DAT (data/USERS.DAT): holds no user records: 0 bytes, fewer than two "
       "whole 528-byte records (the new-user template and the sysop)\n"},
      // An upgrade half done: the current RENEGADE.DAT beside the earliest USERS.DAT, whose
      // byte 562 is junk where the 562-byte sysop record would start.
      {"a half-done upgrade", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"), sysop_1567,
       nullptr,
       "zarvine: USERS.DAT (data/USERS.DAT): the sysop record (record 1) has no plausible name at "
       "the 562-byte layout picked from RENEGADE.DAT's size, 11392 bytes; a half-done upgrade? "
       "set \"layout = 1567\", \"512\", \"528\" or \"562\" in ZARVINE.INI for the generation "
       "that wrote this user file\n"},
      {"a size of no generation", GenerationSystemFile(kEarliest, 9000, "data/", "bull/"),
       GenerationUserFile(kEarliest, {{"NEW USER"}, {""}}), nullptr,
       "zarvine: USERS.DAT (data/USERS.DAT): the sysop record (record 1) has no plausible name at "
       "the 1567-byte layout read for a RENEGADE.DAT of 9000 bytes, a size of no known "
       "generation; set \"layout = 1567\", \"512\", \"528\" or \"562\" in ZARVINE.INI for the "
       "generation that wrote this user file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(PathOf("ZARVINE.INI"));
    WriteFile("bbs/RENEGADE.DAT", c.system);
    WriteFile("data/USERS.DAT", c.users);
    fs::create_directories(PathOf("bull"));
    if (c.ini != nullptr) WriteFile("ZARVINE.INI", c.ini);
    WriteConfig(GenerationConfig());
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Entries("bull").empty());
  }
  // The half-done upgrade runs once the setting names the user file's generation; so does the
  // earliest generation's own size, which needs no sysop name.
  // (The named layout reads the directories at its own places too.)
  Bytes both_places = GenerationSystemFile(kCurrent, 11392, "data/", "bull/");
  PutStr(both_places, 0, "data/");
  PutStr(both_places, 41, "bull/");
  WriteFile("bbs/RENEGADE.DAT", both_places);
  WriteFile("data/USERS.DAT", sysop_1567);
  WriteFile("ZARVINE.INI", "layout = 1567\n");
  const Bytes nobody_a =
      ExpectedList("Top Uploaders in K", {{"<Nobody>", "0K"}, {"<Nobody>", "0K"}});
  const Bytes nobody_c =
      ExpectedList("Top Uploaders in Files", {{"<Nobody>", "0"}, {"<Nobody>", "0"}});
  const RunResult named = Run();
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(ReadFile("bull/TOP1.ASC"), "@7" + nobody_a + kCRLF + nobody_c);
  fs::remove(PathOf("ZARVINE.INI"));
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kEarliest, 8461, "data/", "bull/"));
  WriteFile("data/USERS.DAT", GenerationUserFile(kEarliest, {{"NEW USER"}, {""}}));
  const RunResult earliest = Run();
  EXPECT_EQ(earliest.exit_code, 0) << earliest.err;
}

TEST_F(ProgramTest, ExcludedAndLockedOutCallersAreInNoList) {
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"));
  WriteFile("data/USERS.DAT",
            GenerationUserFile(kCurrent, {
                                             {"NEW USER"},
                                             {"SYSOP"},
                                             {"Alice", 0, 5000},
                                             {"M\x9ALLER", 0, 4000},  // Ü in CP437
                                             {"LOCKED", 0x01, 3000},
                                             {"GONE", 0x02, 2000},
                                             {"CAROL", 0, 1000},
                                         }));
  fs::create_directories(PathOf("bull"));
  Config config = GenerationConfig();
  config.contents[0] = kLetterA;
  config.user_counts[0] = 3;
  WriteConfig(config);
  struct Case {
    const char* label;
    const char* ini;
    Bytes list;
  };
  const Case cases[] = {
      // ASCII letters match without regard to case; "Ü" (UTF-8 here) matches its CP437 byte.
      {"excluded, locked out ranked", "exclude = alice\nexclude = M\xC3\x9CLLER\n",
       ExpectedList("Top Uploaders in K",
                    {{"LOCKED", "3000K"}, {"CAROL", "1000K"}, {"<Nobody>", "0K"}})},
      {"excluded and locked out off",
       "exclude = alice\nexclude = M\xC3\x9CLLER\nskip locked out = yes\n",
       ExpectedList("Top Uploaders in K",
                    {{"CAROL", "1000K"}, {"<Nobody>", "0K"}, {"<Nobody>", "0K"}})},
      // A lower-case "ü" is another letter: only ASCII letters are compared without case.
      {"only the locked out off",
       "exclude = M\xC3\xBCLLER\nexclude = ALIC\nskip locked out = yes\n",
       ExpectedList("Top Uploaders in K",
                    {{"Alice", "5000K"}, {"M\x9ALLER", "4000K"}, {"CAROL", "1000K"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("ZARVINE.INI", c.ini);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile("bull/TOP1.ASC"), c.list);
  }
}

}  // namespace

namespace {

// Where each generation keeps the counters past the six (from the BBS's record declarations),
// 0 where it keeps none; every counter here a Longint but the 1567 and 512 layouts' Words (and
// the 1567 layout's Integer file points, 2 bytes).
struct MoreFields {
  Generation g;
  std::size_t time_online_at, email_sent_at, feedback_at, file_points_at;
  std::size_t word_size;  // the bytes of EmailSent and Feedback (and of the 1567 FilePoints)
};
constexpr MoreFields kMoreEarliest = {kEarliest, 405, 431, 433, 421, 2};
constexpr MoreFields kMoreY2k = {kY2k, 395, 439, 441, 0, 2};
constexpr MoreFields kMore110 = {k110, 426, 486, 490, 0, 4};
constexpr MoreFields kMoreCurrent = {kCurrent, 430, 506, 510, 530, 4};

struct MoreUser {
  std::string_view name;
  std::uint8_t flags = 0;
  std::int64_t upload_k = 0, download_k = 0, time_online = 0, email_sent = 0, feedback = 0,
               file_points = 0;
};

// One record: junk but for the name, UserFlags, the kilobyte totals, the four counts 0 and the
// four further counters.
Bytes MoreRecord(const MoreFields& f, const MoreUser& user) {
  Bytes bytes = GenerationRecord(f.g, {user.name, user.flags, user.upload_k, 0});
  PutLittleEndian(bytes, f.g.download_k_at, user.download_k, 4);
  PutLittleEndian(bytes, f.time_online_at, user.time_online, 4);
  PutLittleEndian(bytes, f.email_sent_at, user.email_sent, f.word_size);
  PutLittleEndian(bytes, f.feedback_at, user.feedback, f.word_size);
  if (f.file_points_at != 0) {
    PutLittleEndian(bytes, f.file_points_at, user.file_points, f.g.record_size == 1567 ? 2 : 4);
  }
  return bytes;
}

Bytes MoreUserFile(const MoreFields& f, std::initializer_list<MoreUser> users) {
  Bytes file;
  for (const MoreUser& user : users) file += MoreRecord(f, user);
  return file;
}

// Bulletin 1 stacks A, B and C, bulletin 2 D, E and F, three lines each, titled for what the
// lists rank below.
Config MoreConfig() {
  Config config;
  config.active[0] = config.active[1] = 1;
  config.bulletin_file[0] = "MORE1";
  config.bulletin_file[1] = "MORE2";
  config.contents[0] = 0x02 | 0x04 | 0x08;  // A, B, C
  config.contents[1] = 0x10 | 0x20 | 0x40;  // D, E, F
  const char* titles[] = {"Most Minutes Online", "Most E-mail",   "Most Feedback",
                          "File Points",         "Upload Ratios", "Minutes Again",
                          "Top Post/Call Ratios"};
  for (std::size_t s = 0; s < 7; ++s) {
    config.titles[s] = titles[s];
    config.user_counts[s] = 3;
  }
  return config;
}

constexpr char kMoreLists[] =
    "list A = minutes online\nlist B = email sent\nlist C = feedback\nlist D = file points\n"
    "list E = upload ratio\nlist F = Minutes Online\nexclude = eve\n";

// Each further statistic through a whole run of the current generation: ties to the earlier
// record, the deleted caller in no list, the locked-out one ranked unless skipped, the excluded
// one in none; the upload ratio with DownloadK 0 or negative divided by 1; one statistic on two
// letters.
TEST_F(ProgramTest, EveryFurtherStatisticRanksThroughARun) {
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"));
  WriteFile(
      "data/USERS.DAT",
      MoreUserFile(kMoreCurrent, {
                                     {"NEW USER", 0, 9000, 1, 9000, 9000, 9000, 9000},
                                     {"SYSOP", 0, 9000, 1, 9000, 9000, 9000, 9000},
                                     {"ANN", 0, 300, 100, 90, 4, 1, 0},
                                     {"BEN", 0, 50, 0, 120, 4, 0, 70000},
                                     {"CY", 0x01, 70, -8, 90, 0, 2, 5},               // locked out
                                     {"DOT", 0x02, 5000, 1, 5000, 5000, 5000, 5000},  // deleted
                                     {"EVE", 0, 900, 1, 200, 9, 9, 9},                // excluded
                                     {"FAY", 0, 1, 2, 90, 4, 1, 5},
                                 }));
  fs::create_directories(PathOf("bull"));
  WriteConfig(MoreConfig());
  struct Case {
    const char* label;
    std::string ini;
    Bytes more1, more2;
  };
  const Bytes minutes =
      ExpectedList("Most Minutes Online", {{"BEN", "120"}, {"ANN", "90"}, {"CY", "90"}});
  const Case cases[] = {
      {"locked out ranked", kMoreLists,
       minutes + kCRLF + ExpectedList("Most E-mail", {{"ANN", "4"}, {"BEN", "4"}, {"FAY", "4"}}) +
           kCRLF + ExpectedList("Most Feedback", {{"CY", "2"}, {"ANN", "1"}, {"FAY", "1"}}),
       ExpectedList("File Points", {{"BEN", "70000"}, {"CY", "5"}, {"FAY", "5"}}) + kCRLF +
           ExpectedList("Upload Ratios", {{"CY", "70.00"}, {"BEN", "50.00"}, {"ANN", "3.00"}}) +
           kCRLF + ExpectedList("Minutes Again", {{"BEN", "120"}, {"ANN", "90"}, {"CY", "90"}})},
      {"locked out skipped", std::string(kMoreLists) + "skip locked out = yes\n",
       ExpectedList("Most Minutes Online", {{"BEN", "120"}, {"ANN", "90"}, {"FAY", "90"}}) + kCRLF +
           ExpectedList("Most E-mail", {{"ANN", "4"}, {"BEN", "4"}, {"FAY", "4"}}) + kCRLF +
           ExpectedList("Most Feedback", {{"ANN", "1"}, {"FAY", "1"}, {"<Nobody>", "0"}}),
       ExpectedList("File Points", {{"BEN", "70000"}, {"FAY", "5"}, {"<Nobody>", "0"}}) + kCRLF +
           ExpectedList("Upload Ratios", {{"BEN", "50.00"}, {"ANN", "3.00"}, {"FAY", "0.50"}}) +
           kCRLF + ExpectedList("Minutes Again", {{"BEN", "120"}, {"ANN", "90"}, {"FAY", "90"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("ZARVINE.INI", c.ini);
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile("bull/MORE1.ASC"), c.more1);
    EXPECT_EQ(ReadFile("bull/MORE2.ASC"), c.more2);
  }
}

// The earliest generation keeps its counts in Words and its file points in a signed Integer:
// 65535 e-mails, and negative file points count as 0.
TEST_F(ProgramTest, TheEarliestGenerationsFurtherCountersRankAsStored) {
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kEarliest, 8461, "data/", "bull/"));
  WriteFile("data/USERS.DAT", MoreUserFile(kMoreEarliest, {
                                                              {"NEW USER"},
                                                              {"SYSOP"},
                                                              {"ANN", 0, 0, 0, 70000, 65535, 2, -1},
                                                              {"BEN", 0, 0, 0, 3, 1, 1, 32767},
                                                          }));
  fs::create_directories(PathOf("bull"));
  WriteConfig(MoreConfig());
  WriteFile("ZARVINE.INI", kMoreLists);
  const RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(
      ReadFile("bull/MORE1.ASC"),
      "@7" +
          ExpectedList("Most Minutes Online", {{"ANN", "70000"}, {"BEN", "3"}, {"<Nobody>", "0"}}) +
          kCRLF + ExpectedList("Most E-mail", {{"ANN", "65535"}, {"BEN", "1"}, {"<Nobody>", "0"}}) +
          kCRLF + ExpectedList("Most Feedback", {{"ANN", "2"}, {"BEN", "1"}, {"<Nobody>", "0"}}));
  // ANN's file points, FF FF, are -1; nobody uploaded, so no upload ratio is above 0.
  EXPECT_EQ(
      ReadFile("bull/MORE2.ASC"),
      "@7" + ExpectedList("File Points", {{"BEN", "32767"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}}) +
          kCRLF +
          ExpectedList("Upload Ratios",
                       {{"<Nobody>", "0.00"}, {"<Nobody>", "0.00"}, {"<Nobody>", "0.00"}}) +
          kCRLF +
          ExpectedList("Minutes Again", {{"ANN", "70000"}, {"BEN", "3"}, {"<Nobody>", "0"}}));
}

// A statistic the generation's records do not hold stops the run after the user file is found
// fitting, before the bulletin directory is looked at: one line, nothing written.
TEST_F(ProgramTest, FilePointsOnAGenerationWithoutThemStopTheRun) {
  struct Case {
    MoreFields f;
    std::size_t system_size;
    std::string line;
  };
  const Case cases[] = {
      {kMoreY2k, 9473,
       "zarvine: ZARVINE.INI: line 2: list D = file points: the 512-byte user records of this "
       "BBS hold no file points; choose another statistic for the list\n"},
      {kMore110, 11323,
       "zarvine: ZARVINE.INI: line 2: list D = file points: the 528-byte user records of this "
       "BBS hold no file points; choose another statistic for the list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.g.record_size);
    // No bulletin directory: the stop comes before it is missed.
    fs::remove_all(PathOf("bull"));
    WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(c.f.g, c.system_size, "data/", "bull/"));
    WriteFile("data/USERS.DAT", MoreUserFile(c.f, {{"NEW USER"}, {"SYSOP"}, {"ANN", 0, 1, 1, 5}}));
    WriteConfig(MoreConfig());
    WriteFile("ZARVINE.INI", "list A = minutes online\nlist D = file points\n");
    const std::vector<std::string> before = Entries(".");
    const RunResult result = Run();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(Entries("."), before);
  }
}

// ZARVINE_TODAY for the runs of one test (each test is a process of its own).
void SetToday(const char* today) { ::setenv("ZARVINE_TODAY", today, 1); }

// The bytes of ZARVINE.SNP for `rows` user records (from record 2) in `baselines` baselines of
// `columns` counter columns each, in one block: header, entries, the block's checksum, trailer.
std::uintmax_t SnapshotSize(std::size_t rows, std::size_t baselines, std::size_t columns) {
  return 64 + rows * baselines * (8 + 4 * columns) + 8 + 32;
}

// Minutes online all time (A) and over the week (B), in every generation: the week's are the
// minutes now less the baseline's of Monday; a caller new since counts from zero, a deleted one
// in no list, and one whose minutes the sysop lowered counts 0 for the rest of the week, even
// once they grow again. C, uploaded files, ranks nobody.
TEST_F(ProgramTest, MinutesOnlineOverAWeekInEveryGeneration) {
  struct Case {
    MoreFields f;
    std::size_t system_size;
  };
  const Case cases[] = {
      {kMoreEarliest, 8461}, {kMoreY2k, 9473}, {kMore110, 11323}, {kMoreCurrent, 11392}};
  const Bytes nobody_c =
      ExpectedList("Most Feedback", {{"<Nobody>", "0"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}});
  struct Day {
    const char* today;
    std::vector<MoreUser> users;  // from record 2; 0 and 1 are the new-user template and SYSOP
    Bytes all_time, week;         // lists A and B
    std::vector<std::string> warnings;
  };
  const std::vector<Day> days = {
      // Monday: the baseline is taken, nothing happened since.
      {"2027-01-04",
       {{"ANN", 0, 0, 0, 100},
        {"BEN", 0, 0, 0, 70000},
        {"EVE", 0, 0, 0, 300},
        {"DOT", 0x02, 0, 0, 10}},
       ExpectedList("Most Minutes Online", {{"BEN", "70000"}, {"EVE", "300"}, {"ANN", "100"}}),
       ExpectedList("Most E-mail", {{"<Nobody>", "0"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}}),
       {"zarvine: warning: week lists count from 2027-01-04"}},
      // Wednesday: ANN +90, BEN +30 (past 65535), EVE lowered by the sysop (frozen: 0), DOT
      // deleted with +890, CY new (all his 40).
      {"2027-01-06",
       {{"ANN", 0, 0, 0, 190},
        {"BEN", 0, 0, 0, 70030},
        {"EVE", 0, 0, 0, 250},
        {"DOT", 0x02, 0, 0, 900},
        {"CY", 0, 0, 0, 40}},
       ExpectedList("Most Minutes Online", {{"BEN", "70030"}, {"EVE", "250"}, {"ANN", "190"}}),
       ExpectedList("Most E-mail", {{"ANN", "90"}, {"CY", "40"}, {"BEN", "30"}}),
       {}},
      // Thursday: EVE's minutes grow past the baseline's 300 again, and still count 0.
      {"2027-01-07",
       {{"ANN", 0, 0, 0, 200},
        {"BEN", 0, 0, 0, 70030},
        {"EVE", 0, 0, 0, 400},
        {"DOT", 0x02, 0, 0, 900},
        {"CY", 0, 0, 0, 45}},
       ExpectedList("Most Minutes Online", {{"BEN", "70030"}, {"EVE", "400"}, {"ANN", "200"}}),
       ExpectedList("Most E-mail", {{"ANN", "100"}, {"CY", "45"}, {"BEN", "30"}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.g.record_size);
    fs::remove_all(PathOf("bull"));
    fs::remove(PathOf("ZARVINE.SNP"));
    fs::remove(PathOf("ZARVINE.SNP.OLD"));
    fs::create_directories(PathOf("bull"));
    WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(c.f.g, c.system_size, "data/", "bull/"));
    WriteConfig(MoreConfig());
    WriteFile("ZARVINE.INI", "list A = minutes online\nlist B = minutes online\nperiod B = week\n");
    for (const Day& day : days) {
      SCOPED_TRACE(day.today);
      Bytes users = MoreRecord(c.f, {"NEW USER"}) + MoreRecord(c.f, {"SYSOP"});
      for (const MoreUser& user : day.users) users += MoreRecord(c.f, user);
      WriteFile("data/USERS.DAT", users);
      SetToday(day.today);
      const RunResult result = Run();
      EXPECT_EQ(result.exit_code, 0) << result.err;
      std::string warnings;
      for (const std::string& line : day.warnings) warnings += line + "\n";
      EXPECT_EQ(result.err, warnings);
      // Only the earliest generation's bulletins start with "@7".
      const Bytes start = c.f.g.record_size == 1567 ? "@7" : "";
      EXPECT_EQ(ReadFile("bull/MORE1.ASC"),
                start + day.all_time + kCRLF + day.week + kCRLF + nobody_c);
      // The week's baseline of Monday's four records, a column of minutes beside the six.
      EXPECT_EQ(fs::file_size(PathOf("ZARVINE.SNP")), SnapshotSize(4, 1, 7));
    }
  }
}

// The week's column of minutes online: taken when a list of the week comes to rank them (the
// week begins anew: no value from a baseline that lacked them), kept while the week goes on
// without such a list, dropped at the roll-over that finds none (ZARVINE.SNP 4 bytes a record
// and baseline smaller again). ANN and BEN are records 2 and 3; A ranks minutes online all time.
TEST_F(ProgramTest, AWeekColumnOfMinutesComesAndGoesWithItsLists) {
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"));
  fs::create_directories(PathOf("bull"));
  WriteConfig(MoreConfig());
  const std::string lists_b =
      "zarvine: warning: list B ranks minutes online, which the week baseline of ";
  const Bytes nobody_c =
      ExpectedList("Most Feedback", {{"<Nobody>", "0"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}});
  const Bytes nobody_b =
      ExpectedList("Most E-mail", {{"<Nobody>", "0"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}});
  struct Day {
    const char* today;
    std::string ini;
    std::int64_t ann, ben;  // their minutes online
    std::vector<std::string> warnings;
    std::uintmax_t snapshot_size;
    Bytes week;            // list B, when it ranks minutes online (else not looked at)
    Bytes last_week = "";  // list C (empty: nobody)
  };
  struct Case {
    const char* label;
    std::vector<Day> days;
  };
  const char* minutes_week = "list A = minutes online\nlist B = minutes online\nperiod B = week\n";
  const std::string minutes_last =
      std::string(minutes_week) + "list C = minutes online\nperiod C = last week\n";
  const std::string no_last_week =
      "zarvine: warning: last week lists are empty: there is no week baseline before the one of "
      "2027-01-";
  const Case cases[] = {
      // Monday's ZARVINE.SNP is one of version 3 with the six columns alone.
      {"a list line changed mid-week",
       {{"2027-01-04",
         "list A = minutes online\nperiod B = week\n",
         100,
         50,
         {"zarvine: warning: week lists count from 2027-01-04"},
         SnapshotSize(2, 1, 6),
         ""},
        {"2027-01-06",
         minutes_week,
         190,
         50,
         {lists_b + "2027-01-04 does not keep: week lists begin anew from 2027-01-06, and last "
                    "week lists are empty",
          "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04"},
         SnapshotSize(2, 1, 7),
         nobody_b},
        {"2027-01-07",
         minutes_week,
         250,
         80,
         {"zarvine: warning: week lists count from 2027-01-06, not 2027-01-04"},
         SnapshotSize(2, 1, 7),
         ExpectedList("Most E-mail", {{"ANN", "60"}, {"BEN", "30"}, {"<Nobody>", "0"}})}}},
      {"a period added to a list of minutes mid-week",
       {{"2027-01-04",
         "list A = minutes online\nlist B = minutes online\nperiod C = week\n",
         100,
         50,
         {"zarvine: warning: week lists count from 2027-01-04"},
         SnapshotSize(2, 1, 6),
         ExpectedList("Most E-mail", {{"ANN", "100"}, {"BEN", "50"}, {"<Nobody>", "0"}})},
        {"2027-01-06",
         "list A = minutes online\nlist B = minutes online\nperiod B = week\nperiod C = week\n",
         190,
         50,
         {lists_b + "2027-01-04 does not keep: week lists begin anew from 2027-01-06, and last "
                    "week lists are empty",
          "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04"},
         SnapshotSize(2, 1, 7),
         nobody_b}}},
      // With C on last week's minutes: BEN's, lowered on Wednesday, are frozen in the baseline
      // that becomes the previous one, so last week counts 0 for him.
      {"the column kept to the roll-over while a list ranks it",
       {{"2027-01-04",
         minutes_last,
         100,
         50,
         {"zarvine: warning: week lists count from 2027-01-04", no_last_week + "04"},
         SnapshotSize(2, 1, 7),
         nobody_b},
        {"2027-01-06",
         minutes_last,
         150,
         40,
         {no_last_week + "04"},
         SnapshotSize(2, 1, 7),
         ExpectedList("Most E-mail", {{"ANN", "50"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}})},
        {"2027-01-11",
         minutes_last,
         190,
         60,
         {},
         SnapshotSize(2, 2, 7),
         nobody_b,
         ExpectedList("Most Feedback", {{"ANN", "90"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}})},
        {"2027-01-12",
         minutes_last,
         200,
         60,
         {},
         SnapshotSize(2, 2, 7),
         ExpectedList("Most E-mail", {{"ANN", "10"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}}),
         ExpectedList("Most Feedback", {{"ANN", "90"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}})}}},
      {"the column dropped at the roll-over that finds no list of it",
       {{"2027-01-04",
         minutes_week,
         100,
         50,
         {"zarvine: warning: week lists count from 2027-01-04"},
         SnapshotSize(2, 1, 7),
         nobody_b},
        // No list ranks the minutes now, but the column stays to the end of the week.
        {"2027-01-06",
         "list A = minutes online\nperiod B = week\n",
         190,
         60,
         {},
         SnapshotSize(2, 1, 7),
         ""},
        {"2027-01-11",
         "list A = minutes online\nperiod B = week\n",
         190,
         60,
         {},
         SnapshotSize(2, 2, 6),
         ""},
        // Ranked again: the week's baselines lack them once more.
        {"2027-01-12",
         minutes_week,
         200,
         60,
         {lists_b + "2027-01-11 does not keep: week lists begin anew from 2027-01-12, and last "
                    "week lists are empty",
          "zarvine: warning: week lists count from 2027-01-12, not 2027-01-11"},
         SnapshotSize(2, 1, 7),
         nobody_b}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(PathOf("ZARVINE.SNP"));
    fs::remove(PathOf("ZARVINE.SNP.OLD"));
    for (const Day& day : c.days) {
      SCOPED_TRACE(day.today);
      WriteFile("ZARVINE.INI", day.ini);
      WriteFile("data/USERS.DAT", MoreUserFile(kMoreCurrent, {{"NEW USER"},
                                                              {"SYSOP"},
                                                              {"ANN", 0, 0, 0, day.ann},
                                                              {"BEN", 0, 0, 0, day.ben}}));
      SetToday(day.today);
      const RunResult result = Run();
      EXPECT_EQ(result.exit_code, 0) << result.err;
      std::string warnings;
      for (const std::string& line : day.warnings) warnings += line + "\n";
      EXPECT_EQ(result.err, warnings);
      EXPECT_EQ(fs::file_size(PathOf("ZARVINE.SNP")), day.snapshot_size);
      if (day.week.empty()) continue;
      const Bytes all_time = ExpectedList(
          "Most Minutes Online",
          {{"ANN", std::to_string(day.ann)}, {"BEN", std::to_string(day.ben)}, {"<Nobody>", "0"}});
      EXPECT_EQ(ReadFile("bull/MORE1.ASC"), all_time + kCRLF + day.week + kCRLF +
                                                (day.last_week.empty() ? nobody_c : day.last_week));
    }
  }
}

// A week of minutes online that starts over (six of ten callers hold other names since Monday):
// the run takes its baseline again from its own records, the column of minutes with it, and the
// next day's week counts from there.
TEST_F(ProgramTest, AWeekOfMinutesStartedOverKeepsItsColumn) {
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"));
  fs::create_directories(PathOf("bull"));
  WriteConfig(MoreConfig());
  WriteFile("ZARVINE.INI", "list A = minutes online\nlist B = minutes online\nperiod B = week\n");
  // Minutes of each caller U0..U9 (records 2 to 11); from Wednesday on U4..U9 are V4..V9.
  const auto users = [](std::vector<std::int64_t> minutes, bool renamed) {
    Bytes bytes = MoreRecord(kMoreCurrent, {"NEW USER"}) + MoreRecord(kMoreCurrent, {"SYSOP"});
    for (std::size_t i = 0; i < minutes.size(); ++i) {
      const std::string name = std::string(renamed && i >= 4 ? "V" : "U") + std::to_string(i);
      bytes += MoreRecord(kMoreCurrent, {name, 0, 0, 0, minutes[i]});
    }
    return bytes;
  };
  WriteFile("data/USERS.DAT", users({100, 110, 120, 130, 140, 150, 160, 170, 180, 190}, false));
  SetToday("2027-01-04");
  ASSERT_EQ(Run().exit_code, 0);

  WriteFile("data/USERS.DAT", users({105, 115, 125, 135, 147, 157, 167, 177, 187, 197}, true));
  SetToday("2027-01-06");
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "zarvine: warning: 6 of the 10 user records of the week baseline of 2027-01-04 now "
            "hold another name or a lower counter, so the user file was packed, renumbered or "
            "restored from a backup: week lists begin anew from 2027-01-06, and last week lists "
            "are empty\n"
            "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04\n");
  const Bytes nobody_b =
      ExpectedList("Most E-mail", {{"<Nobody>", "0"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}});
  const Bytes nobody_c =
      ExpectedList("Most Feedback", {{"<Nobody>", "0"}, {"<Nobody>", "0"}, {"<Nobody>", "0"}});
  EXPECT_EQ(ReadFile("bull/MORE1.ASC"),
            ExpectedList("Most Minutes Online", {{"V9", "197"}, {"V8", "187"}, {"V7", "177"}}) +
                kCRLF + nobody_b + kCRLF + nobody_c);
  EXPECT_EQ(fs::file_size(PathOf("ZARVINE.SNP")), SnapshotSize(10, 1, 7));

  // Thursday: U0 +20, V5 +3, V9 +50 since Wednesday's baseline.
  WriteFile("data/USERS.DAT", users({125, 115, 125, 135, 147, 160, 167, 177, 187, 247}, true));
  SetToday("2027-01-07");
  result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "zarvine: warning: week lists count from 2027-01-06, not 2027-01-04\n");
  EXPECT_EQ(ReadFile("bull/MORE1.ASC"),
            ExpectedList("Most Minutes Online", {{"V9", "247"}, {"V8", "187"}, {"V7", "177"}}) +
                kCRLF + ExpectedList("Most E-mail", {{"V9", "50"}, {"U0", "20"}, {"V5", "3"}}) +
                kCRLF + nobody_c);
  EXPECT_EQ(fs::file_size(PathOf("ZARVINE.SNP")), SnapshotSize(10, 1, 7));
}

// A list in an active bulletin that ranks another statistic than its letter's own while it
// keeps its letter's first-run title: a warning naming both, every run; none once retitled,
// none for a list in no active bulletin, none for a list that names its own statistic.
TEST_F(ProgramTest, AListKeepingItsLettersTitleOverAnotherStatisticIsAWarning) {
  WriteFile("bbs/RENEGADE.DAT", GenerationSystemFile(kCurrent, 11392, "data/", "bull/"));
  WriteFile("data/USERS.DAT",
            MoreUserFile(kMoreCurrent, {{"NEW USER"}, {"SYSOP"}, {"ANN", 0, 1, 1, 5}}));
  fs::create_directories(PathOf("bull"));
  const std::string warning_a =
      "zarvine: warning: list A ranks minutes online (ZARVINE.INI line 2) but keeps the title of "
      "uploaded kilobytes, \"Top Uploaders in K\"; give it its own title with 'ZARVINE /C'\n";
  struct Case {
    const char* label;
    const char* title_a;
    std::uint8_t contents;  // bulletin 1's lists
    const char* ini;
    std::string err;
  };
  const Case cases[] = {
      {"first-run title", "Top Uploaders in K", 0x02 | 0x08,
       "list C = uploaded files\nlist A = minutes online\n", warning_a},
      {"retitled", "Most Minutes Online", 0x02 | 0x08, "# x\nlist A = minutes online\n", ""},
      {"a title differing in case", "Top uploaders in K", 0x02, "# x\nlist A = minutes online\n",
       ""},
      {"not shown", "Top Uploaders in K", 0x08, "# x\nlist A = minutes online\n", ""},
      {"its own statistic named", "Top Uploaders in K", 0x02, "list A = uploaded kilobytes\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Config config = GenerationConfig();
    config.titles[0] = c.title_a;
    config.contents[0] = c.contents;
    WriteConfig(config);
    WriteFile("ZARVINE.INI", c.ini);
    for (int run = 0; run < 2; ++run) {
      const RunResult result = Run();
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.err, c.err);
      EXPECT_TRUE(IsCompletionOutput(result.out)) << result.out;
    }
  }
}

}  // namespace
