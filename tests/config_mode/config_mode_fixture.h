// Running the real zarvine binary in a temporary directory: through standard input, or in a
// terminal of its own (a private tmux server).
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "base/test_directory.h"

namespace zarvine::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it.
using TempDir = TestDirectory;

std::string ReadFileBytes(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ShellQuote(const std::string& text);

struct ProgramResult {
  int exit_code = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

/// How zarvine is run besides its arguments and input.
struct RunOptions {
  std::string fault;       // ZARVINE_FAULT for the fault shim (tests/faults); empty: no shim
  bool as_nobody = false;  // drop root, so that permissions count
};

/// Runs zarvine with `arguments` in `directory`, `input` as its standard input (a file, so not a
/// terminal), standard output and error into files.
ProgramResult RunZarvine(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::string& input, const RunOptions& options = {});

/// A shell in a terminal of `columns` x `rows`, on a tmux server of its own, in `directory`.
class Terminal {
 public:
  static bool Available();  // tmux can be found
  Terminal(const std::string& directory, int columns, int rows);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return started_; }
  /// Types the text as it stands (no key names).
  void Type(const std::string& text);
  /// Presses keys by tmux name ("Enter", "C-c", "Escape").
  void Press(const std::string& key);
  /// Gives the terminal a new size, as a user dragging its window does.
  void Resize(int columns, int rows);
  /// Writes bytes straight to the terminal, behind the back of the program running in it.
  void WriteBehindTheProgram(const std::string& bytes);
  /// The screen as text, one string per row, trailing spaces trimmed.
  std::vector<std::string> Screen();
  /// The screen with its colours as control sequences.
  std::vector<std::string> ScreenWithColours();
  /// Where the terminal's cursor stands: column and row, from 1.
  std::array<int, 2> Cursor();
  /// True while the terminal shows its cursor.
  bool CursorShown();
  /// The terminal's modes as `stty -a` prints them, read from outside the terminal.
  std::string Modes();
  /// Polls the screen until `text` appears on it; false after `timeout`.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  /// Polls until the file exists and ends with a line end; its text, or empty after `timeout`.
  std::string WaitForFile(const std::string& path,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

 private:
  std::string Tmux(const std::string& arguments);
  std::string socket_;
  bool started_ = false;
};

}  // namespace zarvine::testing
