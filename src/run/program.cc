#include "run/program.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "base/folder_lock.h"
#include "base/message_text.h"
#include "base/version.h"
#include "config_ui/main_menu.h"
#include "console/console.h"
#include "console/process_console.h"
#include "run/command_line.h"
#include "run/generation.h"

namespace zarvine {
namespace {

constexpr std::string_view kHelpMessage = "Type 'ZARVINE /C' to configure, then type 'ZARVINE'.";
constexpr std::string_view kUnrecognizedMessage =
    "Option NOT recognized - Type 'ZARVINE /C' to configure !";

// How long a generation run waits for another run in its settings folder (a nightly job and a
// sysop's hand) before it gives up.
constexpr int kRunLockSeconds = 60;

// Every byte of the line, an embedded NUL included (the paths in it are shown escaped already).
void PrintErrorLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

// Opens the console for a path that reads no keys; on failure reports it and says so.
bool OpenOutputConsole(ProcessConsole& console, const ProcessConsoleOptions& options = {}) {
  std::string error;
  if (!OpenProcessConsole(options, console, error)) {
    PrintErrorLine("zarvine: console: " + error);
    return false;
  }
  return true;
}

// The help and unrecognized-option messages: at the cursor, in the console's attribute, then a
// line feed and the end of the line. They go to the shell's scroll as plain text, even on a
// terminal, so that the screen above them stays as it was.
ExitCode ShowMessage(std::string_view message, ExitCode code) {
  ProcessConsole console;
  ProcessConsoleOptions options;
  options.plain_output = true;
  if (!OpenOutputConsole(console, options)) return ExitCode::kFileError;
  Write(console.console, message);
  WriteChar(console.console, 10);
  EndLine(console.console);
  Flush(console.console);
  RestoreProcessConsole(console);
  // The line feed and the line end leave an empty row under the message before the prompt.
  if (isatty(STDOUT_FILENO) == 1) std::fputs("\n", stdout);
  return code;
}

// The settings folder (the current directory) as a message names it: its full path.
std::string SettingsFolderText() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  return ShowInMessage(buffer.data());
}

// Saves the settings under the settings folder's lock, waiting for a generation run that holds
// it rather than losing the edits; a signal ends the wait (`interrupted` set, nothing saved).
bool SaveUnderLock(const Settings& settings, std::string* error, bool* interrupted) {
  FolderLock lock;
  std::string reason;
  if (LockFolder("", LockWait{std::nullopt, StopSignalArrived}, &lock, &reason) ==
      LockOutcome::kInterrupted) {
    *interrupted = true;
    *error = "interrupted; nothing saved";
    return false;
  }
  // A folder that cannot be locked (no read permission) is saved to as before.
  return SaveSettings("", settings, error);
}

ExitCode Generate(const Settings& settings, bool folder_locked) {
  ProcessConsole console;
  if (!OpenOutputConsole(console)) return ExitCode::kFileError;
  GenerationState state;
  GenerationContext context;
  context.console = &console.console;
  context.settings_folder_locked = folder_locked;
  context.interrupted = [&console] { return InterruptRequested(console); };
  // A pass over a large USERS.DAT on a slow disk ends within a window once a signal comes.
  context.files = RealBbsFiles(context.interrupted);
  // Today is read once, at the start of the run.
  context.now = std::time(nullptr);
  if (const char* today = std::getenv("ZARVINE_TODAY")) context.zarvine_today = today;
  const ExitCode code = RunGeneration(settings, state, context);
  // The terminal is back to normal before anything reaches stderr.
  RestoreProcessConsole(console);
  for (const std::string& line : context.warnings) PrintErrorLine(line);
  for (const std::string& line : context.errors) PrintErrorLine(line);
  return code;
}

}  // namespace

