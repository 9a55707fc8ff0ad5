/*
 * Runs the sub-bulletin menu and its edit dialogue on scripted keys, then checks the screens, the
 * cursor and the encoded settings record. ScriptedConsole copies the screen at each key request,
 * so the number of copies also tells how many keys were asked for. Stored results are compared as
 * whole 425-byte records with only the expected bytes patched, which also catches a write to a
 * wrong field.
 */
#include "config_ui/sub_bulletin_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config_ui/test_console.h"

namespace zarvine {
namespace {

using namespace testing;  // the dialogue test helpers, config_ui/test_console.h

// Each title takes 31 bytes, so the seven run from 201 to 417 and the one-byte counts follow
// directly, from 418 to 424, the end of the record.
std::size_t TitleAt(int s) { return 201 + 31 * (s - 1); }
std::size_t CountAt(int s) { return 418 + (s - 1); }

const char kPrompt[] = "Enter your choice \xAF ";

TEST(SubBulletinMenuTest, DrawsTheTableOfSubBulletins) {
  // With no keys at all, the first request fails, but the screen has been copied by then: that one
  // copy is the finished menu.
  ScriptedConsole scripted("");
  Settings settings = FirstRunSettings();
  EXPECT_FALSE(SubBulletinMenu(scripted.console, settings));
  ASSERT_EQ(scripted.screens.size(), 1u);
  const ConsoleScreen& screen = scripted.screens[0];
  const std::vector<std::string> rows = {
      std::string(31, '\xDC'),
      "   Zarvine - Sub Config Menu   ",
      std::string(31, '\xDF'),
      "",
      " # : #Usr : Title                        ",
      "===:======:==============================",
      "",
      "[A]   10    Top Uploaders in K",
      "[B]   10    Top Downloaders in K",
      "[C]   10    Top Uploaders in Files",
      "[D]   10    Top Dowloaders in Files",
      "[E]   10    Top Posters",
      "[F]   10    Top Callers",
      "[G]   10    Top Post/Call Ratios",
      "",
      "[Q]  Quit to Main.         ",
      "",
      kPrompt,
  };
  for (int row = 1; row <= 18; ++row) {
    EXPECT_EQ(RowText(screen, row), Row(rows[row - 1])) << "row " << row;
  }
  // The prompt is 20 characters long and starts at column 1, so the key is awaited at column 21.
  EXPECT_EQ(screen.cursor_column, 21);
  EXPECT_EQ(screen.cursor_row, 18);
  const struct {
    int column, row;
    std::uint8_t attribute;
  } colours[] = {{1, 1, 15}, {31, 1, 15}, {1, 2, 113}, {31, 2, 113}, {1, 3, 8},
                 {1, 5, 9},  {1, 6, 9},   {1, 8, 3},   {7, 8, 3},    {13, 14, 3},
                 {1, 16, 3}, {1, 18, 9},  {20, 18, 9}};
  for (const auto& c : colours) {
    EXPECT_EQ(AttributeAt(screen, c.column, c.row), c.attribute)
        << "column " << c.column << " row " << c.row;
  }
  EXPECT_EQ(screen.attribute, 3);  // the key is read in the answer colour
}

TEST(SubBulletinMenuTest, KeysOutsideTheMenuAreIgnoredWithoutEcho) {
  // Six keys the menu refuses, Esc and Enter among them, and then a lower-case q that ends it.
  ScriptedConsole scripted("1H\x1bh0\rq");
  Settings settings = FirstRunSettings();
  EXPECT_TRUE(SubBulletinMenu(scripted.console, settings));
  EXPECT_TRUE(scripted.AllKeysRead());
  EXPECT_EQ(settings, FirstRunSettings());
  // Seven keys make seven copies. AllKeysRead asks for one more key but removes the copy this
  // adds, so it does not disturb the count.
  ASSERT_EQ(scripted.screens.size(), 7u);
  // Equal cells and an unmoved cursor after each refused key show that nothing was echoed and that
  // the prompt was rewritten in place.
  for (std::size_t i = 1; i < scripted.screens.size(); ++i) {
    EXPECT_EQ(scripted.screens[i].cells, scripted.screens[0].cells) << "after key " << i;
    EXPECT_EQ(scripted.screens[i].cursor_column, 21) << "after key " << i;
    EXPECT_EQ(scripted.screens[i].cursor_row, 18) << "after key " << i;
  }
  // "q" is accepted and echoed.
  EXPECT_EQ(RowText(scripted.console.screen, 18), Row(std::string(kPrompt) + "Q"));
  EXPECT_EQ(AttributeAt(scripted.console.screen, 21, 18), 3);
}

TEST(SubBulletinMenuTest, ALetterEditsItsSubBulletinAndTheTableShowsTheNewCount) {
  struct Case {
    char key;
    int s;
  };
  for (const Case c : {Case{'c', 3}, Case{'C', 3}, Case{'a', 1}, Case{'G', 7}}) {
    // The letter opens the dialogue, 25 answers the count, Enter alone keeps the title, and q
    // leaves the redrawn menu.
    ScriptedConsole scripted(std::string(1, c.key) + "25\r" + "\r" + "q");
    Settings settings = FirstRunSettings();
    ASSERT_TRUE(SubBulletinMenu(scripted.console, settings)) << c.key;

    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    expected[CountAt(c.s)] = 25;
    EXPECT_EQ(EncodeConfigRecord(settings.config), expected) << c.key;
    // The menu drawn again, at the key "q": the old title and the new count.
    const ConsoleScreen& redrawn = scripted.screens.back();
    // Sub-bulletin s is drawn on row s + 7, so A is on row 8 and G on row 14.
    const std::string row = RowText(redrawn, c.s + 7);
    // The first 12 columns hold the letter, the count and its padding; the title begins at column
    // 13, which is index 12 here.
    EXPECT_EQ(row.substr(0, 12), std::string("[") + char('A' + c.s - 1) + "]   25    ") << c.key;
    EXPECT_EQ(row.substr(12, 3), "Top") << c.key;
  }
}

TEST(SubBulletinMenuTest, ACountOfThreeDigitsLeavesTheTitleAtColumn13) {
  ScriptedConsole scripted("a100\r\rq");
  Settings settings = FirstRunSettings();
  ASSERT_TRUE(SubBulletinMenu(scripted.console, settings));
  EXPECT_EQ(RowText(scripted.screens.back(), 8), Row("[A]   100   Top Uploaders in K"));
}

TEST(SubBulletinMenuTest, StopsAtOnceWhenInputEnds) {
  // Cutting these six keys at every length from 0 to 5 stops input at the menu, twice in the
  // count, twice in the title and at the redrawn menu.
  const std::string script =
      "b"
      "7\r"
      "t\r"
      "q";
  for (std::size_t length = 0; length < script.size(); ++length) {
    ScriptedConsole scripted(script.substr(0, length));
    Settings settings = FirstRunSettings();
    EXPECT_FALSE(SubBulletinMenu(scripted.console, settings)) << "length " << length;
    // One copy for each key delivered, plus one for the request that failed.
    EXPECT_EQ(scripted.screens.size(), length + 1) << "length " << length;
  }
}

TEST(EditSubBulletinTest, TheCountKeepsTheLowByteOfTheNumber) {
  struct Case {
    const char* typed;
    std::uint8_t stored;
  };
  // 300 is 256 + 44, so 44 remains; text that is no number counts as 0; $15 is hexadecimal, 21;
  // empty lines are passed over until 12 arrives.
  const Case cases[] = {{"25", 25}, {"300", 44}, {"-1", 255},   {"0", 0},
                        {"abc", 0}, {"$15", 21}, {"\r\r12", 12}};
  for (const Case& c : cases) {
    // The second Enter leaves the title alone, so the count is the one byte that may differ.
    ScriptedConsole scripted(std::string(c.typed) + "\r" + "\r");
    Settings settings = FirstRunSettings();
    ASSERT_TRUE(EditSubBulletin(scripted.console, settings, 4)) << c.typed;
    EXPECT_TRUE(scripted.AllKeysRead()) << c.typed;
    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    expected[CountAt(4)] = c.stored;
    EXPECT_EQ(EncodeConfigRecord(settings.config), expected) << c.typed;
  }
}

TEST(EditSubBulletinTest, TheTitleIsKeptAsTypedAndCutTo30) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"", "Top Posters"},  // Enter alone keeps the title
      {"top posters of the month", "top posters of the month"},
      {"  Spaced  ", "  Spaced  "},
      {"123456789012345678901234567890XYZ", "123456789012345678901234567890"},
      {"|12Pipe %codes", "|12Pipe %codes"},
  };
  for (const Case& c : cases) {
    // The count is answered first, because the dialogue asks for it before the title.
    ScriptedConsole scripted(std::string("12\r") + c.typed + "\r");
    Settings settings = FirstRunSettings();
    ASSERT_TRUE(EditSubBulletin(scripted.console, settings, 5)) << c.typed;
    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    expected[CountAt(5)] = 12;
    PutStr(expected, TitleAt(5), c.stored);
    EXPECT_EQ(EncodeConfigRecord(settings.config), expected) << c.typed;
  }
}

