// The program entry: start-up (load or create the settings), the command line, and the path it
// selects. Every path ends with an exit code.
#pragma once

#include <string>

#include "base/exit_code.h"
#include "settings/config_file.h"

namespace zarvine {

/// The whole program, in the current directory. Returns the process's exit code.
int ZarvineMain(int argc, char** argv);

/// The configuration mode on the loaded (or first-run) settings. `first_run_error` is the error
/// line of a first run whose settings files could not be created, or empty.
ExitCode RunConfigurationMode(Settings& settings, const std::string& first_run_error);

}  // namespace zarvine
