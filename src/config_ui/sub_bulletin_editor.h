// The sub-bulletin menu: the seven sub-bulletins with their user counts and titles, and the
// dialogue that sets one of them.
#pragma once

#include "console/console.h"
#include "settings/config_file.h"

namespace zarvine {

/// Shows the table of sub-bulletins "A".."G" and edits the one chosen until "Q" is pressed.
/// Returns false as soon as input stops (console.stop says why).
[[nodiscard]] bool SubBulletinMenu(Console& console, Settings& settings);

/// Asks for the user count and the title of sub-bulletin s (1..7) and stores each answer at
/// once. Returns false as soon as input stops.
[[nodiscard]] bool EditSubBulletin(Console& console, Settings& settings, int s);

}  // namespace zarvine
