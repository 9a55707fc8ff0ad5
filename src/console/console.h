// The console: an in-memory model of an 80x25 colour text screen, with its cursor and current
// text attribute, and key input. A backend shows the model (a terminal, plain text, nothing)
// and supplies the keys (a terminal in raw mode, a pipe, a script).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/screen_image.h"

namespace zarvine {

/// Why input stopped: it never stops for a test script until the script ends.
enum class InputStop {
  kNone,
  kEndOfInput,   // stdin or the script ran out before the dialogue was done
  kInterrupted,  // Ctrl-C, SIGINT, SIGTERM or SIGHUP
};

/// What the program wrote, as a model of the screen.
struct ConsoleScreen {
  ScreenImage cells = FilledImage(Cell{0x20, 0x07});
  int cursor_column = 1;
  int cursor_row = 1;
  std::uint8_t attribute = 0x07;  // the current text attribute
};

/// The backend's side: each hook may be empty.
struct ConsoleBackend {
  /// Called when output is complete for now (before every key read, and on Flush): shows the
  /// model. The terminal backend draws it; the memory backend does nothing.
  std::function<void(const ConsoleScreen&)> present;
  /// Every character the program writes with Write, WriteChar, WriteNumber or EndLine, as written
  /// (CR, LF and BEL included), for backends that print a plain text stream instead of a screen.
  /// It is called before the character takes effect, so the screen's cursor is where it goes.
  /// ReadLine's echo reaches it too, and so does each erased character, as a space written at
  /// the erased cell. ShowImage and ClearScreen do not reach it.
  std::function<void(std::uint8_t character, const ConsoleScreen&)> text;
  /// ClearScreen or ShowImage replaced every cell: what was written before is gone from the
  /// screen, so a plain text stream ends the line it was collecting, and the text that follows
  /// on the same row starts a line of its own.
  std::function<void(const ConsoleScreen&)> replaced;
  /// A BEL was written.
  std::function<void()> bell;
  /// The next typed character in code page 437, with Enter as 13, Backspace as 8 and Esc as 27;
  /// keys without a character are never returned. Empty when input stops; then `stop` says why.
  std::function<std::optional<std::uint8_t>(InputStop* stop)> read_key;
};

struct Console {
  ConsoleScreen screen;
  ConsoleBackend backend;
  InputStop stop = InputStop::kNone;  // set once input has stopped; every read then fails
  int bells = 0;                      // BELs written, for tests
};

// Output. Text is code page 437. CR goes to column 1, LF one row down, BEL sounds the bell and
// shows nothing; any other byte shows its glyph and advances, wrapping after column 80. Moving
// below row 25 scrolls the screen up one row (the new row blank in the current attribute).

void SetAttribute(Console& console, std::uint8_t attribute);
void ClearScreen(Console& console);  // spaces in the current attribute; cursor to 1,1
void GotoXY(Console& console, int column, int row);
void Write(Console& console, std::string_view text);
void WriteChar(Console& console, std::uint8_t character);
/// The number in decimal, right-aligned in `width` columns (0 or 1: no padding).
void WriteNumber(Console& console, std::int64_t number, int width = 0);
void EndLine(Console& console);  // CR, LF
/// Sets the attribute, writes the text and ends the line.
void MenuLine(Console& console, std::string_view text, std::uint8_t attribute);
/// Every cell of the image on the screen; cursor and attribute stay as they were.
void ShowImage(Console& console, const ScreenImage& image);
/// Hands the model to the backend to be shown.
void Flush(Console& console);

// Input. Each returns nothing once input has stopped (console.stop says why).

/// One key, without echo.
std::optional<std::uint8_t> ReadKey(Console& console);
/// One line with echo in the current attribute, at most 126 characters: Backspace erases the
/// last character, Esc the whole line, Enter ends it and moves to column 1 of the next row.
std::optional<std::string> ReadLine(Console& console);
/// Lines are read until one holds a character above the space; its first run of such characters
/// (at most 32) is converted by the whole-number rule and the rest of the line is discarded.
std::optional<std::int32_t> ReadNumber(Console& console);

}  // namespace zarvine
