// The global settings editor: the path of RENEGADE.DAT, the header style of every sub-bulletin,
// and the four colours of the ranked lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "settings/config_file.h"

namespace zarvine {

/// Asks for the path, shows the header samples and asks for a style, shows a sample line and
/// asks for the four line colours; each answer is stored at once. Returns false as soon as
/// input stops (console.stop says why).
[[nodiscard]] bool EditGlobalSettings(Console& console, Settings& settings);

/// The colour an answer gives: the whole line by the whole-number rule, its low seven bits.
std::uint8_t ColorAnswer(std::string_view line);

}  // namespace zarvine
