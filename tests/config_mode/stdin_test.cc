// The configuration menus fed through standard input, as a script or a pipe feeds them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "as_nobody.h"
#include "config_mode_fixture.h"
#include "settings/test_config_bytes.h"

namespace zarvine::testing {
namespace {

template <std::size_t N>
std::string AsString(const std::array<std::uint8_t, N>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

const std::string kNoPositions(20, '\0');

// Every dialogue once, from a first run: bulletin 1 over a background with A, C and G, bulletin
// 2 with B and E under headers, sub-bulletin C renamed, and all global settings.
const std::string kWholeConfiguration =
    "1"
    "y"
    "acg\r"
    "b"
    "10\r"
    "20\r"
    "30\r"
    "40\r"
    "50\r"
    "60\r"
    "back1\r"
    "toppost1x\r"
    "2"
    "Y"
    "be\r"
    "h"
    "bul2\r"
    "s"
    "c"
    "15\r"
    "My \xC3\x9Cploaders\xE2\x82\xAC\r"
    "q"  // "Ü" is 0x9A; "€" has no glyph
    "g"
    "c:\\bbs\\renegade.dat\r"
    "3\r"
    "12\r"
    "\r"
    "$1F\r"
    "200\r"
    "q";

std::array<std::uint8_t, 425> WholeConfigurationBytes() {
  std::array<std::uint8_t, 425> bytes = FirstRunConfigBytes();
  PutStr(bytes, 0, "C:\\BBS\\RENEGADE.DAT");  // SystemFilePath
  bytes[41] = 12;                             // RANK
  bytes[43] = 31;                             // POINT "$1F"; NAME kept at 10
  bytes[44] = 72;                             // SCORE 200 mod 128
  bytes[45] = 3;                              // HeaderStyle
  bytes[46] = 1;                              // BulletinActive[1]
  bytes[47] = 1;                              // BulletinActive[2]
  PutStr(bytes, 51, "TOPPOST1");              // BulletinFile[1]
  PutStr(bytes, 60, "BUL2");                  // BulletinFile[2]
  bytes[96] = 0x02 | 0x08 | 0x80;             // BulletinContents[1]: A C G
  bytes[97] = 0x04 | 0x20;                    // BulletinContents[2]: B E
  bytes[101] = 1;                             // BulletinBackground[1]
  bytes[106] = 10;                            // bulletin 1, A: X, Y
  bytes[107] = 20;
  bytes[110] = 30;  // bulletin 1, C: X, Y
  bytes[111] = 40;
  PutStr(bytes, 156, "BACK1");            // BackgroundFile[1]
  PutStr(bytes, 263, "My \x9Aploaders");  // SubTitle[3]
  bytes[420] = 15;                        // SubUserCount[3]
  return bytes;
}

// Bulletin 1's G at 2 and 3 of ZARVINE.POS.
std::string WholeConfigurationPositions() {
  std::string positions = kNoPositions;
  positions[2] = 50;
  positions[3] = 60;
  return positions;
}

TEST(ConfigModeThroughStdinTest, AWholeConfigurationIsSavedOnQuit) {
  // The same keys with each kind of line end a script may use.
  for (const char* line_end : {"\r", "\n", "\r\n"}) {
    const TempDir directory;
    const ProgramResult result =
        RunZarvine(directory.path, {"/C"}, Replaced(kWholeConfiguration, "\r", line_end));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(WholeConfigurationBytes()));
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), WholeConfigurationPositions());
    // Not a terminal: plain text, no control sequence.
    EXPECT_NE(result.out.find("Zarvine - Main Config Menu"), std::string::npos);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  }
}

TEST(ConfigModeThroughStdinTest, EditingALoadedConfiguration) {
  const TempDir directory;
  WriteFileBytes(directory.PathOf("ZARVINE.CFG"), AsString(WholeConfigurationBytes()));
  WriteFileBytes(directory.PathOf("ZARVINE.POS"), WholeConfigurationPositions());
  const ProgramResult result = RunZarvine(directory.path, {"-c"},
                                          "1n"
                                          "q");
  EXPECT_EQ(result.exit_code, 0) << result.err;

  // "N" switches bulletin 1 off; its positions stay. A shorter name keeps the bytes after it.
  std::array<std::uint8_t, 425> expected = WholeConfigurationBytes();
  expected[46] = 0;
  expected[96] = 0;
  expected[101] = 0;
  PutStr(expected, 51, "N/A");   // "N/A" then "POST1" of TOPPOST1
  PutStr(expected, 156, "N/A");  // "N/A" then "K1" of BACK1
  EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(expected));
  EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), WholeConfigurationPositions());
}

