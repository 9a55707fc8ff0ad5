// The configuration menus in a real terminal: a tmux pane of a chosen size (80x25 unless a test
// is about the size), keys typed into it and the screen read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config_mode_fixture.h"
#include "settings/test_config_bytes.h"

namespace zarvine::testing {
namespace {

template <std::size_t N>
std::string AsString(const std::array<std::uint8_t, N>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One cell of a captured row: its character (UTF-8) and colours as terminal colour numbers
// 0..15 (8..15 the bright ones), -1 for the terminal's default.
struct ShownCell {
  std::string character;
  int foreground = -1;
  int background = -1;
};

// Follows the SGR sequences of a row captured with colours.
std::vector<ShownCell> ShownCells(const std::string& row) {
  std::vector<ShownCell> cells;
  int foreground = -1;
  int background = -1;
  bool bold = false;
  for (std::size_t at = 0; at < row.size();) {
    if (row[at] == '\x1b' && at + 1 < row.size() && row[at + 1] == '[') {
      const std::size_t end = row.find('m', at);
      if (end == std::string::npos) break;
      std::vector<int> numbers;
      std::istringstream parameters(row.substr(at + 2, end - at - 2));
      std::string number;
      while (std::getline(parameters, number, ';')) {
        numbers.push_back(number.empty() ? 0 : std::stoi(number));
      }
      if (numbers.empty()) numbers.push_back(0);
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        if (n == 0) {
          foreground = background = -1;
          bold = false;
        } else if (n == 1) {
          bold = true;
        } else if (n == 22) {
          bold = false;
        } else if (n >= 30 && n <= 37) {
          foreground = n - 30;
        } else if (n == 39) {
          foreground = -1;
        } else if (n >= 40 && n <= 47) {
          background = n - 40;
        } else if (n == 49) {
          background = -1;
        } else if (n >= 90 && n <= 97) {
          foreground = n - 90 + 8;
        } else if (n >= 100 && n <= 107) {
          background = n - 100 + 8;
        } else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
          (n == 38 ? foreground : background) = numbers[i + 2];
          i += 2;
        }
      }
      at = end + 1;
      continue;
    }
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(row[at]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    const int shown_foreground =
        bold && foreground >= 0 && foreground < 8 ? foreground + 8 : foreground;
    cells.push_back(ShownCell{row.substr(at, length), shown_foreground, background});
    at += length;
  }
  return cells;
}

std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// The words of `stty -a`: "icanon" when line mode is on, "-icanon" when off.
std::vector<std::string> ModeFlags(const std::string& modes) {
  std::istringstream words(modes);
  std::vector<std::string> flags;
  for (std::string word; words >> word;) {
    if (word.back() == ';') word.pop_back();
    flags.push_back(word);
  }
  return flags;
}

// Each flag of `expected` ("echo", "-echo") is among the modes.
void ExpectModes(const std::string& modes, std::initializer_list<const char*> expected,
                 const std::string& label) {
  const std::vector<std::string> flags = ModeFlags(modes);
  for (const char* flag : expected) {
    EXPECT_TRUE(std::find(flags.begin(), flags.end(), flag) != flags.end())
        << label << ": " << flag << "\n"
        << modes;
  }
}

// What a terminal shows at a moment: its rows and the cursor.
struct Shown {
  std::vector<std::string> rows;
  std::array<int, 2> cursor{};
  friend bool operator==(const Shown&, const Shown&) = default;
};

// The screen once it has stopped changing, so a frame is never caught half drawn.
Shown SettledScreen(Terminal& terminal) {
  Shown last{terminal.Screen(), terminal.Cursor()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    Shown now{terminal.Screen(), terminal.Cursor()};
    if (now == last) return now;
    last = now;
  }
  return last;
}

// Row `row` (from 1) of a captured screen; rows past its end are empty.
std::string Row(const std::vector<std::string>& rows, int row) {
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string();
}

class ConfigModeInTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Terminal::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts `zarvine /C` in the pane's shell; its exit code lands in ExitFile().
  void StartZarvine(Terminal& terminal) {
    terminal.Type(ShellQuote(ZARVINE_BINARY) + " /C" + RecordExit());
    terminal.Press("Enter");
  }
  // Starts `zarvine /C` as a job of its own, which the shell can stop and continue: alone on its
  // command line (a stopped command would let the shell go on with the rest of the line). Its
  // process id lands in PidFile() (the inner shell becomes zarvine); FgToTheEnd continues it.
  void StartZarvineJob(Terminal& terminal) {
    terminal.Type("sh -c 'echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec \"$0\" /C' " +
                  ShellQuote(ZARVINE_BINARY) + " " + ShellQuote(PidFile()));
    terminal.Press("Enter");
  }
  // `fg`, and once the program has ended its exit code lands in ExitFile().
  void FgToTheEnd(Terminal& terminal) {
    terminal.Type("fg" + RecordExit());
    terminal.Press("Enter");
  }
  std::string RecordExit() const {
    return "; echo EXIT=$? > " + ShellQuote(shell_files_.PathOf("exit.tmp")) + "; mv " +
           ShellQuote(shell_files_.PathOf("exit.tmp")) + " " + ShellQuote(ExitFile());
  }
  std::string ExitFile() const { return shell_files_.PathOf("exit"); }
  std::string PidFile() const { return shell_files_.PathOf("pid"); }

