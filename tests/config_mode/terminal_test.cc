// The configuration menus in a real terminal: a tmux pane of exactly 80x25, keys typed into it
// and the screen read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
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

class ConfigModeInTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Terminal::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts `zarvine /C` in the pane's shell; its exit code lands in exit_file_.
  void StartZarvine(Terminal& terminal) {
    terminal.Type(ShellQuote(ZARVINE_BINARY) + " /C; echo EXIT=$? > " +
                  ShellQuote(shell_files_.PathOf("exit.tmp")) + "; mv " +
                  ShellQuote(shell_files_.PathOf("exit.tmp")) + " " + ShellQuote(ExitFile()));
    terminal.Press("Enter");
  }
  std::string ExitFile() const { return shell_files_.PathOf("exit"); }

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

  // The shell reads lines again, with echo: the terminal modes came back.
  const std::string modes_file = shell_files_.PathOf("modes");
  terminal.Type("stty -a > " + ShellQuote(modes_file + ".tmp") + "; mv " +
                ShellQuote(modes_file + ".tmp") + " " + ShellQuote(modes_file));
  terminal.Press("Enter");
  const std::string modes = terminal.WaitForFile(modes_file);
  ASSERT_FALSE(modes.empty());
  std::istringstream words(modes);
  std::vector<std::string> flags;
  for (std::string word; words >> word;) {
    if (word.back() == ';') word.pop_back();
    flags.push_back(word);
  }
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag << "\n" << modes;
  }
}

TEST_F(ConfigModeInTerminalTest, ATerminalSmallerThan80x25IsRefused) {
  WriteFileBytes(directory_.PathOf("ZARVINE.CFG"), AsString(FirstRunConfigBytes()));
  WriteFileBytes(directory_.PathOf("ZARVINE.POS"), std::string(20, '\0'));
  for (const auto& size :
       {std::array<int, 2>{79, 25}, std::array<int, 2>{80, 24}, std::array<int, 2>{60, 20}}) {
    Terminal terminal(directory_.path, size[0], size[1]);
    ASSERT_TRUE(terminal.started());
    std::filesystem::remove(ExitFile());
    StartZarvine(terminal);
    EXPECT_EQ(terminal.WaitForFile(ExitFile()), "EXIT=2\n") << size[0] << "x" << size[1];
    // The message says what is wrong: the size the menus need (it may wrap in a narrow pane).
    std::string shown;
    for (const std::string& line : terminal.Screen()) shown += line;
    const std::size_t message = shown.find("zarvine:");
    const bool explained = message != std::string::npos &&
                           shown.find("80", message) != std::string::npos &&
                           shown.find("25", message) != std::string::npos;
    EXPECT_TRUE(explained) << size[0] << "x" << size[1];
    EXPECT_EQ(ReadFileBytes(directory_.PathOf("ZARVINE.CFG")), AsString(FirstRunConfigBytes()));
  }
}

}  // namespace
}  // namespace zarvine::testing
