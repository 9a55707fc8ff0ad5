// The process's exit codes.
#pragma once

namespace zarvine {

enum class ExitCode : int {
  kSuccess = 0,             // help, menus quit with Q, a generation run without failure
  kUnrecognizedOption = 1,  // an argument with "/" or "-" whose letter means nothing
  kFileError = 2,           // a file (or the terminal) failed; reported on stderr
  kInterrupted = 130,       // Ctrl-C or a terminating signal: nothing saved
};

inline int ToInt(ExitCode code) { return static_cast<int>(code); }

}  // namespace zarvine