  TempDir directory_;
  TempDir shell_files_;
};

const std::vector<std::string> kFirstRunMenu = {
    Repeated("\xE2\x96\x84", 32),  // "▄"
    "   Zarvine - Main Config Menu",
    Repeated("\xE2\x96\x80", 32),  // "▀"
    "",
    " # : Y/N : Contents : Filename : H/B : Binfile",
    "===:=====:==========:==========:=====:=========",
    "",
    "[1]  No    ----/---   N/A        Hdr   N/A",
    "[2]  No    ----/---   N/A        Hdr   N/A",
    "[3]  No    ----/---   N/A        Hdr   N/A",
    "[4]  No    ----/---   N/A        Hdr   N/A",
    "[5]  No    ----/---   N/A        Hdr   N/A",
    "",
    "[S]  Sub-Bulletins Config.",
    "[G]  Global Config.",
    "[Q]  Quit to Dos.",
    "",
    "Enter your choice \xC2\xBB",
};

TEST_F(ConfigModeInTerminalTest, TheMainMenuAndAnEditorRoundTrip) {
  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  StartZarvine(terminal);
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));

  const std::vector<std::string> screen = terminal.Screen();
  ASSERT_GE(screen.size(), kFirstRunMenu.size());
  for (std::size_t row = 0; row < kFirstRunMenu.size(); ++row) {
    EXPECT_EQ(screen[row], kFirstRunMenu[row]) << "row " << row + 1;
  }
  const std::vector<std::string> colours = terminal.ScreenWithColours();
  ASSERT_GE(colours.size(), 18u);
  const struct {
    int column, row, foreground, background;
  } expected[] = {
      {1, 1, 15, -1},   // white banner top
      {4, 2, 4, 7},     // blue on light grey title
      {1, 3, 8, -1},    // dark grey banner bottom
      {2, 5, 12, -1},   // light blue header
      {1, 8, 6, -1},    // cyan bulletin row
      {1, 18, 12, -1},  // light blue prompt
  };
  for (const auto& cell : expected) {
    const std::vector<ShownCell> cells = ShownCells(colours[cell.row - 1]);
    ASSERT_GE(cells.size(), std::size_t(cell.column)) << "row " << cell.row;
    const ShownCell& shown = cells[cell.column - 1];
    EXPECT_EQ(shown.foreground, cell.foreground) << "column " << cell.column << " row " << cell.row;
    // A black background may show as the terminal's default.
    EXPECT_TRUE(shown.background == cell.background ||
                (cell.background == -1 && shown.background == 0))
        << "column " << cell.column << " row " << cell.row << ": " << shown.background;
  }

  terminal.Type("1");
  ASSERT_TRUE(terminal.WaitFor("Activate this Bulletin ? [Y/N]"));
  terminal.Type("y");
  ASSERT_TRUE(terminal.WaitFor("What Sub-Bulletins"));
  terminal.Type("ab");
  terminal.Press("Enter");
  ASSERT_TRUE(terminal.WaitFor("[B]infile background ?"));
  terminal.Type("h");
  ASSERT_TRUE(terminal.WaitFor("Enter Bulletin Filename."));
  terminal.Type("bul1");
  terminal.Press("Enter");
  ASSERT_TRUE(terminal.WaitFor("[1]  Yes   AB--/---   BUL1       Hdr   N/A"));
  terminal.Type("q");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=0\n");

  std::array<std::uint8_t, 425> expected_config = FirstRunConfigBytes();
  expected_config[46] = 1;            // BulletinActive[1]
  expected_config[96] = 0x02 | 0x04;  // BulletinContents[1]: A B
  PutStr(expected_config, 51, "BUL1");
  EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.CFG")), AsString(expected_config));
  EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.POS")), std::string(20, '\0'));
}

