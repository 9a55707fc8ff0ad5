/*
 * Plays key scripts through the whole main menu, editors included, and checks the screens, the
 * exit code, the error text and the number of saves. RunMenu supplies a save function that records
 * what it was given instead of writing a file, and can be told to fail. A script without a final
 * "Q" at the main prompt ends by running out of input, which leaves the last captured screen at
 * the point where the program was waiting. Expected menu screens are built from MenuRows, so a
 * test states only the bulletin rows.
 */
#include "config_ui/main_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config_ui/test_console.h"

namespace zarvine {
namespace {

using namespace testing;  // the dialogue test helpers, config_ui/test_console.h

const char kPrompt[] = "Enter your choice \xAF ";

// Everything one run leaves behind, copied out so that it outlives the scripted console. The
// member saved is meaningful only when saves is above 0.
struct MenuRun {
  ExitCode code = ExitCode::kSuccess;
  std::string error;
  int saves = 0;
  Settings saved;
  ConsoleScreen at_save;  // the screen when the save was asked for
  std::vector<ConsoleScreen> screens;
  ConsoleScreen final_screen;
};

// Takes the settings by value, so the edits of one run never reach the next. The value of end
// decides how the input stops once the keys are used up, and save_works decides what the save
// function returns.
MenuRun RunMenu(const std::string& keys, Settings settings = FirstRunSettings(),
                InputStop end = InputStop::kEndOfInput, bool save_works = true) {
  ScriptedConsole scripted(keys, end);
  MenuRun run;
  const SaveFunction save = [&](const Settings& to_save, std::string* error) {
    ++run.saves;
    run.saved = to_save;
    // Copied at this moment because the menu clears the screen right after the save, which would
    // wipe the echoed key.
    run.at_save = scripted.console.screen;
    if (!save_works) *error = "ZARVINE.CFG: cannot write: Read-only file system";
    return save_works;
  };
  run.code = MainMenu(scripted.console, settings, save, &run.error);
  run.screens = scripted.screens;
  run.final_screen = scripted.console.screen;
  return run;
}

// Rows 1 to 18 of the main menu, waiting for a choice, with the given bulletin rows.
std::vector<std::string> MenuRows(const std::array<std::string, 5>& bulletins) {
  std::vector<std::string> rows = {
      std::string(32, '\xDC'),
      "   Zarvine - Main Config Menu   ",
      std::string(32, '\xDF'),
      "",
      " # : Y/N : Contents : Filename : H/B : Binfile ",
      "===:=====:==========:==========:=====:=========",
      "",
  };
  // Seven rows stand above, so the bulletins land on rows 8 to 12, the choices on 14 to 16 and the
  // prompt on 18.
  rows.insert(rows.end(), bulletins.begin(), bulletins.end());
  rows.insert(rows.end(), {"", "[S]  Sub-Bulletins Config.", "[G]  Global Config.       ",
                           "[Q]  Quit to Dos.         ", "", kPrompt});
  return rows;
}

// A first run's bulletin row: off, nothing in it, header layout, both names "N/A".
std::string FirstRunRow(int n) {
  // Three characters and eight spaces fill the 11 columns from 23 to 33, so "Hdr" starts at column
  // 34.
  return "[" + std::to_string(n) + "]  No    ----/---   N/A" + std::string(8, ' ') + "Hdr   N/A";
}

void ExpectRows(const ConsoleScreen& screen, const std::vector<std::string>& rows) {
  for (int row = 1; row <= int(rows.size()); ++row) {
    EXPECT_EQ(RowText(screen, row), Row(rows[row - 1])) << "row " << row;
  }
}

TEST(MainMenuTest, TheFirstRunMenu) {
  const MenuRun run = RunMenu("");
  ASSERT_EQ(run.screens.size(), 1u);
  const ConsoleScreen& screen = run.screens[0];
  ExpectRows(screen, MenuRows({FirstRunRow(1), FirstRunRow(2), FirstRunRow(3), FirstRunRow(4),
                               FirstRunRow(5)}));
  EXPECT_EQ(screen.cursor_column, 21);
  EXPECT_EQ(screen.cursor_row, 18);
  EXPECT_EQ(screen.attribute, 3);
  // Mostly the first and last columns of each coloured stretch. Column 26 of row 15 is a trailing
  // space of the "[G]" line, which must carry the colour as well.
  const struct {
    int column, row;
    std::uint8_t attribute;
  } colours[] = {{1, 1, 15}, {32, 1, 15}, {1, 2, 113}, {32, 2, 113}, {1, 3, 8},   {32, 3, 8},
                 {1, 5, 9},  {47, 5, 9},  {47, 6, 9},  {1, 8, 3},    {34, 8, 3},  {42, 12, 3},
                 {1, 14, 3}, {26, 15, 3}, {1, 16, 3},  {1, 18, 9},   {19, 18, 9}, {20, 18, 9}};
  for (const auto& c : colours) {
    EXPECT_EQ(AttributeAt(screen, c.column, c.row), c.attribute)
        << "column " << c.column << " row " << c.row;
  }
}

TEST(MainMenuTest, KeysOutsideTheMenuChangeNothingAndEchoNothing) {
  // The literal is split after \x1b because a hexadecimal escape takes in every hex digit that
  // follows, and "7a" would become part of it.
  const MenuRun run = RunMenu(std::string("06x\r\x1b"
                                          "7a") +
                              "q");
  // Seven refused keys and the final "q" make eight waits. All the screens must equal the first,
  // since a refused key only rewrites the prompt.
  ASSERT_EQ(run.screens.size(), 8u);
  for (std::size_t i = 1; i < run.screens.size(); ++i) {
    EXPECT_EQ(run.screens[i].cells, run.screens[0].cells) << "after key " << i;
    EXPECT_EQ(run.screens[i].cursor_column, 21) << "after key " << i;
    EXPECT_EQ(run.screens[i].cursor_row, 18) << "after key " << i;
  }
  // The accepted key is echoed in cyan at column 21 before the save.
  EXPECT_EQ(RowText(run.at_save, 18), Row(std::string(kPrompt) + "Q"));
  EXPECT_EQ(AttributeAt(run.at_save, 21, 18), 3);
  EXPECT_EQ(run.code, ExitCode::kSuccess);
  EXPECT_EQ(run.saves, 1);
}

TEST(MainMenuTest, ChoicesInEitherCaseOpenTheirDialogues) {
  struct Case {
    const char* key;
    int row;
    const char* shown;  // that row when the dialogue asks for its first key
  };
  const Case cases[] = {
      {"1", 1, "Activate this Bulletin ? [Y/N] \xAF "},
      {"5", 1, "Activate this Bulletin ? [Y/N] \xAF "},
      {"s", 2, "   Zarvine - Sub Config Menu   "},
      {"S", 2, "   Zarvine - Sub Config Menu   "},
      {"g", 1, "Enter your RENEGADE Path-Name, Including filename,"},
      {"G", 1, "Enter your RENEGADE Path-Name, Including filename,"},
  };
  for (const Case& c : cases) {
    // The script is the choice alone, so the second screen is the opened dialogue waiting for its
    // own first key.
    const MenuRun run = RunMenu(c.key);
    ASSERT_EQ(run.screens.size(), 2u) << c.key;
    EXPECT_EQ(RowText(run.screens[1], c.row), Row(c.shown)) << c.key;
    EXPECT_EQ(run.saves, 0) << c.key;
  }
}

TEST(MainMenuTest, BulletinRowsShowTheRecordAsStored) {
  struct Case {
    const char* label;
    std::uint8_t active, contents, background;
    Str<8> file, background_file;
    std::string row;
  };
  Str<8> damaged = MakeStr<8>("ABCDEFGH");
  damaged.length = 200;  // a damaged length shows no more than the field holds
  // The third bulletin gets unusual bytes to show how each is read: active 2 is still "No",
  // background 2 and 255 are both "Bin", and contents 0x01 lights no letter. With 0x40 only F
  // appears. An empty file name leaves its columns blank and "Bin" stays at column 34.
  const Case cases[] = {
      {"on, header", 1, 0x02 | 0x04 | 0x10 | 0x80, 0, MakeStr<8>("BUL1"), MakeStr<8>("N/A"),
       "[3]  Yes   AB-D/--G   BUL1" + std::string(7, ' ') + "Hdr   N/A"},
      {"all letters, background", 1, 0xFE, 1, MakeStr<8>("TOPPOST1"), MakeStr<8>("BACKGRND"),
       "[3]  Yes   ABCD/EFG   TOPPOST1   Bin   BACKGRND"},
      {"active 2", 2, 0x01, 0, MakeStr<8>("N/A"), MakeStr<8>("N/A"),
       "[3]  No    ----/---   N/A" + std::string(8, ' ') + "Hdr   N/A"},
      {"background 2", 0, 0, 2, MakeStr<8>(""), MakeStr<8>(""),
       "[3]  No    ----/---" + std::string(14, ' ') + "Bin"},
      {"background 255", 1, 0x40, 255, damaged, damaged,
       "[3]  Yes   ----/-F-   ABCDEFGH   Bin   ABCDEFGH"},
  };
  for (const Case& c : cases) {
    Settings settings = FirstRunSettings();
    settings.config.BulletinActive[2] = c.active;
    settings.config.BulletinContents[2] = c.contents;
    settings.config.BulletinBackground[2] = c.background;
    settings.config.BulletinFile[2] = c.file;
    settings.config.BackgroundFile[2] = c.background_file;
    const MenuRun run = RunMenu("", settings);
    ASSERT_EQ(run.screens.size(), 1u) << c.label;
    ExpectRows(run.screens[0],
               MenuRows({FirstRunRow(1), FirstRunRow(2), c.row, FirstRunRow(4), FirstRunRow(5)}));
  }
}

TEST(MainMenuTest, QuitSavesTheRecordAsEditedAndClearsTheScreen) {
  // Opens bulletin 2, activates it, chooses lists A and B, picks the header layout and names the
  // file, then quits from the main menu.
  const MenuRun run = RunMenu(
      "2"
      "y"
      "ab\r"
      "h"
      "bul1\r"
      "Q");
  EXPECT_EQ(run.code, ExitCode::kSuccess);
  EXPECT_EQ(run.error, "");
  ASSERT_EQ(run.saves, 1);
  // The activity flags start at offset 46, the file names at 51 with 9 bytes each (length and 8
  // characters), and the contents at 96. The second bulletin is therefore at 47, 60 and 97. The
  // header layout is the first-run value already, so it adds no difference.
  std::array<std::uint8_t, 425> expected = FirstRunConfigBytes();
  expected[47] = 1;            // BulletinActive[2]
  expected[97] = 0x02 | 0x04;  // BulletinContents[2]: A and B
  PutStr(expected, 60, "BUL1");
  EXPECT_EQ(EncodeConfigRecord(run.saved.config), expected);
  EXPECT_EQ(EncodePositionsRecord(run.saved.positions), (std::array<std::uint8_t, 20>{}));
  // Back at the menu after the editor, with the row just edited.
  EXPECT_EQ(RowText(run.screens.back(), 9),
            Row("[2]  Yes   AB--/---   BUL1" + std::string(7, ' ') + "Hdr   N/A"));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(run.final_screen, row), Row("")) << "row " << row;
  }
}

