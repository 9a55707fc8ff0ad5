// The program entry: start-up (load or create the settings), the command line, and the path it
// selects. Every path ends with an exit code.
#pragma once

#include <string>

#include "base/exit_code.h"
#include "settings/config_file.h"

namespace zarvine {

/// The whole program, in the current directory. Returns the process's exit code.
int ZarvineMain(int argc, char** argv);

/// How the configuration mode was reached.
struct ConfigurationStart {
  bool first_run = false;       // there was no ZARVINE.CFG: the defaults were written just now
  std::string first_run_error;  // the error line of a first run whose files could not be written
};

/// The configuration mode on the loaded (or first-run) settings. A first run whose files were
/// written and whose menus end without a good Q says that the files were created (not "nothing
/// saved"), and, when the keys did not come from a terminal, what to do next.
ExitCode RunConfigurationMode(Settings& settings, const ConfigurationStart& start);

}  // namespace zarvine