TEST_F(ConfigModeInTerminalTest, AResizedTerminalIsDrawnAgainFromTheScreen) {
  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  StartZarvine(terminal);
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));
  // Something else clears the terminal; the menu only knows once the size changes.
  terminal.WriteBehindTheProgram("\x1b[H\x1b[2J");
  ASSERT_FALSE(terminal.WaitFor("Main Config Menu", std::chrono::milliseconds(300)));

  terminal.Resize(100, 30);
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));
  const std::vector<std::string> screen = terminal.Screen();
  ASSERT_GE(screen.size(), kFirstRunMenu.size());
  for (std::size_t row = 0; row < kFirstRunMenu.size(); ++row) {
    EXPECT_EQ(screen[row], kFirstRunMenu[row]) << "row " << row + 1;
  }
  terminal.Type("q");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=0\n");
}

TEST_F(ConfigModeInTerminalTest, CtrlCSavesNothingAndGivesTheTerminalBack) {
  std::array<std::uint8_t, 425> config = FirstRunConfigBytes();
  config[46] = 1;
  PutStr(config, 51, "KEEP");
  std::string positions;
  for (int i = 1; i <= 20; ++i) positions += static_cast<char>(i);
  WriteFileBytes(directory_.PathOf("ZARVINE.CFG"), AsString(config));
  WriteFileBytes(directory_.PathOf("ZARVINE.POS"), positions);

  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  StartZarvine(terminal);
  ASSERT_TRUE(terminal.WaitFor("[1]  Yes   ----/---   KEEP"));
  terminal.Type("1");
  ASSERT_TRUE(terminal.WaitFor("Activate this Bulletin ? [Y/N]"));
  terminal.Type("n");  // bulletin 1 off in memory only
  ASSERT_TRUE(terminal.WaitFor("[1]  No    ----/---   N/A"));
  terminal.Type("2");
  ASSERT_TRUE(terminal.WaitFor("Activate this Bulletin ? [Y/N]"));
  terminal.Type("y");
  ASSERT_TRUE(terminal.WaitFor("What Sub-Bulletins"));
  terminal.Press("C-c");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=130\n");
  EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.CFG")), AsString(config));
  EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.POS")), positions);
  // The message is a line of its own under the dialogue, which stays as it was.
  const std::vector<std::string> after = SettledScreen(terminal).rows;
  EXPECT_NE(std::find(after.begin(), after.end(), "zarvine: interrupted; nothing saved"),
            after.end())
      << ::testing::PrintToString(after);
  EXPECT_NE(std::find_if(after.begin(), after.end(),
                         [](const std::string& row) {
                           return row.rfind("What Sub-Bulletins", 0) == 0 &&
                                  row.find("zarvine") == std::string::npos;
                         }),
            after.end())
      << ::testing::PrintToString(after);

  // The shell reads lines again, with echo: the terminal modes came back.
  const std::string modes_file = shell_files_.PathOf("modes");
  terminal.Type("stty -a > " + ShellQuote(modes_file + ".tmp") + "; mv " +
                ShellQuote(modes_file + ".tmp") + " " + ShellQuote(modes_file));
  terminal.Press("Enter");
  const std::string modes = terminal.WaitForFile(modes_file);
  ASSERT_FALSE(modes.empty());
  ExpectModes(modes, {"icanon", "echo", "isig", "icrnl", "opost"}, "after Ctrl-C");
}

