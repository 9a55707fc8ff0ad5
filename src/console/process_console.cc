#include "console/process_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "base/message_text.h"
#include "console/key_input.h"
#include "console/plain_text.h"
#include "console/terminal.h"

namespace zarvine {
namespace {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key. Long
// enough for a sequence split over a slow link, short enough not to be felt.
constexpr int kEscapeTimeoutMs = 100;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The only process-wide state of the console, because a signal handler can reach nothing else:
// the handler records the signal and writes a byte into the self-pipe so a waiting read wakes.
// Set by OpenProcessConsole, cleared by RestoreProcessConsole; one console is open at a time. A
// stop signal that came before the console opened (InstallStopSignalHandlers) still counts.
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_suspend_requested = 0;  // SIGTSTP came while the keys are raw
volatile std::sig_atomic_t g_continued = 0;          // SIGCONT: the terminal may have been changed
volatile std::sig_atomic_t g_wake_fd = -1;

extern "C" void OnConsoleSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGWINCH) {
    g_resized = 1;
  } else if (signal_number == SIGTSTP) {
    g_suspend_requested = 1;
  } else if (signal_number == SIGCONT) {
    g_continued = 1;
  } else {
    g_stop_signal = signal_number;
  }
  const int fd = g_wake_fd;
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      if (g_stop_signal) return;  // an output that does not drain holds no run past a signal
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return;  // the output does not drain: give up on it
    } else {
      return;  // the output is gone (hang-up, closed pipe): nothing more can be shown
    }
  }
}

void TerminalSize(int fd, int* columns, int* rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
    *columns = size.ws_col;
    *rows = size.ws_row;
  } else {
    *columns = 0;
    *rows = 0;
  }
}

}  // namespace

struct ProcessConsoleState {
  ProcessConsoleOptions options;
  bool terminal_output = false;  // draw frames; otherwise print plain text
  bool keys_from_terminal = false;

  // Undo steps, done in reverse order by RestoreProcessConsole.
  std::vector<std::function<void()>> undo;
  bool restored = false;

  int wake_read_fd = -1;
  int wake_write_fd = -1;
  struct sigaction saved_actions[6] = {};
  termios saved_termios{};
  termios raw_termios{};
  bool raw = false;                    // the terminal's modes are raw_termios now
  struct sigaction suspend_action {};  // the console's own SIGTSTP handler, put back after a stop

  // Input.
  KeyDecoder decoder;
  std::string input;  // bytes read but not yet decoded, from input_next on
  std::size_t input_next = 0;
  bool input_ended = false;
  // A key read ended the menus (an interrupt, the end of input): what is printed after them
  // starts under the frame, not on the prompt's line.
  bool stopped_reading = false;

  // Terminal output.
  TerminalFrame frame;
  ConsoleScreen last_screen;
  int columns = 0;
  int rows = 0;
  int bells = 0;
  bool drew = false;
  bool too_small = false;  // the menus' terminal is too small: the message shows, keys are dropped

  // Plain output.
  PlainText plain;
  std::string plain_out;
};

