/*
 * Runs the question-and-answer dialogue for one bulletin and writes each answer straight into the
 * caller's settings. Each helper reads one kind of answer and reports stopped input, which
 * EditBulletin passes on by returning false at once. Nothing is rolled back then, so the settings
 * can hold new answers beside old ones. The contents must be known before the layout question,
 * because a background asks for coordinates for just the chosen letters.
 */
#include "config_ui/bulletin_editor.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "config_ui/dialogue.h"

namespace zarvine {

namespace {

// Reads a key, upper-cases it and writes it back as the echo.
std::optional<std::uint8_t> ReadEchoedKey(Console& console) {
  const std::optional<std::uint8_t> key = ReadKey(console);
  if (!key) return std::nullopt;
  const std::uint8_t upper = UpperCaseKey(*key);
  WriteChar(console, upper);
  return upper;
}

// Reads one coordinate; the low byte of the number is kept.
std::optional<std::uint8_t> ReadCoordinate(Console& console, char axis, char letter) {
  Prompt(console, std::string("Enter ") + axis + " coord. for Sub-bulletin " + letter + " \xAF ");
  const std::optional<std::int32_t> number = ReadNumber(console);
  if (!number) return std::nullopt;
  // Going through unsigned makes negative numbers wrap: 300 (0x12C) is stored as 44 and -1 as 255.
  // No check against the screen size happens here.
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*number) & 0xFF);
}

// Reads a file name: upper-cased, its first 8 characters kept.
bool ReadFileName(Console& console, Str<8>& name) {
  const std::optional<std::string> line = ReadLine(console);
  if (!line) return false;
  // `name` refers to the field in the settings, so this is the store itself; when input stops, the
  // old name stays.
  name.Assign(UpperCaseText(*line));
  return true;
}

}  // namespace

bool EditBulletin(Console& console, Settings& settings, int b) {
  ConfigRecord& config = settings.config;
  const int index = b - 1;

  ClearScreen(console);
  Prompt(console, "Activate this Bulletin ? [Y/N] \xAF ");
  const std::optional<std::uint8_t> activate = ReadEchoedKey(console);
  if (!activate) return false;
  // N alone switches off; any other key, Enter included, goes on with the questions.
  if (*activate == 'N') {
    // Switched off: the positions stay, so answering "B" later starts from them.
    config.BulletinActive[index] = 0;
    config.BulletinContents[index] = 0;
    config.BulletinFile[index].Assign("N/A");
    config.BulletinBackground[index] = 0;
    config.BackgroundFile[index].Assign("N/A");
    return true;
  }
  config.BulletinActive[index] = 1;

  Prompt(console,
         "\r\n\nWhat Sub-Bulletins do you want in this Bulletin ? (ex:'ABCDE')\n\r"
         "\xAF ");
  const std::optional<std::string> contents = ReadLine(console);
  if (!contents) return false;
  const std::string letters = UpperCaseText(*contents);
  // Cleared first because the loop just adds bits. For "ac" it sets 0x02 and then 0x08, giving
  // 0x0A; repeated or unknown letters change nothing.
  config.BulletinContents[index] = 0;
  for (int s = 1; s <= kListCount; ++s) {
    if (letters.find(TopListOf(s).letter) != std::string::npos) {
      config.BulletinContents[index] |= LetterBit(s);
    }
  }

  Prompt(console, "\nDo you want a [H]eader or a [B]infile background ? \xAF ");
  const std::optional<std::uint8_t> layout = ReadEchoedKey(console);
  if (!layout) return false;
  Write(console, "\n\r");

  // Any key but B means the header layout.
  if (*layout == 'B') {
    config.BulletinBackground[index] = 1;
    for (int s = 1; s <= kListCount; ++s) {
      if ((config.BulletinContents[index] & LetterBit(s)) == 0) continue;
      const char letter = TopListOf(s).letter;
      // Each coordinate is stored as soon as it is typed, X before Y is asked for.
      Prompt(console, "\n\r");
      const std::optional<std::uint8_t> x = ReadCoordinate(console, 'X', letter);
      if (!x) return false;
      // Starts from the stored pair, so if input stops before Y is typed, the new X is kept beside
      // the old Y.
      XY position = SubPosition(settings, b, s);
      position.X = *x;
      SetSubPosition(settings, b, s, position);
      const std::optional<std::uint8_t> y = ReadCoordinate(console, 'Y', letter);
      if (!y) return false;
      position.Y = *y;
      SetSubPosition(settings, b, s, position);
    }
    Prompt(console,
           "\nEnter BinFile Filename, Without extension !!\n\r"
           "Example : 'BACK1','BIN1'\n\r"
           "\xAF ");
    if (!ReadFileName(console, config.BackgroundFile[index])) return false;
  } else {
    config.BulletinBackground[index] = 0;
    // The coordinates are left alone, so a later switch to a background still has them.
    config.BackgroundFile[index].Assign("N/A");
  }

  Prompt(console,
         "\n\rEnter Bulletin Filename. Without extension !!\n\r"
         "Example : 'BUL1','TOPPOST1'\n\r"
         "\xAF ");
  return ReadFileName(console, config.BulletinFile[index]);
}

}  // namespace zarvine