TEST_F(ConfigModeInTerminalTest, ATerminalSmallerThan80x24IsRefused) {
  WriteFileBytes(directory_.PathOf("ZARVINE.CFG"), AsString(FirstRunConfigBytes()));
  WriteFileBytes(directory_.PathOf("ZARVINE.POS"), std::string(20, '\0'));
  for (const auto& size :
       {std::array<int, 2>{79, 24}, std::array<int, 2>{80, 23}, std::array<int, 2>{60, 20}}) {
    const std::string label = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    Terminal terminal(directory_.path, size[0], size[1]);
    ASSERT_TRUE(terminal.started());
    std::filesystem::remove(ExitFile());
    StartZarvine(terminal);
    EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=2\n") << label;
    // The message says what is wrong: the size the menus need. Within 79 columns it is one row
    // of its own; a narrower pane wraps it.
    const std::string message =
        "zarvine: the terminal is " + label + "; the menus need at least 80x24";
    const std::vector<std::string> rows = terminal.Screen();
    if (size[0] >= 79) {
      EXPECT_NE(std::find(rows.begin(), rows.end(), message), rows.end())
          << label << "\n"
          << ::testing::PrintToString(rows);
    } else {
      std::string shown;
      for (const std::string& line : rows) shown += line;
      EXPECT_NE(shown.find(message), std::string::npos) << label << "\n" << shown;
    }
    EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()));
  }
}

// A first run at a terminal writes its files before the menus open: when they end without Q (the
// terminal too small, Ctrl-C), the last word is that the files were created, not "nothing saved".
// Someone is at the terminal, so there is no telling what to do next.
TEST_F(ConfigModeInTerminalTest, AFirstRunThatEndsWithoutQSaysWhatItCreated) {
  const std::string created = "zarvine: created ZARVINE.CFG and ZARVINE.POS with the defaults";
  const struct {
    const char* label;
    int columns, rows;
    std::vector<std::string> lines;  // stderr's lines, each a row of its own
    std::string exit;
  } cases[] = {
      {"79x24",
       79,
       24,
       {created, "zarvine: the terminal is 79x24; the menus need at least 80x24"},
       "EXIT=2\n"},
      {"Ctrl-C", 80, 25, {created + "; interrupted"}, "EXIT=130\n"},
  };
  for (const auto& c : cases) {
    const TempDir directory;
    Terminal terminal(directory.path, c.columns, c.rows);
    ASSERT_TRUE(terminal.started());
    std::filesystem::remove(ExitFile());
    StartZarvine(terminal);
    if (c.columns >= 80) {
      ASSERT_TRUE(terminal.WaitFor("Enter your choice")) << c.label;
      terminal.Press("C-c");
    }
    EXPECT_EQ(terminal.WaitForFile(ExitFile()), c.exit) << c.label;
    const std::vector<std::string> rows = SettledScreen(terminal).rows;
    std::string shown;
    for (const std::string& row : rows) shown += row + "\n";
    const auto line = std::find(rows.begin(), rows.end(), c.lines[0]);
    ASSERT_NE(line, rows.end()) << c.label << "\n" << shown;
    for (std::size_t i = 1; i < c.lines.size(); ++i) {
      EXPECT_EQ(line + static_cast<std::ptrdiff_t>(i) < rows.end() ? *(line + i) : "", c.lines[i])
          << c.label << "\n"
          << shown;
    }
    EXPECT_EQ(shown.find("nothing saved"), std::string::npos) << c.label << "\n" << shown;
    EXPECT_EQ(shown.find("zarvine: next"), std::string::npos) << c.label << "\n" << shown;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()))
        << c.label;
    EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.POS")), std::string(20, '\0')) << c.label;
  }
}

