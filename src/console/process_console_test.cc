#include "console/process_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

namespace zarvine {
namespace {

// A pseudo-terminal of a given size; a thread keeps reading what the console draws on it, so
// a large frame never blocks the test.
struct Pty {
  int master = -1;
  int slave = -1;
  std::thread reader;
  // Guards output, which the reader thread appends to while the test thread copies it.
  std::mutex mutex;
  std::string output;
  std::atomic<bool> done{false};

  // When openpty fails, slave stays negative and no reader starts, so tests check slave before
  // they use it.
  Pty(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    reader = std::thread([this] {
      while (!done) {
        pollfd in{master, POLLIN, 0};
        // The 20 ms limit lets the loop notice done even when nothing is being drawn; without it
        // the join in the destructor could wait forever.
        if (poll(&in, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count <= 0) break;
        std::lock_guard<std::mutex> lock(mutex);
        output.append(buffer, static_cast<std::size_t>(count));
      }
    });
  }
  // The reader is joined before the descriptors are closed, because it polls and reads master
  // until it sees done.
  ~Pty() {
    done = true;
    if (reader.joinable()) reader.join();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // Bytes written to the master reach the slave as if typed, so they pass through whatever
  // terminal modes the console has set.
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the terminal received, once it has been quiet for a moment.
  std::string Output() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(mutex);
    return output;
  }
};

void ExpectSameModes(const termios& expected, const termios& actual) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc " << i;
}

// With no new action given, sigaction only reports the current one, so a handler can be compared
// before and after a console without disturbing it.
void (*HandlerOf(int signal_number))(int) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action.sa_handler;
}

TEST(ProcessConsoleTest, RawModeOnATerminalIsSetAndRestored) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  void (*int_handler)(int) = HandlerOf(SIGINT);

  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({true, pty.slave, pty.slave}, console, error)) << error;
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | ISTRIP), 0u);

  ClearScreen(console.console);
  Write(console.console, "hello");
  pty.Type("a\xC2\xBB\x1b[Aq\r");
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>('a'));
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>(0xAF));
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>('q')) << "arrow key skipped";
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>(13));
  pty.Type("\x1b");
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>(27)) << "lone ESC";
  pty.Type("\x03");
  EXPECT_FALSE(ReadKey(console.console));
  EXPECT_EQ(console.console.stop, InputStop::kInterrupted);

  RestoreProcessConsole(console);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  ExpectSameModes(before, after);
  EXPECT_EQ(HandlerOf(SIGINT), int_handler);

  const std::string output = pty.Output();
  EXPECT_NE(output.find("hello"), std::string::npos);
  EXPECT_EQ(output.find("\x1b[?1049"), std::string::npos) << "never the alternate screen";
  EXPECT_EQ(output.find("\x1b[?47"), std::string::npos) << "never the alternate screen";
  // Ctrl-C ended the menus: the colours reset, the cursor at the start of the line under the
  // frame (row 25, then a line end, which the terminal's output processing sends as CR CR LF),
  // shown, so the message printed next is a line of its own.
  const std::string ending = "\x1b[0m\x1b[25;1H\r\r\n\x1b[?25h";
  ASSERT_GE(output.size(), ending.size());
  EXPECT_EQ(output.substr(output.size() - ending.size()), ending) << "reset and cursor shown";
  RestoreProcessConsole(console);  // a second time does nothing
}

TEST(ProcessConsoleTest, ATerminatingSignalWakesAWaitingRead) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  void (*term_handler)(int) = HandlerOf(SIGTERM);
  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({true, pty.slave, pty.slave}, console, error)) << error;
  EXPECT_FALSE(InterruptRequested(console));
  // The delay gives ReadKey time to be waiting when the signal comes. The signal is sent to the
  // process, not to a chosen thread, so the wake-up must work whichever thread runs the handler.
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGTERM);
  });
  EXPECT_FALSE(ReadKey(console.console));
  sender.join();
  EXPECT_EQ(console.console.stop, InputStop::kInterrupted);
  EXPECT_TRUE(InterruptRequested(console));
  RestoreProcessConsole(console);
  EXPECT_EQ(HandlerOf(SIGTERM), term_handler);
}

TEST(ProcessConsoleTest, AGenerationRunAsksForTheInterrupt) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({false, STDIN_FILENO, out[1]}, console, error)) << error;
  EXPECT_FALSE(InterruptRequested(console));
  // raise returns only after the handler has run, so the next line can check the result without a
  // wait.
  raise(SIGINT);
  EXPECT_TRUE(InterruptRequested(console));
  EXPECT_FALSE(ReadKey(console.console)) << "a generation run never waits for a key";
  RestoreProcessConsole(console);
  close(out[0]);
  close(out[1]);
}