TEST(MainMenuTest, AFailedSaveIsReportedAndNotASuccess) {
  // The message must arrive exactly as the save function wrote it, and the screen is cleared even
  // though the save failed.
  const MenuRun run = RunMenu("q", FirstRunSettings(), InputStop::kEndOfInput, false);
  EXPECT_EQ(run.code, ExitCode::kFileError);
  EXPECT_EQ(run.error, "ZARVINE.CFG: cannot write: Read-only file system");
  EXPECT_EQ(run.saves, 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(run.final_screen, row), Row("")) << "row " << row;
  }
}

TEST(MainMenuTest, OnlyQuitAtTheMainPromptEnds) {
  // Each script leaves an editor with a "Q" or "N" of its own and comes back to the menu.
  for (const char* keys : {"1n",
                           "1q"
                           "\r"
                           "h"
                           "\r",
                           "sq",
                           "sa"
                           "5\r"
                           "q\r"
                           "q",
                           "g"
                           "q\r"
                           "1\r"
                           "q\r"
                           "q\r"
                           "q\r"
                           "q\r"}) {
    // In the "g" script each "q" is typed into a line prompt, where it is ordinary text: a path,
    // or a colour answer that counts as 0. Input then runs out back at the main menu, so the run
    // ends with a file error and no save.
    const MenuRun run = RunMenu(keys);
    EXPECT_EQ(run.code, ExitCode::kFileError) << keys;
    EXPECT_EQ(run.saves, 0) << keys;
    // The last screen is the one where input ran out, which proves the editor returned to the main
    // menu and did not end the program.
    EXPECT_EQ(RowText(run.screens.back(), 2), Row("   Zarvine - Main Config Menu   ")) << keys;
    EXPECT_EQ(RowText(run.screens.back(), 18), Row(kPrompt)) << keys;
  }
}

TEST(MainMenuTest, InputStoppingEndsTheMenusWithoutSaving) {
  // Input stops after each of these scripts: at the menu, in each editor, in the sub-menu.
  for (const char* keys :
       {"", "x", "1", "1y", "1yab\rb1\r", "s", "sc", "sc12\r", "g", "gpath\r", "gpath\r3\r1\r"}) {
    // Both ways of stopping run over the same scripts: neither may save, however far the editing
    // got, but each has its own exit code and message. An editor only returns false, so this also
    // shows that the reason survives the way back to the menu.
    for (const InputStop end : {InputStop::kEndOfInput, InputStop::kInterrupted}) {
      const MenuRun run = RunMenu(keys, FirstRunSettings(), end);
      EXPECT_EQ(run.saves, 0) << keys;
      if (end == InputStop::kInterrupted) {
        EXPECT_EQ(run.code, ExitCode::kInterrupted) << keys;
        EXPECT_EQ(run.error, "interrupted; nothing saved") << keys;
      } else {
        EXPECT_EQ(run.code, ExitCode::kFileError) << keys;
        EXPECT_EQ(run.error, "input ended before Q; nothing saved") << keys;
      }
    }
  }
}

}  // namespace
}  // namespace zarvine