// Ctrl-Z gives the shell its terminal back as it was; `fg` puts the menu back as it stood, in raw
// mode, so the very next key works without an Enter.
TEST_F(ConfigModeInTerminalTest, CtrlZStopsAndFgDrawsTheMenuAgain) {
  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  StartZarvineJob(terminal);
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));
  ExpectModes(terminal.Modes(), {"-icanon", "-echo", "-isig"}, "in the menu");

  terminal.Press("C-z");
  ASSERT_TRUE(terminal.WaitFor("Stopped")) << Row(terminal.Screen(), 25);
  // The shell's own view of the terminal, as a user would ask for it.
  const std::string modes_file = shell_files_.PathOf("modes");
  terminal.Type("stty -a > " + ShellQuote(modes_file + ".tmp") + "; mv " +
                ShellQuote(modes_file + ".tmp") + " " + ShellQuote(modes_file));
  terminal.Press("Enter");
  const std::string modes = terminal.WaitForFile(modes_file);
  ASSERT_FALSE(modes.empty());
  ExpectModes(modes, {"icanon", "echo", "isig", "icrnl"}, "while stopped");
  EXPECT_TRUE(terminal.CursorShown()) << "while stopped";
  // The shell's line is in the terminal's own colours: the menu's colours were reset.
  for (const std::string& row : terminal.ScreenWithColours()) {
    if (row.find("Stopped") == std::string::npos) continue;
    for (const ShownCell& cell : ShownCells(row)) {
      EXPECT_EQ(cell.foreground, -1) << cell.character << " in " << row;
      EXPECT_EQ(cell.background, -1) << cell.character << " in " << row;
    }
  }
  EXPECT_FALSE(FileExists(ExitFile())) << "stopped, not ended";

  FgToTheEnd(terminal);
  ASSERT_TRUE(terminal.WaitFor("Main Config Menu"));
  const Shown shown = SettledScreen(terminal);
  for (int row = 1; row <= 25; ++row) {
    const std::string expected =
        row <= static_cast<int>(kFirstRunMenu.size()) ? kFirstRunMenu[row - 1] : "";
    EXPECT_EQ(Row(shown.rows, row), expected) << "row " << row;
  }
  EXPECT_EQ(shown.cursor, (std::array<int, 2>{21, 18})) << "after the prompt";
  ExpectModes(terminal.Modes(), {"-icanon", "-echo", "-isig"}, "after fg");
  terminal.Type("1");
  ASSERT_TRUE(terminal.WaitFor("Activate this Bulletin ? [Y/N]", std::chrono::milliseconds(2000)))
      << "a key without Enter";
  terminal.Type("n");
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));
  terminal.Type("q");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=0\n");
}