// The handlers a program sets first of all: a stop signal that comes before any console is
// open is kept, and the console opened after it sees it; one the parent had blocked arrives.
// Once the console is restored the signal is answered, and the first handlers are back.
TEST(ProcessConsoleTest, AStopSignalBeforeTheConsoleOpensStillCounts) {
  struct sigaction saved[3] = {};
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &saved[i]);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t before;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &before), 0);

  InstallStopSignalHandlers();
  sigset_t now;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &now), 0);
  EXPECT_EQ(sigismember(&now, SIGTERM), 0) << "still blocked";
  void (*installed)(int) = HandlerOf(SIGHUP);
  EXPECT_NE(installed, SIG_DFL);
  EXPECT_FALSE(StopSignalArrived());
  raise(SIGTERM);  // the default action would end this test here
  EXPECT_TRUE(StopSignalArrived());

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({false, STDIN_FILENO, out[1]}, console, error)) << error;
  EXPECT_TRUE(InterruptRequested(console)) << "the signal before the console was lost";
  RestoreProcessConsole(console);
  EXPECT_FALSE(StopSignalArrived());
  EXPECT_EQ(HandlerOf(SIGHUP), installed);
  close(out[0]);
  close(out[1]);

  for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST(ProcessConsoleTest, MenusNeedATerminalOfAtLeast80By24) {
  for (auto [columns, rows] : {std::pair{79, 24}, std::pair{80, 23}, std::pair{79, 25}}) {
    Pty pty(columns, rows);
    ASSERT_GE(pty.slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    void (*int_handler)(int) = HandlerOf(SIGINT);
    ProcessConsole console;
    std::string error;
    EXPECT_FALSE(OpenProcessConsole({true, pty.slave, pty.slave}, console, error));
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    EXPECT_NE(error.find(size), std::string::npos) << error;
    EXPECT_NE(error.find("the menus need at least 80x24"), std::string::npos) << error;
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    ExpectSameModes(before, after);
    EXPECT_EQ(HandlerOf(SIGINT), int_handler);
    EXPECT_EQ(pty.Output(), "") << "nothing drawn";

    // A generation run needs no size.
    EXPECT_TRUE(OpenProcessConsole({false, pty.slave, pty.slave}, console, error)) << size;
    RestoreProcessConsole(console);
  }
  Pty pty(80, 24);
  ASSERT_GE(pty.slave, 0);
  ProcessConsole console;
  std::string error;
  EXPECT_TRUE(OpenProcessConsole({true, pty.slave, pty.slave}, console, error)) << error;
  Write(console.console, "menu");
  RestoreProcessConsole(console);
  // Menus that ended on their own (no key read stopped them) leave the cursor where they put it.
  const std::string ending = "\x1b[0m\x1b[1;5H\x1b[?25h\x1b[0m\x1b[?25h";
  const std::string output = pty.Output();
  ASSERT_GE(output.size(), ending.size());
  EXPECT_EQ(output.substr(output.size() - ending.size()), ending) << output;
}

void SetSize(const Pty& pty, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  // The test is not in the terminal's session, so the kernel's SIGWINCH does not reach it.
  kill(getpid(), SIGWINCH);
}

TEST(ProcessConsoleTest, AMenuTerminalMadeTooSmallShowsTheMessageAndDropsKeys) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({true, pty.slave, pty.slave}, console, error)) << error;
  ClearScreen(console.console);
  Write(console.console, "menu");
  Flush(console.console);
  const std::size_t drawn = pty.Output().size();

  std::thread user([&pty] {
    const auto pause = std::chrono::milliseconds(150);
    std::this_thread::sleep_for(pause);
    SetSize(pty, 70, 20);
    std::this_thread::sleep_for(pause);
    pty.Type("x");  // typed blind: dropped
    std::this_thread::sleep_for(pause);
    SetSize(pty, 80, 24);
    std::this_thread::sleep_for(pause);
    pty.Type("y");
  });
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>('y'));
  user.join();
  const std::string after = pty.Output().substr(drawn);
  const std::size_t message =
      after.find("zarvine: the terminal is 70x20; the menus need at least 80x24.");
  ASSERT_NE(message, std::string::npos) << after;
  const std::size_t redrawn = after.find("\x1b[2J", message);
  ASSERT_NE(redrawn, std::string::npos) << "the menu drawn again whole";
  EXPECT_NE(after.find("menu", redrawn), std::string::npos);
  RestoreProcessConsole(console);
}

