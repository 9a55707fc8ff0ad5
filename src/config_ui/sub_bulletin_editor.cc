/*
 * Draws a full-screen table of sub-bulletins, waits for a menu key and runs a two-question
 * dialogue that writes straight into the caller's Settings. The menu loop redraws after each edit,
 * so the table shows what was just stored. A read that fails makes every function above it return
 * false at once; answers stored before that stay stored.
 */
#include "config_ui/sub_bulletin_editor.h"

#include <cstdint>
#include <optional>
#include <string>

#include "config_ui/dialogue.h"

namespace zarvine {

namespace {

void DrawSubBulletinMenu(Console& console, const ConfigRecord& config) {
  ClearScreen(console);
  MenuLine(console, std::string(31, '\xDC'), 15);
  MenuLine(console, "   Zarvine - Sub Config Menu   ", 113);
  MenuLine(console, std::string(31, '\xDF'), 8);
  EndLine(console);
  MenuLine(console, " # : #Usr : Title                        ", kPromptAttribute);
  MenuLine(console, "===:======:==============================", kPromptAttribute);
  for (int s = 1; s <= kListCount; ++s) {
    SetAttribute(console, kAnswerAttribute);
    GotoXY(console, 1, s + 7);
    Write(console, std::string("[") + TopListOf(s).letter + "]   ");
    WriteNumber(console, config.SubUserCount[s - 1]);
    // The count starts at column 7 and has at most three digits, so a fixed jump keeps the titles
    // aligned.
    GotoXY(console, 13, s + 7);
    Write(console, config.SubTitle[s - 1].Text());
  }
  // LF leaves row 14 for row 15, then EndLine reaches column 1 of row 16.
  Write(console, kLF);
  EndLine(console);
  MenuLine(console, "[Q]  Quit to Main.         ", kAnswerAttribute);
}

}  // namespace

bool SubBulletinMenu(Console& console, Settings& settings) {
  for (;;) {
    DrawSubBulletinMenu(console, settings.config);
    std::uint8_t choice = 0;
    for (;;) {
      // A refused key comes back here and rewrites the prompt in place.
      GotoXY(console, 1, 18);
      Prompt(console, "Enter your choice \xAF ");
      const std::optional<std::uint8_t> key = ReadKey(console);
      if (!key) return false;
      choice = UpperCaseKey(*key);
      if (ListOfLetter(choice) != 0 || choice == 'Q') break;
    }
    WriteChar(console, choice);
    if (choice == 'Q') return true;
    if (!EditSubBulletin(console, settings, ListOfLetter(choice))) return false;
  }
}

bool EditSubBulletin(Console& console, Settings& settings, int s) {
  ConfigRecord& config = settings.config;
  ClearScreen(console);
  Prompt(console, "Enter # of Users to list for this Bulletin \xAF ");
  const std::optional<std::int32_t> count = ReadNumber(console);
  if (!count) return false;
  // Only the low byte is kept: 300 becomes 44 and -1 becomes 255.
  config.SubUserCount[s - 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*count) & 0xFF);

  Prompt(console,
         "\nEnter Sub-Bulletin Title.\r\n[CR = '" + config.SubTitle[s - 1].Text() + "']\r\n\xAF ");
  const std::optional<std::string> title = ReadLine(console);
  if (!title) return false;
  // The title is kept as typed: neither upper-cased nor trimmed.
  if (!title->empty()) config.SubTitle[s - 1].Assign(*title);
  return true;
}

}  // namespace zarvine
