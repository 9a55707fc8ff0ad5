/*
 * Plays scripted keystrokes into EditBulletin and checks what it leaves behind: the encoded
 * ZARVINE.CFG and ZARVINE.POS bytes, the screen, and the reason input stopped. RunEditor runs the
 * editor on its own copy of the settings and gathers the results in an EditorRun. Where a whole
 * record is compared, the expected one starts from the bytes before the run with the changed
 * fields patched in, so a stray write to a neighbouring field shows up too. A script must answer
 * the questions in the order they are asked, or its keys land in the wrong prompts.
 */
#include "config_ui/bulletin_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config_ui/test_console.h"

namespace zarvine {
namespace {

using namespace testing;  // the dialogue test helpers, config_ui/test_console.h

// Byte offsets of bulletin b's fields in ZARVINE.CFG.
std::size_t ActiveAt(int b) { return 46 + (b - 1); }
// Nine bytes per name: the length byte and 8 characters. Bulletin 2's name thus starts at 60.
std::size_t FileAt(int b) { return 51 + 9 * (b - 1); }
std::size_t ContentsAt(int b) { return 96 + (b - 1); }
std::size_t BackgroundAt(int b) { return 101 + (b - 1); }
// Valid for s from 1 to 5 (A to E), as X and Y pairs in ten bytes per bulletin. With s = 6 it
// would point at A of the next bulletin; F and G are kept in ZARVINE.POS.
std::size_t PlacementAt(int b, int s) { return 106 + 10 * (b - 1) + 2 * (s - 1); }
std::size_t BackgroundFileAt(int b) { return 156 + 9 * (b - 1); }

// The results of one run, with the settings already encoded so that tests can compare stored
// bytes. `all_keys_read` tells whether the script was used up, which catches a question that was
// skipped.
struct EditorRun {
  bool completed = false;
  bool all_keys_read = false;
  std::array<std::uint8_t, 425> config{};
  std::array<std::uint8_t, 20> positions{};
  ConsoleScreen screen;
};

// `settings` is taken by value, so a caller can still use its own copy as the "before" state.
EditorRun RunEditor(const std::string& keys, int b, Settings settings = FirstRunSettings()) {
  ScriptedConsole scripted(keys);
  EditorRun run;
  run.completed = EditBulletin(scripted.console, settings, b);
  run.all_keys_read = scripted.AllKeysRead();
  run.config = EncodeConfigRecord(settings.config);
  run.positions = EncodePositionsRecord(settings.positions);
  run.screen = scripted.console.screen;
  return run;
}

// A bulletin 2 that holds everything: on, A..G over BACK2 with every position set, named BUL2.
Settings FullBulletinTwo() {
  Settings settings = FirstRunSettings();
  settings.config.BulletinActive[1] = 1;
  // Bits 1 to 7, one for each list A to G; bit 0 is unused.
  settings.config.BulletinContents[1] = 0xFE;
  settings.config.BulletinBackground[1] = 1;
  settings.config.BulletinFile[1] = MakeStr<8>("BUL2");
  settings.config.BackgroundFile[1] = MakeStr<8>("BACK2");
  for (int s = 1; s <= 7; ++s) {
    // X runs from 11 to 17 and Y from 21 to 27. No two values are alike, so a swapped axis or a
    // wrong list would be noticed.
    SetSubPosition(settings, 2, s,
                   XY{static_cast<std::uint8_t>(10 + s), static_cast<std::uint8_t>(20 + s)});
  }
  return settings;
}

TEST(EditBulletinTest, NoSwitchesTheBulletinOffAndKeepsItsPositions) {
  for (const char* key : {"n", "N"}) {
    const Settings before = FullBulletinTwo();
    const EditorRun run = RunEditor(key, 2, before);
    ASSERT_TRUE(run.completed) << key;
    EXPECT_TRUE(run.all_keys_read) << key;

    // Has to start from the old bytes, because names are compared with their unused tail: N/A
    // stored over BUL2 sets the length to 3 and leaves the 2 behind it.
    std::array<std::uint8_t, 425> expected = EncodeConfigRecord(before.config);
    expected[ActiveAt(2)] = 0;
    expected[ContentsAt(2)] = 0;
    expected[BackgroundAt(2)] = 0;
    PutStr(expected, FileAt(2), "N/A");
    PutStr(expected, BackgroundFileAt(2), "N/A");
    EXPECT_EQ(run.config, expected) << key;
    EXPECT_EQ(run.positions, EncodePositionsRecord(before.positions)) << key;
    EXPECT_EQ(RowText(run.screen, 1), Row("Activate this Bulletin ? [Y/N] \xAF N")) << key;
    // An empty second row shows that no further question followed.
    EXPECT_EQ(RowText(run.screen, 2), Row("")) << key;
  }
}

TEST(EditBulletinTest, AnyOtherFirstKeySwitchesTheBulletinOn) {
  for (const std::string key : {"y", "Y", "x", "\r"}) {
    // The keys answer in turn: activate, the contents line "ac", H for the header layout, and the
    // bulletin name.
    const EditorRun run = RunEditor(key + "ac\rh" + "bul1\r", 1);
    ASSERT_TRUE(run.completed) << int(key[0]);
    EXPECT_TRUE(run.all_keys_read) << int(key[0]);

    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    expected[ActiveAt(1)] = 1;
    expected[ContentsAt(1)] = 0x02 | 0x08;
    PutStr(expected, FileAt(1), "BUL1");
    EXPECT_EQ(run.config, expected) << int(key[0]);
  }
}

TEST(EditBulletinTest, ContentsLineSelectsEveryLetterItHolds) {
  struct Case {
    const char* line;
    std::uint8_t contents;
  };
  // Order, case, repeats and other characters must not matter: "ca" and "c - a" both give 0x02 +
  // 0x08 = 0x0A. H names no list and is ignored.
  const Case cases[] = {
      {"ABCDEFG", 0xFE},  {"gfedcba", 0xFE},
      {"gAfBeCd", 0xFE},  {"ca", 0x0A},
      {"c - a", 0x0A},    {"AAaa", 0x02},
      {"", 0x00},         {"xyz 123 h", 0x00},
      {"abcdefgh", 0xFE}, {"\xC3\xA2\xC3\xA4g", 0x80},  // "âä": letters above 127 do not count
  };
  for (const Case& c : cases) {
    Settings before = FirstRunSettings();
    before.config.BulletinContents[3] = 0xFE;  // emptied before the line is looked at
    const EditorRun run = RunEditor(std::string("y") + c.line + "\r" + "h" + "x\r", 4, before);
    ASSERT_TRUE(run.completed) << c.line;
    EXPECT_EQ(run.config[ContentsAt(4)], c.contents) << c.line;
    EXPECT_EQ(run.config[ActiveAt(4)], 1) << c.line;
  }
}

TEST(EditBulletinTest, HeaderLayoutKeepsPositionsAndResetsTheBackgroundName) {
  for (const char* key : {"h", "H", "\r", "x", "1"}) {
    const Settings before = FullBulletinTwo();
    const EditorRun run = RunEditor(std::string("y") + "ab\r" + key + "bul2\r", 2, before);
    ASSERT_TRUE(run.completed) << key;
    EXPECT_TRUE(run.all_keys_read) << key;

    // The positions of A to E are part of this record, so the comparison also proves that the
    // header layout leaves them alone.
    std::array<std::uint8_t, 425> expected = EncodeConfigRecord(before.config);
    // A is 0x02 and B is 0x04.
    expected[ContentsAt(2)] = 0x06;
    expected[BackgroundAt(2)] = 0;
    PutStr(expected, BackgroundFileAt(2), "N/A");
    EXPECT_EQ(run.config, expected) << key;
    EXPECT_EQ(run.positions, EncodePositionsRecord(before.positions)) << key;
  }
}

TEST(EditBulletinTest, BackgroundWithoutContentsAsksNoCoordinates) {
  // The whole script is used up by exactly the two names: no number prompt came in between.
  const EditorRun run = RunEditor(
      "y\rb"
      "back1\r"
      "bul1\r",
      3);
  ASSERT_TRUE(run.completed);
  EXPECT_TRUE(run.all_keys_read);
  std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
  expected[ActiveAt(3)] = 1;
  expected[BackgroundAt(3)] = 1;
  PutStr(expected, BackgroundFileAt(3), "BACK1");
  PutStr(expected, FileAt(3), "BUL1");
  EXPECT_EQ(run.config, expected);
  // The first question is on row 1, the contents question on row 3 and its answer on row 4. Enter
  // moves to row 5 and the prompt's own line feed to row 6.
  EXPECT_EQ(RowText(run.screen, 6),
            Row("Do you want a [H]eader or a [B]infile background ? \xAF B"));
  EXPECT_EQ(RowText(run.screen, 7), Row(""));
  EXPECT_EQ(RowText(run.screen, 8), Row("Enter BinFile Filename, Without extension !!"));
}

TEST(EditBulletinTest, CoordinatesAreAskedLetterByLetterXBeforeY) {
  // C skips B, and G lies in the other file, so this covers both a gap between letters and the
  // split of the positions over two records.
  const EditorRun run = RunEditor(
      "y"
      "acg\r"
      "B"
      "10\r20\r"
      "30\r40\r"
      "50\r60\r"
      "bk\r"
      "bl\r",
      1);
  ASSERT_TRUE(run.completed);
  EXPECT_TRUE(run.all_keys_read);

  std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
  expected[ActiveAt(1)] = 1;
  expected[ContentsAt(1)] = 0x02 | 0x08 | 0x80;
  expected[BackgroundAt(1)] = 1;
  // Offsets 106 and 107 for A; C follows at 110 and 111, past the untouched pair of B.
  expected[PlacementAt(1, 1)] = 10;  // A
  expected[PlacementAt(1, 1) + 1] = 20;
  expected[PlacementAt(1, 3)] = 30;  // C
  expected[PlacementAt(1, 3) + 1] = 40;
  PutStr(expected, BackgroundFileAt(1), "BK");
  PutStr(expected, FileAt(1), "BL");
  EXPECT_EQ(run.config, expected);
  // G of bulletin 1 in ZARVINE.POS: F.X, F.Y, G.X, G.Y at 0..3.
  const std::array<std::uint8_t, 20> positions = {0, 0, 50, 60};
  EXPECT_EQ(run.positions, positions);

  const std::vector<std::string> rows = {
      "Activate this Bulletin ? [Y/N] \xAF Y",
      "",
      "What Sub-Bulletins do you want in this Bulletin ? (ex:'ABCDE')",
      "\xAF acg",
      "",
      "Do you want a [H]eader or a [B]infile background ? \xAF B",
      "",
      "Enter X coord. for Sub-bulletin A \xAF 10",
      "Enter Y coord. for Sub-bulletin A \xAF 20",
      "",
      "Enter X coord. for Sub-bulletin C \xAF 30",
      "Enter Y coord. for Sub-bulletin C \xAF 40",
      "",
      "Enter X coord. for Sub-bulletin G \xAF 50",
      "Enter Y coord. for Sub-bulletin G \xAF 60",
      "",
      "Enter BinFile Filename, Without extension !!",
      "Example : 'BACK1','BIN1'",
      "\xAF bk",
      "",
      "Enter Bulletin Filename. Without extension !!",
      "Example : 'BUL1','TOPPOST1'",
      "\xAF bl",
      "",
      "",
  };
  for (int row = 1; row <= 25; ++row) {
    // Screen rows count from 1, the vector from 0.
    EXPECT_EQ(RowText(run.screen, row), Row(rows[row - 1])) << "row " << row;
  }
  EXPECT_EQ(run.screen.cursor_column, 1);
  // The last Enter, on row 23, leaves the cursor at the start of row 24.
  EXPECT_EQ(run.screen.cursor_row, 24);
  // Prompts in light blue, answers in cyan.
  const struct {
    // The chosen cells lie at the borders between prompt and answer. On row 1 the prompt with its
    // trailing space fills 33 columns, so the answer starts at column 34; on row 8 the answer
    // starts at column 37.
    int column, row;
    std::uint8_t attribute;
  } colours[] = {{1, 1, 9}, {34, 1, 3}, {1, 3, 9},  {1, 4, 9},  {3, 4, 3},  {54, 6, 3},
                 {1, 8, 9}, {35, 8, 9}, {37, 8, 3}, {1, 17, 9}, {3, 19, 3}, {3, 23, 3}};
  for (const auto& c : colours) {
    EXPECT_EQ(AttributeAt(run.screen, c.column, c.row), c.attribute)
        << "column " << c.column << " row " << c.row;
  }
}

TEST(EditBulletinTest, SevenLettersScrollTheDialoguePastRow25) {
  // The letters are typed backwards but the coordinates are still asked from A to G, so list s
  // receives 2s - 1 as X and 2s as Y.
  const EditorRun run = RunEditor(
      "y"
      "gfedcba\r"
      "b"
      "1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12\r13\r14\r"
      "bk\r"
      "bl\r",
      5);
  ASSERT_TRUE(run.completed);
  // The dialogue takes 35 rows and the cursor ends on the 36th, so the top 11 scrolled away.
  const std::vector<std::string> rows = {
      "Enter Y coord. for Sub-bulletin B \xAF 4",
      "",
      "Enter X coord. for Sub-bulletin C \xAF 5",
      "Enter Y coord. for Sub-bulletin C \xAF 6",
      "",
      "Enter X coord. for Sub-bulletin D \xAF 7",
      "Enter Y coord. for Sub-bulletin D \xAF 8",
      "",
      "Enter X coord. for Sub-bulletin E \xAF 9",
      "Enter Y coord. for Sub-bulletin E \xAF 10",
      "",
      "Enter X coord. for Sub-bulletin F \xAF 11",
      "Enter Y coord. for Sub-bulletin F \xAF 12",
      "",
      "Enter X coord. for Sub-bulletin G \xAF 13",
      "Enter Y coord. for Sub-bulletin G \xAF 14",
      "",
      "Enter BinFile Filename, Without extension !!",
      "Example : 'BACK1','BIN1'",
      "\xAF bk",
      "",
      "Enter Bulletin Filename. Without extension !!",
      "Example : 'BUL1','TOPPOST1'",
      "\xAF bl",
      "",
  };
  // Row 1 now shows row 12 of the dialogue, the Y question of B.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(run.screen, row), Row(rows[row - 1])) << "row " << row;
  }
  for (int s = 1; s <= 5; ++s) {
    EXPECT_EQ(run.config[PlacementAt(5, s)], 2 * s - 1) << s;
    EXPECT_EQ(run.config[PlacementAt(5, s) + 1], 2 * s) << s;
  }
  // Four bytes per bulletin, so bulletin 5 starts at offset 16 with F's 11 and 12, followed by G's
  // 13 and 14.
  const std::array<std::uint8_t, 20> positions = {0, 0, 0, 0, 0, 0, 0,  0,  0,  0,
                                                  0, 0, 0, 0, 0, 0, 11, 12, 13, 14};
  EXPECT_EQ(run.positions, positions);
}

TEST(EditBulletinTest, CoordinatesKeepTheLowByteOfTheNumber) {
  struct Case {
    const char* typed;
    std::uint8_t stored;
  };
  // Numbers wrap at 256: 300 - 256 = 44. Text that is no number gives 0, but "  9 and more" gives
  // 9 and the rest of that line must not spill into the next question.
  const Case cases[] = {
      {"300", 44}, {"-1", 255}, {"255", 255},        {"256", 0},   {"$1F", 31}, {"+7", 7},
      {"abc", 0},  {"12x", 0},  {"  9 and more", 9}, {"\r\r5", 5},  // Enter alone gives no value:
                                                                    // the input goes on waiting
  };
  for (const Case& c : cases) {
    // The same text answers both X and Y, and the last two Enters give empty file names.
    const EditorRun run =
        RunEditor(std::string("y") + "a\r" + "b" + c.typed + "\r" + c.typed + "\r" + "\r\r", 2);
    ASSERT_TRUE(run.completed) << c.typed;
    EXPECT_TRUE(run.all_keys_read) << c.typed;
    EXPECT_EQ(run.config[PlacementAt(2, 1)], c.stored) << c.typed;
    EXPECT_EQ(run.config[PlacementAt(2, 1) + 1], c.stored) << c.typed;
  }
}

TEST(EditBulletinTest, EnterAloneAtACoordinateMovesToTheNextRowAndWaits) {
  // The two extra Enters come before the 7, and the dialogue must neither store a value for them
  // nor move on to Y.
  const EditorRun run = RunEditor(
      "ya\rb"
      "\r\r7\r"
      "8\r"
      "\r\r",
      1);
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(RowText(run.screen, 8), Row("Enter X coord. for Sub-bulletin A \xAF "));
  EXPECT_EQ(RowText(run.screen, 9), Row(""));
  // The question stands on row 8 and each lone Enter moves down one row, so the 7 is typed on row
  // 10.
  EXPECT_EQ(RowText(run.screen, 10), Row("7"));
  EXPECT_EQ(RowText(run.screen, 11), Row("Enter Y coord. for Sub-bulletin A \xAF 8"));
  EXPECT_EQ(run.config[PlacementAt(1, 1)], 7);
  EXPECT_EQ(run.config[PlacementAt(1, 1) + 1], 8);
}

TEST(EditBulletinTest, FileNamesAreUpperCasedAndCutToEight) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  // Unlike a coordinate, a name may be left empty with Enter alone. The a umlaut arrives as two
  // UTF-8 bytes and is stored as the single code page 437 byte 0x84, which upper-casing leaves
  // alone. The Backspace literal is split because d would otherwise be read as a hex digit.
  const Case cases[] = {
      {"toppost1x", "TOPPOST1"},
      {"bul1", "BUL1"},
      {"", ""},
      {"c:\\bbs\\x", "C:\\BBS\\X"},
      {"a.b", "A.B"},
      {"\xC3\xA4x", "\x84X"},  // "äx"
      {"12345678", "12345678"},
      {"abc\x08\x08"
       "d",
       "AD"},  // Backspace erases
  };
  for (const Case& c : cases) {
    // The empty contents line avoids the coordinate questions, so the two names follow directly,
    // the background's first.
    const EditorRun run =
        RunEditor(std::string("y") + "\r" + "b" + c.typed + "\r" + c.typed + "\r", 1);
    ASSERT_TRUE(run.completed) << c.typed;
    std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
    expected[ActiveAt(1)] = 1;
    expected[BackgroundAt(1)] = 1;
    PutStr(expected, BackgroundFileAt(1), c.stored);
    PutStr(expected, FileAt(1), c.stored);
    EXPECT_EQ(run.config, expected) << c.typed;
  }
}

