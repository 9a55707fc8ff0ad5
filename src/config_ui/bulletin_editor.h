// The bulletin editor: switches bulletin b on or off and sets its sub-bulletins, its layout, the
// positions of its sub-bulletins on a background, and its two file names.
#pragma once

#include "console/console.h"
#include "settings/config_file.h"

namespace zarvine {

/// Asks the questions for bulletin b (1..5) on a cleared screen and stores each answer in
/// `settings` at once. Returns false as soon as input stops (console.stop says why); the answers
/// given until then stay stored.
[[nodiscard]] bool EditBulletin(Console& console, Settings& settings, int b);

}  // namespace zarvine
