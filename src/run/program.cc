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

// `--help`: what the program does, how to call it, what it reads and writes; every line within
// 80 columns.
constexpr std::string_view kUsage =
    "Usage: zarvine              write every active bulletin, asking nothing\n"
    "  or:  zarvine /C           open the configuration menus\n"
    "  or:  zarvine /? | /H      print a one-line reminder of these two\n"
    "  or:  zarvine --help | --version\n"
    "Ranks the callers of a Renegade BBS in seven top lists and writes them into\n"
    "colour bulletins (.ASC) for the BBS to show, as the settings in the current\n"
    "directory say.\n"
    "\n"
    "Only the first argument counts, and of it only its second character: /C, -c and\n"
    "xc all open the menus; any other argument holding \"/\" or \"-\" is refused. When\n"
    "there is no ZARVINE.CFG yet (a first run), ZARVINE.CFG and ZARVINE.POS are\n"
    "written with the defaults and the menus open, whatever the argument.\n"
    "The menus need a terminal of at least 80x24; without one they read keys from\n"
    "standard input as text.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print \"zarvine VERSION\" and exit\n"
    "Both only as the first argument, exactly so; they read and write no file.\n"
    "\n"
    "Files (ZARVINE.* and NAME.BIN in the current directory):\n"
    "  ZARVINE.CFG      the settings: read at every start, written by the menus' Q\n"
    "  ZARVINE.POS      where lists F and G go on a background\n"
    "  ZARVINE.INI      optional settings the menus do not edit (folders, layout,\n"
    "                   exclusions, periods), read by a generation run\n"
    "  ZARVINE.SNP      the period lists' baselines, while some list has a period\n"
    "                   (the one before kept as ZARVINE.SNP.OLD)\n"
    "  NAME.BIN         a bulletin's background screen, read\n"
    "  RENEGADE.DAT     read, at the path set in the menus: where USERS.DAT is and\n"
    "                   where the bulletins go\n"
    "  USERS.DAT        read: the callers\n"
    "  NAME.ASC         the bulletins, written into the BBS's bulletin directory\n"
    "\n"
    "Environment:\n"
    "  ZARVINE_TODAY    YYYY-MM-DD: the day the period lists take as today\n"
    "                   (set but empty, as if unset)\n"
    "  TZ               the time zone of the local date, which is today otherwise\n"
    "\n"
    "Exit status:\n"
    "  0    success: bulletins written, help or version shown, or the menus quit\n"
    "       with Q (warnings on stderr do not change it)\n"
    "  1    the option was not recognised\n"
    "  2    a file could not be read or written, or is not a regular file (one line\n"
    "       on stderr each); a damaged ZARVINE.CFG or ZARVINE.SNP, a bad\n"
    "       ZARVINE_TODAY, another run working in the folder for 60 seconds, a\n"
    "       terminal smaller than 80x24, or the menus' input ended before Q\n"
    "  130  interrupted (Ctrl-C, SIGINT, SIGTERM, SIGHUP): the menus save nothing; a\n"
    "       generation run keeps the bulletins it wrote and names them\n"
    "\n"
    "The manual: man zarvine\n";

// A first run writes ZARVINE.CFG and ZARVINE.POS before the menus open, so a first run whose
// menus end without Q says so, and, without a terminal, what to do next.
constexpr std::string_view kFirstRunCreated =
    "zarvine: created ZARVINE.CFG and ZARVINE.POS with the defaults";
constexpr std::string_view kFirstRunNext =
    "zarvine: next, configure with 'zarvine /C' in a terminal, then run 'zarvine'";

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
  // A folder that cannot be locked (no read permission) is saved to without the lock.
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

ExitCode RunConfigurationMode(Settings& settings, const ConfigurationStart& start) {
  const bool created = start.first_run && start.first_run_error.empty();
  // Keys from a terminal: someone at it, who needs no telling what to do next.
  const bool at_a_terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  ProcessConsole console;
  ProcessConsoleOptions options;
  options.needs_input = true;
  std::string error;
  if (!OpenProcessConsole(options, console, error)) {
    if (!start.first_run_error.empty()) PrintErrorLine(start.first_run_error);
    if (created) PrintErrorLine(std::string(kFirstRunCreated));
    PrintErrorLine("zarvine: " + error);
    if (created && !at_a_terminal) PrintErrorLine(std::string(kFirstRunNext));
    return ExitCode::kFileError;
  }
  bool save_interrupted = false;
  const SaveFunction save = [&save_interrupted](const Settings& to_save, std::string* save_error) {
    return SaveUnderLock(to_save, save_error, &save_interrupted);
  };
  ExitCode code = MainMenu(console.console, settings, save, &error);
  if (save_interrupted) code = ExitCode::kInterrupted;
  const InputStop stop = console.console.stop;
  // The terminal is back to normal before anything reaches stderr.
  RestoreProcessConsole(console);
  if (!start.first_run_error.empty()) PrintErrorLine(start.first_run_error);
  if (code == ExitCode::kSuccess) return code;
  if (!created) {
    PrintErrorLine("zarvine: " + error);
  } else if (stop == InputStop::kInterrupted) {
    PrintErrorLine(std::string(kFirstRunCreated) + "; interrupted");
  } else if (stop == InputStop::kEndOfInput) {
    PrintErrorLine(std::string(kFirstRunCreated) + "; input ended");
  } else {
    PrintErrorLine(std::string(kFirstRunCreated));
    PrintErrorLine("zarvine: " + error);
  }
  if (created && !at_a_terminal) PrintErrorLine(std::string(kFirstRunNext));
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
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return ToInt(std::fflush(stdout) == 0 ? ExitCode::kSuccess : ExitCode::kFileError);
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
      case LockOutcome::kUnavailable:  // a folder that cannot be locked runs without the lock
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
    case ReadOutcome::kFailed:
    case ReadOutcome::kDamaged:
      PrintErrorLine("zarvine: " + error);
      return ToInt(ExitCode::kFileError);
    case ReadOutcome::kMissing: {
      // A first run: the settings are created and the menus open, whatever the arguments. The
      // menus take the lock only while they save.
      UnlockFolder(&run_lock);
      settings = FirstRunSettings();
      ConfigurationStart start;
      start.first_run = true;
      bool interrupted = false;
      if (!SaveUnderLock(settings, &error, &interrupted)) {
        if (interrupted) {
          PrintErrorLine("zarvine: " + error);
          return ToInt(ExitCode::kInterrupted);
        }
        start.first_run_error = "zarvine: " + error;
      }
      return ToInt(RunConfigurationMode(settings, start));
    }
    case ReadOutcome::kRead:
      break;
  }

  switch (path) {
    case CommandPath::kConfiguration:
      return ToInt(RunConfigurationMode(settings, ConfigurationStart{}));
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