// SIGTSTP sent from outside stops the program with the terminal given back. A SIGCONT from
// outside then finds it in the background, where it leaves the terminal alone; `fg` brings the
// dialogue back where it was.
TEST_F(ConfigModeInTerminalTest, SigtstpFromOutsideThenSigcont) {
  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  StartZarvineJob(terminal);
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));
  terminal.Type("1");
  ASSERT_TRUE(terminal.WaitFor("Activate this Bulletin ? [Y/N]"));
  const std::string pid_text = terminal.WaitForFile(PidFile());
  const pid_t pid = std::atoi(pid_text.c_str());
  ASSERT_GT(pid, 1) << pid_text;

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(terminal.WaitFor("Stopped"));
  ExpectModes(terminal.Modes(), {"icanon", "echo", "isig"}, "stopped by SIGTSTP");

  ASSERT_EQ(kill(pid, SIGCONT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The shell owns the terminal now: its modes and its screen stay as they are.
  ExpectModes(terminal.Modes(), {"icanon", "echo", "isig"}, "continued in the background");
  EXPECT_FALSE(terminal.WaitFor("Activate this Bulletin", std::chrono::milliseconds(200)));

  FgToTheEnd(terminal);
  ASSERT_TRUE(terminal.WaitFor("Activate this Bulletin ? [Y/N]"));
  const Shown shown = SettledScreen(terminal);
  EXPECT_EQ(Row(shown.rows, 1), "Activate this Bulletin ? [Y/N] \xC2\xBB");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(Row(shown.rows, row), "") << "row " << row;
  EXPECT_EQ(shown.cursor, (std::array<int, 2>{34, 1}));
  ExpectModes(terminal.Modes(), {"-icanon", "-echo", "-isig"}, "after fg");
  terminal.Type("y");
  ASSERT_TRUE(terminal.WaitFor("What Sub-Bulletins", std::chrono::milliseconds(2000)));
  terminal.Press("C-c");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=130\n");
}

// Every menu and dialogue, typed alike into an 80x25 and an 80x24 terminal: the low one always
// shows rows 1..24 of what the full one shows, or rows 2..25 while the cursor is on row 25, with
// the cursor at the same place of those rows.
TEST_F(ConfigModeInTerminalTest, An80x24TerminalShowsTheWindowThatHoldsTheCursor) {
  TempDir low_directory;
  Terminal full(directory_.path, 80, 25);
  Terminal low(low_directory.path, 80, 24);
  ASSERT_TRUE(full.started());
  ASSERT_TRUE(low.started());
  StartZarvine(full);
  const std::string low_exit = shell_files_.PathOf("exit-low");
  low.Type(ShellQuote(ZARVINE_BINARY) + " /C; echo EXIT=$? > " +
           ShellQuote(shell_files_.PathOf("exit-low.tmp")) + "; mv " +
           ShellQuote(shell_files_.PathOf("exit-low.tmp")) + " " + ShellQuote(low_exit));
  low.Press("Enter");

  struct Step {
    std::string keys;   // typed as they stand; "\r" is Enter
    std::string shows;  // text both terminals show once the keys have taken effect
    int cursor_row;     // the model's cursor row then, as the 80x25 terminal shows it
    int first_row;      // the model row the low terminal shows on its first row
  };
  std::string answers;  // X and Y of A, B, C, D and E
  for (int i = 0; i < 10; ++i) answers += "1\r";
  const Step steps[] = {
      {"", "Enter your choice", 18, 1},
      {"1", "Activate this Bulletin", 1, 1},
      {"y", "What Sub-Bulletins", 4, 1},
      {"abcdefg\r", "[B]infile background", 6, 1},
      {"b", "Enter X coord. for Sub-bulletin A", 8, 1},
      // Three rows a sub-bulletin, from row 8: G's questions run past row 25 and scroll.
      {answers, "Enter X coord. for Sub-bulletin F", 23, 1},
      {"1\r", "Enter Y coord. for Sub-bulletin F", 24, 1},
      {"1\r", "Enter X coord. for Sub-bulletin G", 25, 2},
      {"1\r", "Enter Y coord. for Sub-bulletin G", 25, 2},
      {"1\r", "Enter BinFile Filename", 25, 2},
      {"back1\r", "Enter Bulletin Filename", 25, 2},
      {"bul1\r", "[1]  Yes   ABCD/EFG   BUL1       Bin   BACK1", 18, 1},
      {"s", "Sub Config Menu", 18, 1},
      {"a", "Enter # of Users", 1, 1},
      {"10\r", "Enter Sub-Bulletin Title", 5, 1},
      {"Top\r", "[A]   10    Top", 18, 1},
      {"q", "Main Config Menu", 18, 1},
      {"g", "Enter your RENEGADE Path-Name", 3, 1},
      {"C:\\BBS\\RENEGADE.DAT\r", "Choose Header Number", 24, 1},
      // Enter alone moves to row 25, and the number is still awaited there.
      {"\r", "Choose Header Number", 25, 2},
      {"2\r", "Enter the RANK  Color Attribute", 4, 1},
      {"\r", "Enter the NAME  Color Attribute", 5, 1},
      {"\r", "Enter the POINT Color Attribute", 6, 1},
      {"\r", "Enter the SCORE Color Attribute", 7, 1},
      {"\r", "Enter your choice", 18, 1},
  };
  // The low terminal shows the window of the full one that starts at `first_row`.
  const auto in_window = [](const Shown& view, const Shown& model, int first_row) {
    for (int row = 1; row <= 24; ++row) {
      if (Row(view.rows, row) != Row(model.rows, row + first_row - 1)) return false;
    }
    return view.cursor[0] == model.cursor[0] && view.cursor[1] == model.cursor[1] - first_row + 1;
  };
  for (const Step& step : steps) {
    const std::string label = "after \"" + step.keys + "\"";
    if (!step.keys.empty()) {
      full.Type(step.keys);
      low.Type(step.keys);
    }
    ASSERT_TRUE(full.WaitFor(step.shows)) << label;
    ASSERT_TRUE(low.WaitFor(step.shows)) << label;
    // Both have taken the keys once each shows what they lead to: wait for that, then compare.
    Shown model;
    Shown view;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      model = SettledScreen(full);
      view = SettledScreen(low);
    } while ((model.cursor[1] != step.cursor_row || !in_window(view, model, step.first_row)) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(model.cursor[1], step.cursor_row) << label;
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(Row(view.rows, row), Row(model.rows, row + step.first_row - 1))
          << label << ", row " << row;
    }
    EXPECT_EQ(view.cursor[0], model.cursor[0]) << label;
    EXPECT_EQ(view.cursor[1], step.cursor_row - step.first_row + 1) << label;
    if (step.shows.rfind("Enter X coord. for Sub-bulletin G", 0) == 0) {
      // Worked out by hand: the question on the model's row 25 is the low terminal's last row.
      EXPECT_EQ(Row(view.rows, 24), "Enter X coord. for Sub-bulletin G \xC2\xBB") << label;
      // Its first row is model row 2: the dialogue has scrolled once, so that is the question
      // first written on row 3 (model row 1, blank, is out of view).
      EXPECT_EQ(Row(view.rows, 1), "What Sub-Bulletins do you want in this Bulletin ? (ex:'ABCDE')")
          << label;
    }
  }
  full.Type("q");
  low.Type("q");
  EXPECT_EQ(full.WaitForFile(ExitFile()), "EXIT=0\n");
  EXPECT_EQ(low.WaitForFile(low_exit), "EXIT=0\n");
  EXPECT_EQ(ReadFileBytes(low_directory.PathOf("ZARVINE.CFG")),
            ReadFileBytes(directory_.PathOf("ZARVINE.CFG")));
}

