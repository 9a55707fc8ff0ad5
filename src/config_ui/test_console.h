// Test support for the dialogues: the memory console, keeping a copy of the screen each time a
// key is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/memory_console.h"
#include "settings/test_config_bytes.h"

namespace zarvine::testing {

/// The memory console fed with `keys` (text as a pipe gives it: "\r" is Enter), keeping a copy
/// of the screen each time a key is asked for: `screens[i]` is the screen when key i was asked
/// for, so the last one is the screen at which input stopped.
struct ScriptedConsole {
  Console console;
  std::vector<ConsoleScreen> screens;

  explicit ScriptedConsole(std::string keys, InputStop at_end = InputStop::kEndOfInput)
      : console(MakeMemoryConsole(std::move(keys), at_end)) {
    console.backend.read_key = [this, script = console.backend.read_key](InputStop* stop) {
      screens.push_back(console.screen);
      return script(stop);
    };
  }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  /// True when the dialogue used up the whole script (asks the script for one more key).
  bool AllKeysRead() {
    InputStop stop = InputStop::kNone;
    const bool more = console.backend.read_key(&stop).has_value();
    screens.pop_back();
    return !more;
  }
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

}  // namespace zarvine::testing