namespace {

// The terminal's size is read again and the next frame draws every cell: after a resize, and
// after a stop, when anything may have been drawn over the frame.
void ForgetTerminal(ProcessConsoleState& state) {
  TerminalSize(state.options.output_fd, &state.columns, &state.rows);
  state.frame.valid = false;
  state.too_small = false;
}

// Raw mode again, after a stop or whatever else changed the modes while the process was stopped.
void EnterRawMode(ProcessConsoleState& state) {
  if (!state.keys_from_terminal) return;
  if (tcsetattr(state.options.input_fd, TCSANOW, &state.raw_termios) == 0) state.raw = true;
}

// The modes the terminal had before the console opened.
void LeaveRawMode(ProcessConsoleState& state) {
  if (!state.raw) return;
  tcsetattr(state.options.input_fd, TCSADRAIN, &state.saved_termios);
  state.raw = false;
}

// Attributes reset and the cursor shown. For a stop the cursor also goes to the start of the line
// under the frame, so that what the shell prints next does not land inside the menu.
void ResetTerminalOutput(ProcessConsoleState& state, bool below_frame) {
  if (!state.drew) return;
  std::string out = "\x1b[0m";
  // The too-small message already leaves the cursor under itself.
  if (below_frame && !state.too_small) {
    const int last_row = state.rows > 0 ? std::min(state.rows, kScreenRows) : kScreenRows;
    out += "\x1b[" + std::to_string(last_row) + ";1H\r\n";
  }
  out += "\x1b[?25h";
  WriteAll(state.options.output_fd, out);
}

void Present(ProcessConsoleState& state, const ConsoleScreen& screen) {
  state.last_screen = screen;
  if (g_continued) {
    g_continued = 0;
    EnterRawMode(state);
    ForgetTerminal(state);
  }
  if (g_resized) {
    g_resized = 0;
    ForgetTerminal(state);
  }
  if (state.options.needs_input && !MenusFit(state.columns, state.rows)) {
    // The message stays until the terminal is large enough again; the model goes on underneath.
    state.bells = 0;
    if (state.too_small) return;
    state.too_small = true;
    state.drew = true;
    WriteAll(state.options.output_fd, RenderTooSmall(state.frame, state.columns, state.rows));
    return;
  }
  state.too_small = false;
  const std::string frame =
      RenderFrame(state.frame, screen, state.columns, state.rows, state.bells > 0 ? 1 : 0);
  state.bells = 0;
  if (frame.empty()) return;
  state.drew = true;
  WriteAll(state.options.output_fd, frame);
}

// Stops the process as a stop signal's default action would, with the terminal given back as it
// was found, and sets it up again once the process is continued. Ctrl-Z stops the whole process
// group, as the terminal itself does outside raw mode; a SIGTSTP sent from outside stops only
// this process, the one it was sent to.
void Suspend(ProcessConsoleState& state, bool whole_group) {
  ResetTerminalOutput(state, true);
  LeaveRawMode(state);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, nullptr);
  g_suspend_requested = 0;
  // The process stops inside this call and returns from it once continued. In a process group
  // that no shell can continue (orphaned), the kernel drops the stop and it returns at once.
  kill(whole_group ? 0 : getpid(), SIGTSTP);
  sigaction(SIGTSTP, &state.suspend_action, nullptr);
  g_continued = 0;
  EnterRawMode(state);
  ForgetTerminal(state);
  Present(state, state.last_screen);
}

void PlainCharacter(ProcessConsoleState& state, std::uint8_t character,
                    const ConsoleScreen& screen) {
  PlainTextCharacter(state.plain, character, screen, state.plain_out);
  if (!state.plain_out.empty()) {
    WriteAll(state.options.output_fd, state.plain_out);
    state.plain_out.clear();
  }
}

// The screen was cleared or replaced: the line being collected is finished.
void PlainReplaced(ProcessConsoleState& state) {
  PlainTextEnd(state.plain, state.plain_out);
  if (!state.plain_out.empty()) {
    WriteAll(state.options.output_fd, state.plain_out);
    state.plain_out.clear();
  }
}

void DrainWakePipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

std::optional<std::uint8_t> ReadKeyOrStop(ProcessConsoleState& state, InputStop* stop) {
  const bool terminal_keys = state.decoder.mode == KeyMode::kTerminal;
  for (;;) {
    if (g_stop_signal) {
      *stop = InputStop::kInterrupted;
      return std::nullopt;
    }
    if (g_suspend_requested) {
      Suspend(state, false);
      continue;
    }
    if ((g_resized || g_continued) && state.terminal_output) Present(state, state.last_screen);

    bool suspended = false;
    while (state.input_next < state.input.size()) {
      const auto byte = static_cast<std::uint8_t>(state.input[state.input_next++]);
      const KeyEvent event = FeedKeyByte(state.decoder, byte);
      // Keys typed while the message hides the menus are dropped: nobody can see what they do.
      if (event.kind == KeyEvent::Kind::kKey && !state.too_small) return event.key;
      if (event.kind == KeyEvent::Kind::kInterrupt) {
        *stop = InputStop::kInterrupted;
        return std::nullopt;
      }
      if (event.kind == KeyEvent::Kind::kSuspend) {
        Suspend(state, true);
        suspended = true;
        break;
      }
    }
    if (suspended) continue;
    if (state.input_ended) {
      const KeyEvent event = FeedKeyEnd(state.decoder);
      if (event.kind == KeyEvent::Kind::kKey && !state.too_small) return event.key;
      *stop = InputStop::kEndOfInput;
      return std::nullopt;
    }

    pollfd fds[2] = {{state.options.input_fd, POLLIN, 0}, {state.wake_read_fd, POLLIN, 0}};
    const int timeout = terminal_keys && KeyDecoderWaiting(state.decoder) ? kEscapeTimeoutMs : -1;
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      state.input_ended = true;
      continue;
    }
    if (ready == 0) {
      const KeyEvent event = FeedKeyTimeout(state.decoder);
      if (event.kind == KeyEvent::Kind::kKey && !state.too_small) return event.key;
      continue;
    }
    if (fds[1].revents != 0) DrainWakePipe(state.wake_read_fd);
    if (fds[0].revents != 0) {
      char buffer[256];
      const ssize_t count = read(state.options.input_fd, buffer, sizeof buffer);
      if (count > 0) {
        state.input.assign(buffer, static_cast<std::size_t>(count));
        state.input_next = 0;
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        state.input_ended = true;  // end of input, or the terminal is gone
      }
    }
  }
}

