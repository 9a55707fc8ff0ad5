/*
 * Runs the program's top-level loop: draw the bulletin table from the current record, wait for a
 * valid key, run the chosen editor, and draw again so that its changes show. The editors work
 * directly on the caller's Settings, and the save function is called only on "Q". When input
 * stops, here or inside an editor, the loop ends without saving.
 */
#include "config_ui/main_menu.h"

#include <cstdint>
#include <optional>
#include <string>

#include "config_ui/bulletin_editor.h"
#include "config_ui/dialogue.h"
#include "config_ui/global_settings.h"
#include "config_ui/sub_bulletin_editor.h"

namespace zarvine {

namespace {

// The contents of a bulletin as its row shows them: AB-D/--G.
std::string ContentsColumn(std::uint8_t contents) {
  std::string column;
  // Lists are numbered from 1, and the slash goes in before the fifth. Contents 0x96 has the bits
  // of lists 1, 2, 4 and 7 set and gives "AB-D/--G"; bit 0 belongs to no list and shows nothing.
  for (int s = 1; s <= kListCount; ++s) {
    if (s == 5) column += '/';
    column += (contents & LetterBit(s)) != 0 ? TopListOf(s).letter : '-';
  }
  return column;
}

void DrawMainMenu(Console& console, const ConfigRecord& config) {
  ClearScreen(console);
  MenuLine(console, std::string(32, '\xDC'), 15);
  MenuLine(console, "   Zarvine - Main Config Menu   ", 113);
  MenuLine(console, std::string(32, '\xDF'), 8);
  EndLine(console);
  MenuLine(console, " # : Y/N : Contents : Filename : H/B : Binfile ", kPromptAttribute);
  MenuLine(console, "===:=====:==========:==========:=====:=========", kPromptAttribute);
  for (int n = 1; n <= kBulletinCount; ++n) {
    const int index = n - 1;
    SetAttribute(console, kAnswerAttribute);
    GotoXY(console, 1, n + 7);
    Write(console, std::string("[") + static_cast<char>('0' + n) + "]  ");
    // Only the value 1 counts as active, whereas below any background value but 0 shows as "Bin".
    Write(console, config.BulletinActive[index] == 1 ? "Yes   " : "No    ");
    Write(console, ContentsColumn(config.BulletinContents[index]));
    Write(console, "   ");
    Write(console, config.BulletinFile[index].Text());
    // The file name starts at column 23 and varies in length, so the next column is reached by
    // position, not by padding.
    GotoXY(console, 34, n + 7);
    Write(console, config.BulletinBackground[index] == 0 ? "Hdr   " : "Bin   ");
    Write(console, config.BackgroundFile[index].Text());
  }
  Write(console, kLF);
  EndLine(console);
  MenuLine(console, "[S]  Sub-Bulletins Config.", kAnswerAttribute);
  MenuLine(console, "[G]  Global Config.       ", kAnswerAttribute);
  MenuLine(console, "[Q]  Quit to Dos.         ", kAnswerAttribute);
}

// Expects a key that is already upper-cased; lower-case letters are refused.
bool IsMainMenuChoice(std::uint8_t key) {
  return (key >= '1' && key <= '5') || key == 'G' || key == 'Q' || key == 'S';
}

ExitCode Stopped(const Console& console, std::string* error) {
  if (console.stop == InputStop::kInterrupted) {
    *error = "interrupted; nothing saved";
    return ExitCode::kInterrupted;
  }
  *error = "input ended before Q; nothing saved";
  return ExitCode::kFileError;
}

}  // namespace

ExitCode MainMenu(Console& console, Settings& settings, const SaveFunction& save,
                  std::string* error) {
  for (;;) {
    DrawMainMenu(console, settings.config);
    std::uint8_t choice = 0;
    for (;;) {
      // After a refused key the same prompt is written over itself, so the table need not be drawn
      // again.
      GotoXY(console, 1, 18);
      Prompt(console, "Enter your choice \xAF ");
      const std::optional<std::uint8_t> key = ReadKey(console);
      if (!key) return Stopped(console, error);
      choice = UpperCaseKey(*key);
      if (IsMainMenuChoice(choice)) break;
    }
    // Echoed only once accepted, upper-cased, in the answer colour that Prompt left set.
    WriteChar(console, choice);

    bool completed = true;
    if (choice >= '1' && choice <= '5') {
      completed = EditBulletin(console, settings, choice - '0');
    } else if (choice == 'S') {
      completed = SubBulletinMenu(console, settings);
    } else if (choice == 'G') {
      completed = EditGlobalSettings(console, settings);
    } else {
      // "Q": the screen is cleared whether the save works or not, but a failed save is
      // reported and ends with an error code, never as a success.
      const bool saved = save(settings, error);
      ClearScreen(console);
      Flush(console);
      return saved ? ExitCode::kSuccess : ExitCode::kFileError;
    }
    // An editor returns false only because input stopped; console.stop still holds the reason.
    if (!completed) return Stopped(console, error);
  }
}

}  // namespace zarvine
