/*
 * Builds a console whose key hook decodes a fixed string in text mode, one key for each call.
 */
#include "console/memory_console.h"

#include <memory>

#include "console/key_input.h"

namespace zarvine {

Console MakeMemoryConsole(std::string keys, InputStop at_end) {
  struct Script {
    std::string keys;
    std::size_t next = 0;
    KeyDecoder decoder = MakeKeyDecoder(KeyMode::kText);
    InputStop at_end;
  };
  // The hook outlives this function, so it shares ownership of the script; copies of the hook
  // advance the same read position.
  auto script = std::make_shared<Script>();
  script->keys = std::move(keys);
  script->at_end = at_end;

  Console console;
  console.backend.read_key = [script](InputStop* stop) -> std::optional<std::uint8_t> {
    while (script->next < script->keys.size()) {
      const auto byte = static_cast<std::uint8_t>(script->keys[script->next++]);
      const KeyEvent event = FeedKeyByte(script->decoder, byte);
      if (event.kind == KeyEvent::Kind::kKey) return event.key;
    }
    // Every call after the script is used up comes here again and reports the same at_end.
    const KeyEvent event = FeedKeyEnd(script->decoder);
    if (event.kind == KeyEvent::Kind::kKey) return event.key;
    *stop = script->at_end;
    return std::nullopt;
  };
  return console;
}

}  // namespace zarvine