ExitCode RunConfigurationMode(Settings& settings, const std::string& first_run_error) {
  ProcessConsole console;
  ProcessConsoleOptions options;
  options.needs_input = true;
  std::string error;
  if (!OpenProcessConsole(options, console, error)) {
    if (!first_run_error.empty()) PrintErrorLine(first_run_error);
    PrintErrorLine("zarvine: " + error);
    return ExitCode::kFileError;
  }
  bool save_interrupted = false;
  const SaveFunction save = [&save_interrupted](const Settings& to_save, std::string* save_error) {
    return SaveUnderLock(to_save, save_error, &save_interrupted);
  };
  ExitCode code = MainMenu(console.console, settings, save, &error);
  if (save_interrupted) code = ExitCode::kInterrupted;
  // The terminal is back to normal before anything reaches stderr.
  RestoreProcessConsole(console);
  if (!first_run_error.empty()) PrintErrorLine(first_run_error);
  if (code != ExitCode::kSuccess) PrintErrorLine("zarvine: " + error);
  return code;
}

int ZarvineMain(int argc, char** argv) {
  // First of all: from here on SIGINT, SIGTERM and SIGHUP end the program in order, with its
  // exit code and its line, whatever it is doing.
  InstallStopSignalHandlers();
  // Output that nobody reads any more (a pipe whose reader has gone) is no reason to die: the
  // console stops writing to it, and the bulletins and the exit code are what count.
  std::signal(SIGPIPE, SIG_IGN);
  // The long options come before everything else, the first-run rule included: they read and
  // write no file.
  const std::string argument = FirstArgument(argc, argv);
  switch (ChooseLongOption(argument)) {
    case LongOption::kHelp:
      return ToInt(ShowMessage(kHelpMessage, ExitCode::kSuccess));
    case LongOption::kVersion:
      std::printf("zarvine %s\n", kVersion);
      return ToInt(std::fflush(stdout) == 0 ? ExitCode::kSuccess : ExitCode::kFileError);
    case LongOption::kNone:
      break;
  }
  const CommandPath path = ChooseCommandPath(argument);
  // A generation run holds its settings folder's lock from before ZARVINE.CFG and ZARVINE.POS
  // are read to its end, so that two runs (cron and a sysop's hand) never work at once.
  FolderLock run_lock;
  if (path == CommandPath::kGeneration) {
    std::string reason;
    switch (LockFolder("", LockWait{kRunLockSeconds, StopSignalArrived}, &run_lock, &reason)) {
      case LockOutcome::kLocked:
      case LockOutcome::kUnavailable:  // a folder that cannot be locked runs as before
        break;
      case LockOutcome::kBusy:
        PrintErrorLine("zarvine: another zarvine run is working in " + SettingsFolderText() +
                       "; waited " + std::to_string(kRunLockSeconds) + " seconds, nothing written");
        return ToInt(ExitCode::kFileError);
      case LockOutcome::kInterrupted:
        PrintErrorLine("zarvine: interrupted before any bulletin was written");
        return ToInt(ExitCode::kInterrupted);
    }
  }
  Settings settings;
  std::string error;
  switch (LoadSettings("", &settings, &error)) {
    case LoadOutcome::kFailed:
      PrintErrorLine("zarvine: " + error);
      return ToInt(ExitCode::kFileError);
    case LoadOutcome::kMissing: {
      // A first run: the settings are created and the menus open, whatever the arguments. The
      // menus take the lock only while they save.
      UnlockFolder(&run_lock);
      settings = FirstRunSettings();
      std::string first_run_error;
      bool interrupted = false;
      if (!SaveUnderLock(settings, &error, &interrupted)) {
        if (interrupted) {
          PrintErrorLine("zarvine: " + error);
          return ToInt(ExitCode::kInterrupted);
        }
        first_run_error = "zarvine: " + error;
      }
      return ToInt(RunConfigurationMode(settings, first_run_error));
    }
    case LoadOutcome::kLoaded:
      break;
  }

  switch (path) {
    case CommandPath::kConfiguration:
      return ToInt(RunConfigurationMode(settings, ""));
    case CommandPath::kHelp:
      return ToInt(ShowMessage(kHelpMessage, ExitCode::kSuccess));
    case CommandPath::kUnrecognized:
      return ToInt(ShowMessage(kUnrecognizedMessage, ExitCode::kUnrecognizedOption));
    case CommandPath::kGeneration:
      break;
  }
  return ToInt(Generate(settings, run_lock.descriptor >= 0));
}

}  // namespace zarvine
