/*
 * Collects the characters of one screen row by cursor column and appends them as a trimmed UTF-8
 * line when the row ends.
 */
#include "console/plain_text.h"

#include "base/cp437.h"

namespace zarvine {

void PlainTextEnd(PlainText& text, std::string& out) {
  if (text.written) {
    const std::size_t end = text.line.find_last_not_of(' ');
    // A row of nothing but spaces becomes empty, yet still gives its LF.
    text.line.erase(end == std::string::npos ? 0 : end + 1);
    out += Cp437ToUtf8(text.line);
    out += '\n';
  }
  text = PlainText{};
}

void PlainTextCharacter(PlainText& text, std::uint8_t character, const ConsoleScreen& screen,
                        std::string& out) {
  if (character == '\n') {
    PlainTextEnd(text, out);
    return;
  }
  if (character < 0x20) return;  // CR, BEL and other control codes print nothing
  // The old row must be finished before this character is stored, or both rows would mix in one
  // line.
  if (text.written && screen.cursor_row != text.row) PlainTextEnd(text, out);
  const auto index = static_cast<std::size_t>(screen.cursor_column - 1);
  if (text.line.size() <= index) text.line.resize(index + 1, ' ');
  text.line[index] = static_cast<char>(character);
  text.written = true;
  text.row = screen.cursor_row;
  if (screen.cursor_column >= kScreenColumns) PlainTextEnd(text, out);
}

}  // namespace zarvine
