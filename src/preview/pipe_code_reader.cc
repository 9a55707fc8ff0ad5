#include "preview/pipe_code_reader.h"

#include <cstddef>
#include <cstdint>

namespace zarvine {
namespace {

constexpr std::uint8_t kDefaultAttribute = 0x07;

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The console's cursor. The row may run past 25 (cells there are dropped); it stops counting at
// 26 so that no input, however long, can overflow it.
struct Cursor {
  int column = 1;
  int row = 1;
  std::uint8_t attribute = kDefaultAttribute;
};

void NextRow(Cursor& cursor) {
  if (cursor.row <= kScreenRows) ++cursor.row;
}

void PutCharacter(ScreenImage& image, Cursor& cursor, std::uint8_t character) {
  if (ScreenImage::Contains(cursor.column, cursor.row)) {
    image.Set(cursor.column, cursor.row, Cell{character, cursor.attribute});
  }
  if (++cursor.column > kScreenColumns) {
    cursor.column = 1;
    NextRow(cursor);
  }
}

void ApplyPipeCode(Cursor& cursor, int number) {
  if (number <= 15) {
    cursor.attribute = static_cast<std::uint8_t>((cursor.attribute & 0x70) | number);
  } else if (number <= 23) {
    cursor.attribute = static_cast<std::uint8_t>((cursor.attribute & 0x0F) | ((number - 16) << 4));
  }
  // 24..99 are swallowed.
}

}  // namespace

ScreenImage ReadPipeCodeBulletin(std::string_view bytes) {
  ScreenImage image = FilledImage(Cell{0x20, kDefaultAttribute});
  Cursor cursor;
  std::size_t at = 0;
  if (bytes.substr(0, 2) == "@7") at = 2;
  // Nothing brings the cursor back up, so reading stops once it has left the screen.
  while (at < bytes.size() && cursor.row <= kScreenRows) {
    const char byte = bytes[at];
    if (byte == '|' && at + 2 < bytes.size() && IsDigit(bytes[at + 1]) && IsDigit(bytes[at + 2])) {
      ApplyPipeCode(cursor, (bytes[at + 1] - '0') * 10 + (bytes[at + 2] - '0'));
      at += 3;
      continue;
    }
    if (byte == '\r') {
      cursor.column = 1;
    } else if (byte == '\n') {
      NextRow(cursor);
    } else {
      PutCharacter(image, cursor, static_cast<std::uint8_t>(byte));
    }
    ++at;
  }
  return image;
}

}  // namespace zarvine