TEST(ConfigModeThroughStdinTest, InputEndingBeforeQuitSavesNothing) {
  const std::vector<std::string> scripts = {
      "",   "x",     "1",        "1y", "1yab\rb5\r", "2yc\rh\r",   "s",
      "sc", "sc7\r", "sc7\rT\r", "g",  "gpath\r",    "gpath\r4\r", "gpath\r4\r1\r2\r3\r4\r",
  };
  for (const std::string& script : scripts) {
    const TempDir directory;
    WriteFileBytes(directory.PathOf("ZARVINE.CFG"), AsString(WholeConfigurationBytes()));
    WriteFileBytes(directory.PathOf("ZARVINE.POS"), WholeConfigurationPositions());
    const ProgramResult result = RunZarvine(directory.path, {"/C"}, script);
    EXPECT_EQ(result.exit_code, 2) << script;
    // One line on stderr that says nothing was saved.
    EXPECT_NE(result.err.find("nothing saved"), std::string::npos) << script << ": " << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << script << ": " << result.err;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(WholeConfigurationBytes()))
        << script;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), WholeConfigurationPositions())
        << script;
  }
}

TEST(ConfigModeThroughStdinTest, AFirstRunOpensTheMenusWhateverTheArguments) {
  const std::vector<std::vector<std::string>> argument_lists = {{},     {"/C"},    {"/?"}, {"-h"},
                                                                {"/X"}, {"HELLO"}, {"C"}};
  for (const std::vector<std::string>& arguments : argument_lists) {
    const std::string label = arguments.empty() ? "(none)" : arguments[0];
    const TempDir directory;
    const ProgramResult result = RunZarvine(directory.path, arguments, "q");
    EXPECT_EQ(result.exit_code, 0) << label << ": " << result.err;
    EXPECT_NE(result.out.find("Enter your choice \xC2\xBB"), std::string::npos) << label;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()))
        << label;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), kNoPositions) << label;
  }
  // The first run writes its files at once, so they are there even without a "Q"; as cron would
  // run it (input at its end at once, or in the middle of a dialogue), it says so, not "nothing
  // saved", and what to do next.
  const std::string said =
      "zarvine: created ZARVINE.CFG and ZARVINE.POS with the defaults; input ended\n"
      "zarvine: next, configure with 'zarvine /C' in a terminal, then run 'zarvine'\n";
  const struct {
    std::vector<std::string> arguments;
    std::string input;
  } unfinished[] = {{{}, ""}, {{"/?"}, ""}, {{"/C"}, ""}, {{}, "1y"}};
  for (const auto& run : unfinished) {
    const std::string label =
        (run.arguments.empty() ? "(none)" : run.arguments[0]) + " <" + run.input;
    const TempDir directory;
    const ProgramResult result = RunZarvine(directory.path, run.arguments, run.input);
    EXPECT_EQ(result.exit_code, 2) << label;
    EXPECT_EQ(result.err, said) << label;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()))
        << label;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), kNoPositions) << label;
  }
  // A first run whose files could not be written claims nothing of the sort: its error line,
  // then the menus' own end.
  const TempDir directory;
  const ProgramResult result = RunZarvine(directory.path, {}, "", RunOptions{"fail-rename=1"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err.find("created"), std::string::npos) << result.err;
  const std::string last = "\nzarvine: input ended before Q; nothing saved\n";
  EXPECT_TRUE(result.err.starts_with("zarvine: ") && result.err.ends_with(last)) << result.err;
  EXPECT_FALSE(FileExists(directory.PathOf("ZARVINE.CFG")));
}

// The save after the edit fails: in a read-only directory (run as nobody, so that the
// permission counts under root too) and with a rename that fails whoever runs it. The old files
// stay as they were and no temporary is left beside them.
TEST(ConfigModeThroughStdinTest, AFailedSaveIsAnError) {
  struct Case {
    const char* label;
    RunOptions options;
    bool read_only;
  };
  // Bulletin 1 on, with A and B under a header, into BUL1.ASC: a script that does save.
  const std::string script = "1yab\rhbul1\rq";
  {
    const TempDir directory;
    WriteFileBytes(directory.PathOf("ZARVINE.CFG"), AsString(FirstRunConfigBytes()));
    const ProgramResult result = RunZarvine(directory.path, {"/C"}, script);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()));
  }
  const Case cases[] = {
      {"read-only directory", RunOptions{"", true}, true},
      {"failing rename", RunOptions{"fail-rename=1", false}, false},
  };
  for (const Case& c : cases) {
    if (c.options.as_nobody && !test_support::CanRunAsNobody()) {
      ADD_FAILURE() << c.label << ": needs setpriv to drop root";
      continue;
    }
    const TempDir directory;
    WriteFileBytes(directory.PathOf("ZARVINE.CFG"), AsString(FirstRunConfigBytes()));
    WriteFileBytes(directory.PathOf("ZARVINE.POS"), kNoPositions);
    if (c.read_only) chmod(directory.path.c_str(), 0555);
    const ProgramResult result = RunZarvine(directory.path, {"/C"}, script, c.options);
    chmod(directory.path.c_str(), 0700);
    EXPECT_EQ(result.exit_code, 2) << c.label << ": " << result.err;
    EXPECT_NE(result.err.find("ZARVINE.CFG"), std::string::npos) << c.label << ": " << result.err;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()))
        << c.label;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), kNoPositions) << c.label;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ZARVINE.CFG", "ZARVINE.POS"})) << c.label;
  }
}

}  // namespace
}  // namespace zarvine::testing
