// Test support for the dialogues: a console fed from a script of keys that keeps a copy of the
// screen each time a key is asked for, and the settings record worked out byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace zarvine::testing {

/// A console whose keys come from `keys`; when they run out, input stops with `end`.
/// `screens[i]` is the screen as it stood when key i was asked for.
struct ScriptedConsole {
  Console console;
  std::string keys;
  std::size_t next = 0;
  InputStop end = InputStop::kEndOfInput;
  std::vector<ConsoleScreen> screens;

  explicit ScriptedConsole(std::string script, InputStop at_end = InputStop::kEndOfInput)
      : keys(std::move(script)), end(at_end) {
    console.backend.read_key = [this](InputStop* stop) -> std::optional<std::uint8_t> {
      screens.push_back(console.screen);
      if (next >= keys.size()) {
        *stop = end;
        return std::nullopt;
      }
      return static_cast<std::uint8_t>(keys[next++]);
    };
  }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  bool AllKeysRead() const { return next == keys.size(); }
};

/// The characters of a screen row, 80 of them.
inline std::string RowText(const ConsoleScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(screen.cells.At(column, row).character);
  }
  return text;
}

/// `text` padded with spaces to a whole row of 80.
inline std::string Row(std::string_view text) {
  std::string row(text);
  row.resize(kScreenColumns, ' ');
  return row;
}

inline std::uint8_t AttributeAt(const ConsoleScreen& screen, int column, int row) {
  return screen.cells.At(column, row).attribute;
}

/// Writes a Str[n] as a store of `text` does: the length byte and the characters; the bytes
/// after them keep what they held.
inline void PutStr(std::array<std::uint8_t, 425>& bytes, std::size_t offset,
                   std::string_view text) {
  bytes[offset] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[offset + 1 + i] = static_cast<std::uint8_t>(text[i]);
  }
}

/// ZARVINE.CFG as a first run writes it, field by field.
inline std::array<std::uint8_t, 425> FirstRunConfigBytes() {
  std::array<std::uint8_t, 425> bytes{};
  // 0: SystemFilePath, empty.
  // 41..44: LineColors RANK, NAME, POINT, SCORE.
  bytes[41] = 2;
  bytes[42] = 10;
  bytes[43] = 8;
  bytes[44] = 15;
  bytes[45] = 1;  // HeaderStyle
  // 46..50 BulletinActive, 96..100 BulletinContents, 101..105 BulletinBackground: 0.
  for (std::size_t b = 0; b < 5; ++b) {
    PutStr(bytes, 51 + 9 * b, "N/A");   // BulletinFile
    PutStr(bytes, 156 + 9 * b, "N/A");  // BackgroundFile
  }
  const char* titles[7] = {
      "Top Uploaders in K",      "Top Downloaders in K", "Top Uploaders in Files",
      "Top Dowloaders in Files", "Top Posters",          "Top Callers",
      "Top Post/Call Ratios"};
  for (std::size_t s = 0; s < 7; ++s) {
    PutStr(bytes, 201 + 31 * s, titles[s]);  // SubTitle
    bytes[418 + s] = 10;                     // SubUserCount
  }
  return bytes;
}

}  // namespace zarvine::testing
