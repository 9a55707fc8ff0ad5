// A console that lives only in memory, for tests and tools: the screen is the model and nothing
// else, and the keys come from a script.
#pragma once

#include <string>

#include "console/console.h"

namespace zarvine {

/// A console whose keys are the bytes of `keys`, decoded as text that is not a terminal is:
/// UTF-8, CR or LF is Enter (CR LF counts once), BS or DEL is Backspace, ESC is Esc. So a test
/// writes "1y\rABC\r". When the script has run out, input stops with `at_end`.
Console MakeMemoryConsole(std::string keys, InputStop at_end = InputStop::kEndOfInput);

}  // namespace zarvine
