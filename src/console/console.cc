#include "console/console.h"

#include <algorithm>

#include "base/text.h"

namespace zarvine {
namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::size_t kMaxLineLength = 126;
constexpr std::size_t kMaxNumberRun = 32;

// Rows 2..25 move up one row; row 25 becomes spaces in the current attribute.
void ScrollUp(ConsoleScreen& screen) {
  auto& bytes = screen.cells.bytes;
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  std::copy(bytes.begin() + kRowBytes, bytes.end(), bytes.begin());
  for (int column = 1; column <= kScreenColumns; ++column) {
    screen.cells.Set(column, kScreenRows, Cell{0x20, screen.attribute});
  }
}

void LineFeed(ConsoleScreen& screen) {
  if (screen.cursor_row < kScreenRows) {
    ++screen.cursor_row;
  } else {
    ScrollUp(screen);
  }
}

// The one way a written character reaches the screen: the text hook sees it first, with the
// cursor still where the character goes.
void PutCharacter(Console& console, std::uint8_t character) {
  if (console.backend.text) console.backend.text(character, console.screen);
  ConsoleScreen& screen = console.screen;
  switch (character) {
    case kCarriageReturn:
      screen.cursor_column = 1;
      return;
    case kLineFeed:
      LineFeed(screen);
      return;
    case kBell:
      ++console.bells;
      if (console.backend.bell) console.backend.bell();
      return;
    default:
      screen.cells.Set(screen.cursor_column, screen.cursor_row, Cell{character, screen.attribute});
      if (++screen.cursor_column > kScreenColumns) {
        screen.cursor_column = 1;
        LineFeed(screen);
      }
  }
}

// Takes back the last echoed character: the cursor steps back one cell (to column 80 of the row
// above when the echo had wrapped) and that cell becomes a space. The cursor stays on it.
void EraseLastEcho(Console& console) {
  ConsoleScreen& screen = console.screen;
  if (screen.cursor_column > 1) {
    --screen.cursor_column;
  } else if (screen.cursor_row > 1) {
    screen.cursor_column = kScreenColumns;
    --screen.cursor_row;
  } else {
    return;
  }
  if (console.backend.text) console.backend.text(' ', screen);
  screen.cells.Set(screen.cursor_column, screen.cursor_row, Cell{0x20, screen.attribute});
}

}  // namespace

void SetAttribute(Console& console, std::uint8_t attribute) {
  console.screen.attribute = attribute;
}

void ClearScreen(Console& console) {
  console.screen.cells.Fill(Cell{0x20, console.screen.attribute});
  console.screen.cursor_column = 1;
  console.screen.cursor_row = 1;
  if (console.backend.replaced) console.backend.replaced(console.screen);
}

void GotoXY(Console& console, int column, int row) {
  // A position off the screen is ignored, as the PC's own cursor call ignores it.
  if (!ScreenImage::Contains(column, row)) return;
  console.screen.cursor_column = column;
  console.screen.cursor_row = row;
}

void Write(Console& console, std::string_view text) {
  for (char character : text) PutCharacter(console, static_cast<std::uint8_t>(character));
}

void WriteChar(Console& console, std::uint8_t character) { PutCharacter(console, character); }

void WriteNumber(Console& console, std::int64_t number, int width) {
  Write(console, RightAligned(number, width));
}

void EndLine(Console& console) {
  PutCharacter(console, kCarriageReturn);
  PutCharacter(console, kLineFeed);
}

void MenuLine(Console& console, std::string_view text, std::uint8_t attribute) {
  SetAttribute(console, attribute);
  Write(console, text);
  EndLine(console);
}

void ShowImage(Console& console, const ScreenImage& image) {
  console.screen.cells = image;
  if (console.backend.replaced) console.backend.replaced(console.screen);
}

void Flush(Console& console) {
  if (console.backend.present) console.backend.present(console.screen);
}

std::optional<std::uint8_t> ReadKey(Console& console) {
  if (console.stop != InputStop::kNone) return std::nullopt;
  Flush(console);
  if (!console.backend.read_key) {
    console.stop = InputStop::kEndOfInput;
    return std::nullopt;
  }
  InputStop stop = InputStop::kNone;
  std::optional<std::uint8_t> key = console.backend.read_key(&stop);
  if (!key) {
    console.stop = stop == InputStop::kNone ? InputStop::kEndOfInput : stop;
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> ReadLine(Console& console) {
  std::string text;
  for (;;) {
    std::optional<std::uint8_t> key = ReadKey(console);
    if (!key) return std::nullopt;
    switch (*key) {
      case kCarriageReturn:
        EndLine(console);
        return text;
      case kBackspace:
        if (!text.empty()) {
          text.pop_back();
          EraseLastEcho(console);
        }
        break;
      case kEscape:
        while (!text.empty()) {
          text.pop_back();
          EraseLastEcho(console);
        }
        break;
      default:
        // Other control keys have no place in a typed line; past the limit keys are dropped.
        if (*key < 0x20 || text.size() >= kMaxLineLength) break;
        text.push_back(static_cast<char>(*key));
        PutCharacter(console, *key);
    }
  }
}

std::optional<std::int32_t> ReadNumber(Console& console) {
  for (;;) {
    std::optional<std::string> line = ReadLine(console);
    if (!line) return std::nullopt;
    auto above_space = [](char c) { return static_cast<std::uint8_t>(c) > 0x20; };
    auto start = std::find_if(line->begin(), line->end(), above_space);
    if (start == line->end()) continue;  // nothing typed yet: wait on the new row
    auto end = std::find_if_not(start, line->end(), above_space);
    std::string run(start, end);
    if (run.size() > kMaxNumberRun) run.resize(kMaxNumberRun);
    return WholeNumber(run);
  }
}

}  // namespace zarvine