std::optional<std::uint8_t> ReadProcessKey(ProcessConsoleState& state, InputStop* stop) {
  const std::optional<std::uint8_t> key = ReadKeyOrStop(state, stop);
  if (!key) state.stopped_reading = true;
  return key;
}

void RunUndo(ProcessConsoleState& state) {
  while (!state.undo.empty()) {
    std::function<void()> step = std::move(state.undo.back());
    state.undo.pop_back();
    step();
  }
}

bool SetUp(ProcessConsoleState& state, std::string& error) {
  const int input_fd = state.options.input_fd;
  const int output_fd = state.options.output_fd;
  state.terminal_output = !state.options.plain_output && isatty(output_fd) == 1;
  if (state.terminal_output) {
    TerminalSize(output_fd, &state.columns, &state.rows);
    if (state.options.needs_input && !MenusFit(state.columns, state.rows)) {
      error = TerminalTooSmallText(state.columns, state.rows);
      return false;
    }
  }
  if (state.options.needs_input) {
    state.keys_from_terminal = state.terminal_output && isatty(input_fd) == 1;
    state.decoder = MakeKeyDecoder(state.keys_from_terminal ? KeyMode::kTerminal : KeyMode::kText);
  }

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create the console's signal pipe: ") + ErrnoText(errno);
    return false;
  }
  state.wake_read_fd = pipe_fds[0];
  state.wake_write_fd = pipe_fds[1];
  g_resized = 0;
  g_suspend_requested = 0;
  g_continued = 0;
  g_wake_fd = state.wake_write_fd;
  state.undo.push_back([&state] {
    g_wake_fd = -1;
    close(state.wake_read_fd);
    close(state.wake_write_fd);
    state.wake_read_fd = state.wake_write_fd = -1;
  });

  std::vector<int> signals(std::begin(kStopSignals), std::end(kStopSignals));
  if (state.terminal_output) {
    signals.push_back(SIGWINCH);  // the frame is drawn again for the new size
    signals.push_back(SIGCONT);   // and after a stop, when the shell has drawn over it
  }
  // Only raw mode needs a stop of its own: otherwise the terminal is left as it was found, and
  // the process stops and continues as any program does.
  if (state.keys_from_terminal) signals.push_back(SIGTSTP);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const int signal_number = signals[i];
    struct sigaction action {};
    action.sa_handler = OnConsoleSignal;
    sigemptyset(&action.sa_mask);
    // The ending signals interrupt a blocking call (no SA_RESTART), so the loop looks again at
    // once. The others only ask for work at the next key read or frame, and must not make a
    // file write elsewhere fail with EINTR; poll returns for them through the self-pipe.
    const bool ends =
        signal_number != SIGWINCH && signal_number != SIGCONT && signal_number != SIGTSTP;
    action.sa_flags = ends ? 0 : SA_RESTART;
    if (sigaction(signal_number, &action, &state.saved_actions[i]) != 0) {
      error = std::string("cannot install the console's signal handler: ") + ErrnoText(errno);
      return false;
    }
    if (signal_number == SIGTSTP) state.suspend_action = action;
    state.undo.push_back(
        [&state, signal_number, i] { sigaction(signal_number, &state.saved_actions[i], nullptr); });
  }

  if (state.keys_from_terminal) {
    if (tcgetattr(input_fd, &state.saved_termios) != 0) {
      error = std::string("cannot read the terminal's modes: ") + ErrnoText(errno);
      return false;
    }
    termios raw = state.saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT);  // a break is no interrupt
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter arrives as CR, unchanged
    raw.c_iflag &= ~static_cast<tcflag_t>(INPCK);   // no parity checking
    raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // keep the 8th bit: UTF-8 comes through
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S and Ctrl-Q are keys, not flow control
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the console echoes what it accepts itself
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // each key as it comes, not whole lines
    raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V and Ctrl-O are keys too
    // Ctrl-C and Ctrl-Z arrive as bytes: an orderly stop, or a stop with the terminal given back.
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    raw.c_cflag |= CS8;   // eight-bit characters
    raw.c_cc[VMIN] = 1;   // a read waits for at least one byte
    raw.c_cc[VTIME] = 0;  // and for no timer (poll does the waiting)
    // Output processing stays on, so a message printed after a frame still starts its lines at
    // column 1; the frames themselves place every cell by position.
    if (tcsetattr(input_fd, TCSANOW, &raw) != 0) {
      error = std::string("cannot put the terminal in raw mode: ") + ErrnoText(errno);
      return false;
    }
    state.raw_termios = raw;
    state.raw = true;
    state.undo.push_back([&state] { LeaveRawMode(state); });
  }

  if (state.terminal_output) {
    // Every frame leaves the cursor shown and the colours reset; this last step makes sure of it
    // even when a frame was cut short, and after menus stopped by a key read it leaves the
    // cursor on a line of its own under the frame.
    state.undo.push_back([&state] { ResetTerminalOutput(state, state.stopped_reading); });
  }
  return true;
}

}  // namespace

