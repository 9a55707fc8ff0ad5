// The main configuration menu: the table of the five bulletins and the choices that open the
// editors or quit.
#pragma once

#include <functional>
#include <string>

#include "base/exit_code.h"
#include "console/console.h"
#include "settings/config_file.h"

namespace zarvine {

/// Stores the settings for good (the program passes SaveSettings on the current directory).
/// On failure it fills `error` with the one-line reason naming the file.
using SaveFunction = std::function<bool(const Settings& settings, std::string* error)>;

/// Shows the menu and runs the editors until "Q", which saves through `save` and clears the
/// screen. Returns how the program ends:
/// - kSuccess: quit with "Q" and saved;
/// - kFileError: the save failed (the screen is still cleared), or input ended before "Q"
///   (nothing saved);
/// - kInterrupted: input was interrupted (nothing saved).
/// For every outcome but kSuccess, `error` holds a one-line message for stderr.
ExitCode MainMenu(Console& console, Settings& settings, const SaveFunction& save,
                  std::string* error);

}  // namespace zarvine