// Reads until end of file, so the write end of the pipe must be closed first or this keeps
// waiting. A read error also ends it, with the text gathered so far.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

TEST(ProcessConsoleTest, WithoutATerminalTextInAndPlainTextOut) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // CR LF must count as one Enter, key 13. The final ESC and [ come from a pipe, so they are two
  // separate keys and not a sequence cut short.
  const std::string keys = "1y\r\n\xC2\xBB\x1b[";
  ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(in[1]);

  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({true, in[0], out[1]}, console, error)) << error;
  Console& c = console.console;
  // None of this fill appears in the expected text, although it surrounds the row written next.
  ShowImage(c, FilledImage(Cell{0xB1, 0x78}));
  GotoXY(c, 1, 17);
  SetAttribute(c, 137);
  // The leading spaces are kept and the six trailing ones dropped, while the bell (7) leaves no
  // trace. The line feed and EndLine after it add up to a single line end in the expected text.
  Write(c, std::string(27, ' ') + "\xFE OutPut Completed \xFE" + std::string(6, ' '));
  WriteChar(c, 7);
  WriteChar(c, 10);
  EndLine(c);
  // Zero stands for "no key" in this list, so the last pass expects the input to have ended.
  for (int expected : std::initializer_list<int>{'1', 'y', 13, 0xAF, 27, '[', 0}) {
    std::optional<std::uint8_t> key = ReadKey(c);
    if (expected == 0) {
      EXPECT_FALSE(key) << "end of input";
    } else {
      EXPECT_EQ(key, std::optional<std::uint8_t>(static_cast<std::uint8_t>(expected))) << expected;
    }
  }
  EXPECT_EQ(c.stop, InputStop::kEndOfInput);
  EXPECT_FALSE(ReadKey(c)) << "and it stays stopped";
  Write(c, "last, unfinished");
  // Restoring supplies the line end that the last text lacks.
  RestoreProcessConsole(console);
  close(out[1]);
  EXPECT_EQ(ReadAll(out[0]),
            "                           \xE2\x96\xA0 OutPut Completed \xE2\x96\xA0\n"
            "last, unfinished\n");
  close(in[0]);
  close(out[0]);
}

TEST(ProcessConsoleTest, PlainTextEndsTheUnfinishedLineWhenTheScreenIsReplaced) {
  // A question answered with a key leaves its row without a line end; the next screen then
  // starts on the same row. Each must stay a line of its own, not be written over the other.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({false, 0, out[1]}, console, error)) << error;
  Console& c = console.console;
  Write(c, "Activate this Bulletin ? [Y/N] \xAF N");
  ClearScreen(c);
  // Each 0xDC becomes the half block U+2584, three bytes in UTF-8, so this line is nine bytes long
  // before its line end.
  MenuLine(c, std::string(3, '\xDC'), 15);
  Write(c, "Choose Header Number \xAF");
  ShowImage(c, FilledImage(Cell{0x20, 0x07}));
  // Row 1 of the new screen is blank and gives no empty line: x directly follows the prompt in the
  // expected text.
  GotoXY(c, 1, 2);
  Write(c, "x");
  RestoreProcessConsole(console);
  close(out[1]);
  EXPECT_EQ(ReadAll(out[0]),
            "Activate this Bulletin ? [Y/N] \xC2\xBB N\n"
            "\xE2\x96\x84\xE2\x96\x84\xE2\x96\x84\n"
            "Choose Header Number \xC2\xBB\n"
            "x\n");
  close(out[0]);
}

TEST(ProcessConsoleTest, KeysFromAPipeWhileDrawingOnATerminal) {
  Pty pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string keys = "\x1b[A";
  ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(in[1]);
  ProcessConsole console;
  std::string error;
  ASSERT_TRUE(OpenProcessConsole({true, in[0], pty.slave}, console, error)) << error;
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>(27)) << "ESC is always Esc";
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>('['));
  EXPECT_EQ(ReadKey(console.console), std::optional<std::uint8_t>('A'));
  EXPECT_FALSE(ReadKey(console.console));
  EXPECT_EQ(console.console.stop, InputStop::kEndOfInput);
  RestoreProcessConsole(console);
  // The output, a terminal, was drawn on: it ends with the colours reset and the cursor shown at
  // the start of the line under the frame, since the end of input ended the menus.
  const std::string ending = "\x1b[0m\x1b[25;1H\r\r\n\x1b[?25h";
  const std::string output = pty.Output();
  ASSERT_GE(output.size(), ending.size());
  EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
  close(in[0]);
}

}  // namespace
}  // namespace zarvine
