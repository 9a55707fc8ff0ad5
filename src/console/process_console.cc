#include "console/process_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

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
// Set by OpenProcessConsole, cleared by RestoreProcessConsole; one console is open at a time.
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_wake_fd = -1;

extern "C" void OnConsoleSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGWINCH) {
    g_resized = 1;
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
  struct sigaction saved_actions[4] = {};
  termios saved_termios{};

  // Input.
  KeyDecoder decoder;
  std::string input;  // bytes read but not yet decoded, from input_next on
  std::size_t input_next = 0;
  bool input_ended = false;

  // Terminal output.
  TerminalFrame frame;
  ConsoleScreen last_screen;
  int columns = 0;
  int rows = 0;
  int bells = 0;
  bool drew = false;

  // Plain output.
  PlainText plain;
  std::string plain_out;
};

namespace {

void Present(ProcessConsoleState& state, const ConsoleScreen& screen) {
  state.last_screen = screen;
  if (g_resized) {
    g_resized = 0;
    TerminalSize(state.options.output_fd, &state.columns, &state.rows);
    state.frame.valid = false;
  }
  const std::string frame =
      RenderFrame(state.frame, screen, state.columns, state.rows, state.bells > 0 ? 1 : 0);
  state.bells = 0;
  if (frame.empty()) return;
  state.drew = true;
  WriteAll(state.options.output_fd, frame);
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

std::optional<std::uint8_t> ReadProcessKey(ProcessConsoleState& state, InputStop* stop) {
  const bool terminal_keys = state.decoder.mode == KeyMode::kTerminal;
  for (;;) {
    if (g_stop_signal) {
      *stop = InputStop::kInterrupted;
      return std::nullopt;
    }
    while (state.input_next < state.input.size()) {
      const auto byte = static_cast<std::uint8_t>(state.input[state.input_next++]);
      const KeyEvent event = FeedKeyByte(state.decoder, byte);
      if (event.kind == KeyEvent::Kind::kKey) return event.key;
      if (event.kind == KeyEvent::Kind::kInterrupt) {
        *stop = InputStop::kInterrupted;
        return std::nullopt;
      }
    }
    if (state.input_ended) {
      const KeyEvent event = FeedKeyEnd(state.decoder);
      if (event.kind == KeyEvent::Kind::kKey) return event.key;
      *stop = InputStop::kEndOfInput;
      return std::nullopt;
    }
    if (g_resized && state.terminal_output) Present(state, state.last_screen);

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
      if (event.kind == KeyEvent::Kind::kKey) return event.key;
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
    // A size the terminal does not report (0x0) is taken on trust.
    if (state.options.needs_input && state.columns > 0 && state.rows > 0 &&
        (state.columns < kScreenColumns || state.rows < kScreenRows)) {
      error = "the terminal is " + std::to_string(state.columns) + "x" +
              std::to_string(state.rows) +
              "; the configuration menus need at least 80 columns and 25 rows";
      return false;
    }
  }

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create the console's signal pipe: ") + std::strerror(errno);
    return false;
  }
  state.wake_read_fd = pipe_fds[0];
  state.wake_write_fd = pipe_fds[1];
  g_stop_signal = 0;
  g_resized = 0;
  g_wake_fd = state.wake_write_fd;
  state.undo.push_back([&state] {
    g_wake_fd = -1;
    close(state.wake_read_fd);
    close(state.wake_write_fd);
    state.wake_read_fd = state.wake_write_fd = -1;
  });

  std::vector<int> signals(std::begin(kStopSignals), std::end(kStopSignals));
  if (state.terminal_output) signals.push_back(SIGWINCH);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnConsoleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns and the loop looks again
    if (sigaction(signals[i], &action, &state.saved_actions[i]) != 0) {
      error = std::string("cannot install the console's signal handler: ") + std::strerror(errno);
      return false;
    }
    const int signal_number = signals[i];
    state.undo.push_back(
        [&state, signal_number, i] { sigaction(signal_number, &state.saved_actions[i], nullptr); });
  }

  if (state.options.needs_input) {
    state.keys_from_terminal = state.terminal_output && isatty(input_fd) == 1;
    state.decoder = MakeKeyDecoder(state.keys_from_terminal ? KeyMode::kTerminal : KeyMode::kText);
  }
  if (state.keys_from_terminal) {
    if (tcgetattr(input_fd, &state.saved_termios) != 0) {
      error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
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
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C arrives as a byte: an orderly stop
    raw.c_cflag |= CS8;                             // eight-bit characters
    raw.c_cc[VMIN] = 1;                             // a read waits for at least one byte
    raw.c_cc[VTIME] = 0;                            // and for no timer (poll does the waiting)
    // Output processing stays on, so a message printed after a frame still starts its lines at
    // column 1; the frames themselves place every cell by position.
    if (tcsetattr(input_fd, TCSANOW, &raw) != 0) {
      error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
      return false;
    }
    state.undo.push_back(
        [&state, input_fd] { tcsetattr(input_fd, TCSADRAIN, &state.saved_termios); });
  }

  if (state.terminal_output) {
    // Every frame leaves the cursor shown and the colours reset; this last step makes sure of it
    // even when a frame was cut short.
    state.undo.push_back([&state, output_fd] {
      if (state.drew) WriteAll(output_fd, "\x1b[0m\x1b[?25h");
    });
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
  // The hooks point into the state; from now on the console is only its model.
  console.console.backend = ConsoleBackend{};
}

bool InterruptRequested(const ProcessConsole&) { return g_stop_signal != 0; }

bool DrawsOnTerminal(const ProcessConsole& console) {
  return console.state && console.state->terminal_output;
}

}  // namespace zarvine