TEST(EditBulletinTest, StopsAtOnceWhenInputEnds) {
  const std::string script =
      "y"
      "ag\r"
      "b"
      "1\r2\r"
      "3\r4\r"
      "bk\r"
      "bl\r";
  // Cuts the 19-key script after each length from 0 to 18, so input ends once at every point where
  // a key is awaited. The full script is left out because it would complete.
  for (std::size_t length = 0; length < script.size(); ++length) {
    ScriptedConsole scripted(script.substr(0, length));
    Settings settings = FirstRunSettings();
    EXPECT_FALSE(EditBulletin(scripted.console, settings, 1)) << "length " << length;
    EXPECT_EQ(scripted.console.stop, InputStop::kEndOfInput) << "length " << length;
    // Once input stopped, no further key is asked for.
    EXPECT_EQ(scripted.screens.size(), length + 1) << "length " << length;
  }
  // Input stops in the middle of the contents line, and the reason must come through as an
  // interruption rather than as the end of input.
  ScriptedConsole interrupted("ya", InputStop::kInterrupted);
  Settings settings = FirstRunSettings();
  EXPECT_FALSE(EditBulletin(interrupted.console, settings, 1));
  EXPECT_EQ(interrupted.console.stop, InputStop::kInterrupted);
}

}  // namespace
}  // namespace zarvine