TEST(EditSubBulletinTest, TheDialogueShowsTheCurrentTitle) {
  ScriptedConsole scripted("25\rNew title\r");
  Settings settings = FirstRunSettings();
  ASSERT_TRUE(EditSubBulletin(scripted.console, settings, 3));
  const std::vector<std::string> rows = {
      "Enter # of Users to list for this Bulletin \xAF 25",
      "",
      "Enter Sub-Bulletin Title.",
      "[CR = 'Top Uploaders in Files']",
      "\xAF New title",
      "",
  };
  for (int row = 1; row <= 6; ++row) {
    EXPECT_EQ(RowText(scripted.console.screen, row), Row(rows[row - 1])) << "row " << row;
  }
  EXPECT_EQ(AttributeAt(scripted.console.screen, 1, 1), 9);
  // The first prompt takes 45 columns, so the typed count starts at column 46 in the answer
  // colour.
  EXPECT_EQ(AttributeAt(scripted.console.screen, 46, 1), 3);
  EXPECT_EQ(AttributeAt(scripted.console.screen, 1, 4), 9);
  EXPECT_EQ(AttributeAt(scripted.console.screen, 3, 5), 3);
  // The count is stored before the title is asked for.
  ScriptedConsole stopped("99\r");
  Settings partial = FirstRunSettings();
  EXPECT_FALSE(EditSubBulletin(stopped.console, partial, 3));
  // The script ends at the title, yet 99 stays in place: a false result does not mean the settings
  // are unchanged.
  EXPECT_EQ(partial.config.SubUserCount[2], 99);
}

}  // namespace
}  // namespace zarvine
