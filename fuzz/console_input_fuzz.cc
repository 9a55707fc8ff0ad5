// Fuzz target: the console's key, line and number input fed arbitrary bytes through the key
// decoder, as a terminal or as text that is not one, with the plain-text output hook attached.
//
// | offset | size | field | meaning                                                          |
// |--------|------|-------|------------------------------------------------------------------|
// | 0      | 1    | mode  | 0x01: terminal keys (else text); 0x02: a timeout whenever the     |
// |        |      |       | decoder waits after a byte                                       |
// | 1      | 1    | plan  | bits taken two at a time, round and round: 0 ReadKey, 1 ReadLine, |
// |        |      |       | 2 ReadNumber, 3 MenuLine of the last line read, then ReadKey      |
// | 2      | ...  | keys  | the bytes typed                                                  |
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/key_input.h"
#include "console/plain_text.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "console_input_fuzz: %s\n", what);
    std::abort();
  }
}

struct Keys {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  bool timeouts = false;
  zarvine::KeyDecoder decoder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvine;
  if (size < 2) return 0;
  auto keys = std::make_shared<Keys>();
  keys->bytes = data + 2;
  keys->size = size - 2;
  keys->timeouts = (data[0] & 0x02) != 0;
  keys->decoder = MakeKeyDecoder((data[0] & 0x01) != 0 ? KeyMode::kTerminal : KeyMode::kText);
  const std::uint8_t plan = data[1];

  Console console;
  auto text = std::make_shared<PlainText>();
  auto out = std::make_shared<std::string>();
  console.backend.text = [text, out](std::uint8_t character, const ConsoleScreen& screen) {
    PlainTextCharacter(*text, character, screen, *out);
    if (out->size() > 4096) out->clear();
  };
  console.backend.read_key = [keys](InputStop* stop) -> std::optional<std::uint8_t> {
    while (keys->next < keys->size) {
      KeyEvent event = FeedKeyByte(keys->decoder, keys->bytes[keys->next++]);
      if (event.kind == KeyEvent::Kind::kNone && keys->timeouts &&
          KeyDecoderWaiting(keys->decoder)) {
        event = FeedKeyTimeout(keys->decoder);
      }
      if (event.kind == KeyEvent::Kind::kKey) return event.key;
      if (event.kind == KeyEvent::Kind::kInterrupt) {
        *stop = InputStop::kInterrupted;
        return std::nullopt;
      }
    }
    const KeyEvent event = FeedKeyEnd(keys->decoder);
    if (event.kind == KeyEvent::Kind::kKey) return event.key;
    *stop = InputStop::kEndOfInput;
    return std::nullopt;
  };

  std::string last_line;
  for (int step = 0; console.stop == InputStop::kNone; ++step) {
    Check(step <= static_cast<int>(size) + 2, "input does not end although the keys have");
    switch ((plan >> (2 * (step % 4))) & 3) {
      case 0:
        ReadKey(console);
        break;
      case 1:
        if (const auto line = ReadLine(console)) {
          Check(line->size() <= 126, "a line longer than 126 characters");
          last_line = *line;
        }
        break;
      case 2:
        ReadNumber(console);
        break;
      default:
        MenuLine(console, last_line, static_cast<std::uint8_t>(step));
        WriteNumber(console, static_cast<std::int64_t>(last_line.size()) - 63, step % 12);
        ReadKey(console);
        break;
    }
    Check(ScreenImage::Contains(console.screen.cursor_column, console.screen.cursor_row),
          "the cursor left the screen");
  }
  PlainTextEnd(*text, *out);
  Check(ReadKey(console) == std::nullopt, "a key after input stopped");
  return 0;
}
