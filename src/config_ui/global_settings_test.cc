/*
 * Drives the global settings dialogue with scripted keys and checks both what the screen shows and
 * what the record holds. The scripted console keeps one screen for each key the dialogue waits
 * for, including the wait at which the script runs out, so a short script freezes the dialogue at
 * a chosen prompt. Complete scripts answer the path, the header number and four colours in that
 * order. Stored results are compared as the whole encoded record, so a change to an unrelated
 * field fails too.
 */
#include "config_ui/global_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config_ui/test_console.h"
#include "screen/builtin_screens.h"

namespace zarvine {
namespace {

using namespace testing;  // the dialogue test helpers, config_ui/test_console.h

const char kPathQuestion[] = "Enter your RENEGADE Path-Name, Including filename,";
const char kPathExample[] = "For example : 'C:\\BBS\\RENEGADE.DAT'.";

TEST(EditGlobalSettingsTest, AskingForThePath) {
  struct Case {
    const char* stored;             // SystemFilePath when the dialogue starts
    std::vector<std::string> rows;  // rows 1.. when the answer is read
  };
  const Case cases[] = {
      {"", {kPathQuestion, kPathExample, "\xAF ", ""}},  // no "[CR = '" row for an empty path
      {"C:\\BBS\\RENEGADE.DAT",
       {kPathQuestion, kPathExample, "[CR = 'C:\\BBS\\RENEGADE.DAT']", "\xAF ", ""}},
  };
  for (const Case& c : cases) {
    // With no keys at all the dialogue stops at its first read, so the one captured screen is the
    // path question.
    ScriptedConsole scripted("");
    Settings settings = FirstRunSettings();
    settings.config.SystemFilePath = MakeStr<40>(c.stored);
    EXPECT_FALSE(EditGlobalSettings(scripted.console, settings));
    ASSERT_EQ(scripted.screens.size(), 1u);
    const ConsoleScreen& screen = scripted.screens[0];
    for (std::size_t row = 1; row <= c.rows.size(); ++row) {
      EXPECT_EQ(RowText(screen, int(row)), Row(c.rows[row - 1])) << c.stored << " row " << row;
      if (row < c.rows.size()) {
        EXPECT_EQ(AttributeAt(screen, 1, int(row)), 9) << c.stored << " row " << row;
      }
    }
    EXPECT_EQ(screen.cursor_column, 3) << c.stored;
    // The last expected row is the blank one below the prompt, so the cursor belongs one row above
    // the end of the list.
    EXPECT_EQ(screen.cursor_row, int(c.rows.size()) - 1) << c.stored;
    EXPECT_EQ(screen.attribute, 3) << c.stored;
  }
}

TEST(EditGlobalSettingsTest, ThePathIsUpperCasedAndCutTo40) {
  struct Case {
    const char* before;
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"", "c:\\bbs\\renegade.dat", "C:\\BBS\\RENEGADE.DAT"},
      {"C:\\OLD.DAT", "", "C:\\OLD.DAT"},  // Enter alone keeps it
      {"", "", ""},                        // and an empty path stays empty
      {"", "/srv/bbs/data/renegade.dat/and/a/long/tail/x",
       "/SRV/BBS/DATA/RENEGADE.DAT/AND/A/LONG/TA"},
      {"", "d:\\b\xC3\xA4\\r.dat", "D:\\B\x84\\R.DAT"},  // "ä" above 127 stays as it is
  };
  for (const Case& c : cases) {
    // The header answer 1 equals the first-run style and the four Enters keep the colours, so the
    // path bytes are the only ones that can differ.
    ScriptedConsole scripted(std::string(c.typed) + "\r" + "1\r" + "\r\r\r\r");
    Settings settings = FirstRunSettings();
    settings.config.SystemFilePath = MakeStr<40>(c.before);
    ASSERT_TRUE(EditGlobalSettings(scripted.console, settings)) << c.typed;
    EXPECT_TRUE(scripted.AllKeysRead()) << c.typed;
    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    // The path field starts at offset 0. The starting text is laid down first and the expected
    // text over it, the same order in which the record receives them.
    PutStr(expected, 0, c.before);
    PutStr(expected, 0, c.stored);
    EXPECT_EQ(EncodeConfigRecord(settings.config), expected) << c.typed;
  }
}

TEST(EditGlobalSettingsTest, TheHeaderSamplesAreShownWithThePromptOnRow24) {
  // One Enter passes the path question, and the script then ends at the header prompt: two waits,
  // hence two screens.
  ScriptedConsole scripted("\r");
  Settings settings = FirstRunSettings();
  EXPECT_FALSE(EditGlobalSettings(scripted.console, settings));
  ASSERT_EQ(scripted.screens.size(), 2u);
  const ConsoleScreen& screen = scripted.screens[1];
  const ScreenImage& samples = HeaderSampleScreen();
  for (int row = 1; row <= 25; ++row) {
    // The prompt covers columns 1 to 23 of row 24, so that row is compared with the sample image
    // from column 24 on. Every other row must match in full.
    for (int column = row == 24 ? 24 : 1; column <= 80; ++column) {
      ASSERT_EQ(screen.cells.At(column, row), samples.At(column, row))
          << "column " << column << " row " << row;
    }
  }
  EXPECT_EQ(RowText(screen, 24), Row("Choose Header Number \xAF "));
  EXPECT_EQ(AttributeAt(screen, 1, 24), 9);
  EXPECT_EQ(AttributeAt(screen, 23, 24), 9);
  EXPECT_EQ(screen.cursor_column, 24);
  EXPECT_EQ(screen.cursor_row, 24);
}

TEST(EditGlobalSettingsTest, TheHeaderStyleKeepsTheLowByte) {
  struct Case {
    const char* typed;
    std::uint8_t stored;
  };
  // 266 is 256 + 10 and leaves 10; -1 has all bits set and leaves 255; text that is no number
  // counts as 0. In the last case the two empty lines are skipped and the 7 is taken.
  const Case cases[] = {{"3", 3},    {"10", 10},  {"0", 0}, {"11", 11},
                        {"266", 10}, {"-1", 255}, {"x", 0}, {"\r\r7", 7}};
  for (const Case& c : cases) {
    ScriptedConsole scripted(std::string("\r") + c.typed + "\r" + "\r\r\r\r");
    Settings settings = FirstRunSettings();
    ASSERT_TRUE(EditGlobalSettings(scripted.console, settings)) << c.typed;
    EXPECT_TRUE(scripted.AllKeysRead()) << c.typed;
    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    // The header style is the byte after the path's 41 bytes (length and 40 characters) and the
    // four colours.
    expected[45] = c.stored;
    EXPECT_EQ(EncodeConfigRecord(settings.config), expected) << c.typed;
  }
}

// An empty line does not count as a number, so the dialogue reads again without repeating its
// prompt: the cursor has moved from row 24 to the start of row 25.
TEST(EditGlobalSettingsTest, EnterAloneAtTheHeaderPromptWaitsOnTheNextRow) {
  ScriptedConsole scripted("\r\r");
  Settings settings = FirstRunSettings();
  EXPECT_FALSE(EditGlobalSettings(scripted.console, settings));
  const ConsoleScreen& screen = scripted.console.screen;
  EXPECT_EQ(RowText(screen, 24), Row("Choose Header Number \xAF "));
  EXPECT_EQ(screen.cursor_column, 1);
  EXPECT_EQ(screen.cursor_row, 25);
}

TEST(EditGlobalSettingsTest, TheSampleLineAndTheColourPrompts) {
  struct Case {
    std::array<std::uint8_t, 4> colours;
    const char* shown[4];
  };
  const Case cases[] = {
      {{2, 10, 8, 15}, {"002", "010", "008", "015"}},  // the first-run colours
      {{0, 127, 113, 200}, {"000", "127", "113", "200"}},
  };
  for (const Case& c : cases) {
    // Path, header number, then the colours in order: only the second colour, NAME, gets an
    // answer.
    ScriptedConsole scripted(
        "\r"
        "1\r"
        "\r"
        "7\r"
        "\r"
        "\r");
    Settings settings = FirstRunSettings();
    settings.config.LineColors = c.colours;
    ASSERT_TRUE(EditGlobalSettings(scripted.console, settings));
    const ConsoleScreen& screen = scripted.console.screen;

    EXPECT_EQ(RowText(screen, 1), Row("This is a sample Bulletin Line : "));
    EXPECT_EQ(AttributeAt(screen, 1, 1), 9);
    EXPECT_EQ(RowText(screen, 2), Row("1.  USER" + std::string(34, '.') + "100"));
    for (int column = 1; column <= 45; ++column) {
      // The sample is four pieces side by side: "1.  " in columns 1 to 4, "USER" in 5 to 8, 34
      // dots in 9 to 42 and "100" in 43 to 45, each in its own colour.
      const int part = column <= 4 ? 0 : column <= 8 ? 1 : column <= 42 ? 2 : 3;
      EXPECT_EQ(AttributeAt(screen, column, 2), c.colours[part]) << "column " << column;
    }
    EXPECT_EQ(RowText(screen, 3), Row(""));
    const char* labels[4] = {"RANK ", "NAME ", "POINT", "SCORE"};
    const char* answers[4] = {"", "7", "", ""};
    for (int i = 0; i < 4; ++i) {
      const std::string prompt = std::string("Enter the ") + labels[i] +
                                 " Color Attribute <0-127> [CR='" + c.shown[i] + "'] \xAF ";
      EXPECT_EQ(RowText(screen, 4 + i), Row(prompt + answers[i])) << "prompt " << i;
      EXPECT_EQ(AttributeAt(screen, 1, 4 + i), 9) << "prompt " << i;
      // Each prompt is 53 characters wide, so column 53 is the last in the prompt colour and a
      // typed answer starts at column 54.
      EXPECT_EQ(AttributeAt(screen, 53, 4 + i), 9) << "prompt " << i;
    }
    EXPECT_EQ(AttributeAt(screen, 54, 5), 3);
    EXPECT_EQ(screen.cursor_row, 8);
    // Only NAME was answered; Enter alone kept the others.
    const std::array<std::uint8_t, 4> stored = {c.colours[0], 7, c.colours[2], c.colours[3]};
    EXPECT_EQ(settings.config.LineColors, stored);
  }
}

TEST(EditGlobalSettingsTest, ColourAnswersTakeTheWholeLineModulo128) {
  struct Case {
    const char* typed;
    std::uint8_t stored;
  };
  const Case cases[] = {
      {"12", 12},        {"  12", 12},       {"12 ", 0},        {"127", 127}, {"128", 0},
      {"200", 72},       {"-1", 127},        {"$1F", 31},       {"$1f", 31},  {"+5", 5},
      {"1 2", 0},        {"abc", 0},         {"$", 0},          {"-", 0},     {"2147483647", 127},
      {"2147483648", 0}, {"$FFFFFFFF", 127}, {"$100000000", 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) {
      std::string colours;
      // The answer under test goes to colour i and Enter alone to the other three, which shows
      // that each prompt writes its own byte.
      for (int j = 0; j < 4; ++j) colours += (j == i ? std::string(c.typed) : "") + "\r";
      ScriptedConsole scripted(
          "\r"
          "1\r" +
          colours);
      Settings settings = FirstRunSettings();
      ASSERT_TRUE(EditGlobalSettings(scripted.console, settings)) << c.typed;
      EXPECT_TRUE(scripted.AllKeysRead()) << c.typed;
      std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
      expected[41 + i] = c.stored;
      EXPECT_EQ(EncodeConfigRecord(settings.config), expected)
          << "'" << c.typed << "' for colour " << i + 1;
    }
  }
}

TEST(EditGlobalSettingsTest, StopsAtOnceWhenInputEnds) {
  const std::string script =
      "p\r"
      "2\r"
      "1\r"
      "2\r"
      "3\r"
      "4\r";
  // Each proper prefix of the script is tried, so input ends once at every key. The full script is
  // left out because it would complete the dialogue. One screen per key read, plus the wait that
  // found no key, makes length + 1.
  for (std::size_t length = 0; length < script.size(); ++length) {
    ScriptedConsole scripted(script.substr(0, length));
    Settings settings = FirstRunSettings();
    EXPECT_FALSE(EditGlobalSettings(scripted.console, settings)) << "length " << length;
    EXPECT_EQ(scripted.screens.size(), length + 1) << "length " << length;
  }
}

}  // namespace
}  // namespace zarvine