ProcessConsole::ProcessConsole() = default;
ProcessConsole::ProcessConsole(ProcessConsole&&) noexcept = default;
ProcessConsole& ProcessConsole::operator=(ProcessConsole&& other) noexcept {
  if (this != &other) {
    RestoreProcessConsole(*this);
    console = std::move(other.console);
    state = std::move(other.state);
  }
  return *this;
}
ProcessConsole::~ProcessConsole() { RestoreProcessConsole(*this); }

bool OpenProcessConsole(const ProcessConsoleOptions& options, ProcessConsole& console,
                        std::string& error) {
  RestoreProcessConsole(console);
  if (g_wake_fd >= 0) {
    error = "the console is already open";
    return false;
  }
  auto state = std::make_unique<ProcessConsoleState>();
  state->options = options;
  if (!SetUp(*state, error)) {
    RunUndo(*state);
    return false;
  }

  ProcessConsoleState* raw_state = state.get();
  console.console = Console{};
  if (raw_state->terminal_output) {
    console.console.backend.present = [raw_state](const ConsoleScreen& screen) {
      Present(*raw_state, screen);
    };
    console.console.backend.bell = [raw_state] { ++raw_state->bells; };
  } else {
    console.console.backend.text = [raw_state](std::uint8_t character,
                                               const ConsoleScreen& screen) {
      PlainCharacter(*raw_state, character, screen);
    };
    console.console.backend.replaced = [raw_state](const ConsoleScreen&) {
      PlainReplaced(*raw_state);
    };
  }
  if (options.needs_input) {
    console.console.backend.read_key = [raw_state](InputStop* stop) {
      return ReadProcessKey(*raw_state, stop);
    };
  }
  console.state = std::move(state);
  return true;
}

void RestoreProcessConsole(ProcessConsole& console) {
  if (!console.state || console.state->restored) return;
  ProcessConsoleState& state = *console.state;
  if (state.terminal_output) {
    Present(state, console.console.screen);
  } else {
    PlainTextEnd(state.plain, state.plain_out);
    WriteAll(state.options.output_fd, state.plain_out);
    state.plain_out.clear();
  }
  RunUndo(state);
  state.restored = true;
  g_stop_signal = 0;  // answered: the next console starts without it
  // The hooks point into the state; from now on the console is only its model.
  console.console.backend = ConsoleBackend{};
}

bool InterruptRequested(const ProcessConsole&) { return g_stop_signal != 0; }

void InstallStopSignalHandlers() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal_number : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = OnConsoleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // a blocking call returns EINTR, so its loop looks at the signal
    sigaction(signal_number, &action, nullptr);
    sigaddset(&stops, signal_number);
  }
  // Started with them blocked (by a parent that blocked them), they would never arrive.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

bool StopSignalArrived() { return g_stop_signal != 0; }

}  // namespace zarvine