// A terminal made smaller than 80x24 while the menu is open shows why instead; keys typed then are
// dropped, and once it is large enough the menu is drawn again as it stood.
TEST_F(ConfigModeInTerminalTest, ATerminalMadeTooSmallShowsTheMessageUntilItGrows) {
  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  StartZarvine(terminal);
  ASSERT_TRUE(terminal.WaitFor("Enter your choice"));

  terminal.Resize(70, 20);
  ASSERT_TRUE(terminal.WaitFor("zarvine: the terminal is 70x20;")) << Row(terminal.Screen(), 1);
  // The message wraps at 70 columns, and the space where it wraps is not kept.
  std::string shown;
  for (const std::string& line : SettledScreen(terminal).rows) shown += line + " ";
  std::erase(shown, ' ');
  EXPECT_NE(shown.find("themenusneedatleast80x24."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Main Config Menu"), std::string::npos) << shown;
  terminal.Type("1");  // typed blind: dropped
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  terminal.Resize(80, 24);
  ASSERT_TRUE(terminal.WaitFor("Main Config Menu"));
  const Shown again = SettledScreen(terminal);
  for (int row = 1; row <= 24; ++row) {
    const std::string expected =
        row <= static_cast<int>(kFirstRunMenu.size()) ? kFirstRunMenu[row - 1] : "";
    EXPECT_EQ(Row(again.rows, row), expected) << "row " << row;
  }
  EXPECT_EQ(again.cursor, (std::array<int, 2>{21, 18}));
  terminal.Type("q");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=0\n");
  EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()));
}

