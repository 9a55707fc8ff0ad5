/*
 * Drives the program in two ways, both through shell command lines, which is why paths and typed
 * text pass through ShellQuote. RunZarvine builds one pipeline, waits for it to end and reads the
 * captured files back. Terminal keeps only a socket name: its methods start short-lived tmux
 * clients that talk to the server behind that socket, which lives until the destructor kills it.
 * What runs in the terminal does so on its own time, so a test should wait for text or a file
 * before it reads the screen.
 */
#include "config_mode_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "as_nobody.h"

namespace zarvine::testing {

// A missing file and an empty one both give an empty string; a caller who must tell them apart
// needs FileExists.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// The stream closes on return, so a command started afterwards sees all the bytes.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Between single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty text
// becomes '', which still counts as an argument.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char character : text) {
    if (character == '\'') {
      quoted += "'\\''";
    } else {
      quoted += character;
    }
  }
  return quoted + "'";
}

namespace {

// Takes the wait status from std::system. -1 means no status was obtained, so it is ruled out
// before the macros read it.
int StatusToExitCode(int status) {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// What a shell command prints on its standard output.
std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  // Waits for the command to end; its exit status is dropped, so callers judge by the text alone.
  pclose(pipe);
  return output;
}

// Empty lines stay in the list, so an index still matches a screen row.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The cd comes before the whole pipeline, so the program runs in the directory too, and the
// pipeline's status is that of its last command, the program.
ProgramResult RunZarvine(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::string& input, const RunOptions& options) {
  // A directory apart from the one under test, so the captured files do not mix with the program's
  // own. It goes away on return, so the results are read before that.
  const TempDir io;
  WriteFileBytes(io.PathOf("in"), input);
  // Through a pipe, the way a script feeds the menus.
  std::string command =
      "cd " + ShellQuote(directory) + " && cat " + ShellQuote(io.PathOf("in")) + " | ";
  if (!options.fault.empty()) {
    // The shim comes before a sanitizer's runtime, which must not mind.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string asan = inherited != nullptr ? inherited : "";
    // Adds to inherited options with a colon instead of replacing them: a=1 becomes
    // a=1:verify_asan_link_order=0.
    asan += asan.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
    command += "env LD_PRELOAD=" + ShellQuote(ZARVINE_FAULT_SHIM) +
               " ZARVINE_FAULT=" + ShellQuote(options.fault) + " ASAN_OPTIONS=" + ShellQuote(asan) +
               " ";
  }
  // Placed after env, so the prefix command and the program it starts both inherit the fault
  // variables.
  if (options.as_nobody) {
    for (const std::string& word : test_support::AsNobodyPrefix())
      command += ShellQuote(word) + " ";
  }
  command += ShellQuote(ZARVINE_BINARY);
  for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
  command += " >" + ShellQuote(io.PathOf("out")) + " 2>" + ShellQuote(io.PathOf("err"));
  ProgramResult result;
  result.exit_code = StatusToExitCode(std::system(command.c_str()));
  result.out = ReadFileBytes(io.PathOf("out"));
  result.err = ReadFileBytes(io.PathOf("err"));
  return result;
}

bool Terminal::Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

Terminal::Terminal(const std::string& directory, int columns, int rows) {
  static std::atomic<int> sessions{0};
  // The process id separates test programs running at once, the counter separates terminals within
  // one.
  socket_ = "zarvine-config-mode-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  // No status line, so the pane is the whole terminal; one fixed TERM for every run.
  const std::string configuration = directory + "/.tmux.conf";
  // Must exist before new-session, which starts the server that reads it; it is removed afterwards
  // to leave the directory as it was.
  WriteFileBytes(configuration,
                 "set -g status off\nset -g default-terminal screen\nset -g history-limit 0\n");
  Tmux("-f " + ShellQuote(configuration) + " new-session -d -s main -x " + std::to_string(columns) +
       " -y " + std::to_string(rows) + " -c " + ShellQuote(directory) + " " +
       ShellQuote("env PS1='$ ' sh"));
  std::filesystem::remove(configuration);
  // A tmux error arrives as text as well, so anything but the exact size, such as "80x25" and a
  // line end, leaves started_ false.
  const std::string size = Tmux("display-message -p -t main '#{pane_width}x#{pane_height}'");
  started_ = size == std::to_string(columns) + "x" + std::to_string(rows) + "\n";
}

Terminal::~Terminal() { Tmux("kill-server"); }

std::string Terminal::Tmux(const std::string& arguments) {
  return CommandOutput("tmux -L " + ShellQuote(socket_) + " " + arguments + " 2>&1");
}

void Terminal::Type(const std::string& text) {
  // With -l a word like Enter is typed as letters, and -- keeps text that begins with a dash from
  // being read as an option.
  Tmux("send-keys -t main -l -- " + ShellQuote(text));
}

void Terminal::Press(const std::string& key) { Tmux("send-keys -t main " + ShellQuote(key)); }

void Terminal::Resize(int columns, int rows) {
  Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void Terminal::WriteBehindTheProgram(const std::string& bytes) {
  // The answer ends in a line end, which would otherwise become part of the device path.
  std::string tty = Tmux("display-message -p -t main '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  std::ofstream(tty, std::ios::binary) << bytes;
}

std::vector<std::string> Terminal::Screen() { return Lines(Tmux("capture-pane -p -t main")); }

std::vector<std::string> Terminal::ScreenWithColours() {
  return Lines(Tmux("capture-pane -p -e -t main"));
}

std::array<int, 2> Terminal::Cursor() {
  std::istringstream position(Tmux("display-message -p -t main '#{cursor_x} #{cursor_y}'"));
  int column = -1;
  int row = -1;
  position >> column >> row;
  // tmux counts from 0, so "9 4" becomes {10, 5}.
  return {column + 1, row + 1};
}

bool Terminal::CursorShown() {
  return Tmux("display-message -p -t main '#{cursor_flag}'") == "1\n";
}

std::string Terminal::Modes() {
  std::string tty = Tmux("display-message -p -t main '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return CommandOutput("stty -a -F " + ShellQuote(tty) + " 2>&1");
}

// Looks at the screen before the clock, so even a zero timeout gets one look. Rows are searched
// one by one, so text that wraps is not found, and text left from an earlier step matches at once.
bool Terminal::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const std::string& line : Screen()) {
      if (line.find(text) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Terminal::WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string text = ReadFileBytes(path);
    // The closing line end keeps a file caught in the middle of a line from being returned.
    if (!text.empty() && text.back() == '\n') return text;
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zarvine::testing
