// The console of this process: the terminal when standard output is one, plain text otherwise;
// keys from the terminal in raw mode, from standard input as text, or none at all.
//
// Everything it changes (termios, cursor visibility, attributes, signal handlers) is undone in
// reverse order by RestoreProcessConsole, which every exit path calls before the process ends
// (the destructor calls it too). SIGINT, SIGTERM and SIGHUP only record that they came: a key
// read then returns nothing with InputStop::kInterrupted, and a step that reads no keys asks
// InterruptRequested.
//
// While the keys come raw from the terminal, Ctrl-Z and SIGTSTP give the terminal back as it
// was found and stop the process; once it is continued, raw mode is set again and the screen
// drawn whole from the model. A generation run leaves the terminal's modes alone and stops as
// any program does; after SIGCONT its next frame is drawn whole. A menu terminal made smaller
// than 80x24 shows a message instead of the menus, and drops the keys typed meanwhile, until it
// is large enough again.
#pragma once

#include <memory>
#include <string>

#include "console/console.h"

namespace zarvine {

struct ProcessConsoleOptions {
  /// The configuration menus read keys and need a terminal of at least 80x24 (when output is a
  /// terminal); a generation run reads none, and every key read returns nothing.
  bool needs_input = false;
  int input_fd = 0;
  int output_fd = 1;
  /// Plain text even when output is a terminal: for messages that belong in the shell's scroll
  /// (help, an unknown option) rather than on a drawn screen.
  bool plain_output = false;
};

struct ProcessConsoleState;

struct ProcessConsole {
  Console console;
  std::unique_ptr<ProcessConsoleState> state;

  ProcessConsole();
  ~ProcessConsole();  // restores, when not done yet
  ProcessConsole(ProcessConsole&&) noexcept;
  ProcessConsole& operator=(ProcessConsole&&) noexcept;
};

/// Opens the console. Output to a terminal is drawn on its normal screen; output to anything
/// else is plain UTF-8 text without a control sequence. When `needs_input` is set and output is
/// a terminal smaller than 80x24, fails with a message for the user and changes nothing; also
/// when the process has a console open already or a system call fails. `error` then says why.
[[nodiscard]] bool OpenProcessConsole(const ProcessConsoleOptions& options, ProcessConsole& console,
                                      std::string& error);

/// Shows the model one last time (a terminal keeps the last frame, attributes reset and the
/// cursor visible, at the model's cursor; or, when a key read ended the menus, at the start of the
/// line under the frame; plain text prints its last line), then puts the terminal modes and
/// signal handlers back as they were. Safe to call more than once.
void RestoreProcessConsole(ProcessConsole& console);

/// True once SIGINT, SIGTERM or SIGHUP came while the console was open, or before it opened once
/// InstallStopSignalHandlers was called.
bool InterruptRequested(const ProcessConsole& console);

/// The first thing a program does: SIGINT, SIGTERM and SIGHUP only record that they came, from
/// here on, and are unblocked, so that a signal at any moment ends the program in order (its exit
/// code and its line) instead of killing it. A console opened later takes them over and puts
/// these handlers back when it is restored.
void InstallStopSignalHandlers();

/// True once SIGINT, SIGTERM or SIGHUP came, with no console open or with one.
bool StopSignalArrived();

}  // namespace zarvine