// A generation run at a terminal: the banner, the completion line, and then, once the terminal is
// given back (cursor shown, colours reset), the warnings as plain lines below it.
TEST_F(ConfigModeInTerminalTest, AGenerationRunsWarningsFollowTheCompletionLine) {
  std::string system(8461, '\0');  // RENEGADE.DAT: UserFileDir "" at 0, BulletinDir at 41
  system[41] = 5;
  system.replace(42, 5, "bull/");
  WriteFileBytes(directory_.PathOf("RENEGADE.DAT"), system);
  // The new-user template and the sysop, nobody else.
  WriteFileBytes(directory_.PathOf("USERS.DAT"), std::string(2 * 1567, '\0'));
  std::filesystem::create_directory(directory_.PathOf("bull"));
  std::array<std::uint8_t, 425> config = FirstRunConfigBytes();
  PutStr(config, 0, "RENEGADE.DAT");
  config[46] = 1;  // bulletin 1 active
  PutStr(config, 51, "TOP1");
  config[96] = 0x02;  // holding list A
  config[418] = 22;   // of 22 users: one more than a list draws
  WriteFileBytes(directory_.PathOf("ZARVINE.CFG"), AsString(config));
  WriteFileBytes(directory_.PathOf("ZARVINE.POS"), std::string(20, '\0'));

  Terminal terminal(directory_.path, 80, 25);
  ASSERT_TRUE(terminal.started());
  terminal.Type(ShellQuote(ZARVINE_BINARY) + RecordExit());
  terminal.Press("Enter");
  EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=0\n");
  EXPECT_TRUE(FileExists(directory_.PathOf("bull/TOP1.ASC")));
  const std::string warning =
      "zarvine: warning: bulletin 1 (bull/TOP1.ASC): list A does not fit on the screen and is "
      "cut off; show fewer users (at most 21 fit in a list) or fewer lists";
  const std::vector<std::string> screen = terminal.Screen();
  const auto completion = std::find_if(screen.begin(), screen.end(), [](const std::string& row) {
    return row.find("OutPut Completed") != std::string::npos;
  });
  const auto first = std::find_if(screen.begin(), screen.end(), [](const std::string& row) {
    return row.starts_with("zarvine: warning: ");
  });
  ASSERT_NE(completion, screen.end());
  ASSERT_NE(first, screen.end());
  EXPECT_LT(completion, first) << "the warning stands below the completion line";
  std::string shown;  // the warning wraps at column 80 (rows come with trailing spaces trimmed)
  for (auto row = first; row != screen.end() && shown.size() < warning.size(); ++row) {
    shown += *row + std::string(80 - std::min<std::size_t>(row->size(), 80), ' ');
  }
  EXPECT_EQ(shown.substr(0, warning.size()), warning);
  EXPECT_TRUE(terminal.CursorShown());
  const std::vector<std::string> coloured = terminal.ScreenWithColours();
  const std::vector<ShownCell> cells =
      ShownCells(coloured[static_cast<std::size_t>(first - screen.begin())]);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0].foreground, -1) << "the warning in the terminal's own colours";
  EXPECT_EQ(cells[0].background, -1);
}

}  // namespace
}  // namespace zarvine::testing
