#include "run/program.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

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

ExitCode Generate(const Settings& settings) {
  ProcessConsole console;
  if (!OpenOutputConsole(console)) return ExitCode::kFileError;
  GenerationState state;
  GenerationContext context;
  context.console = &console.console;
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
  const SaveFunction save = [](const Settings& to_save, std::string* save_error) {
    return SaveSettings("", to_save, save_error);
  };
  const ExitCode code = MainMenu(console.console, settings, save, &error);
  // The terminal is back to normal before anything reaches stderr.
  RestoreProcessConsole(console);
  if (!first_run_error.empty()) PrintErrorLine(first_run_error);
  if (code != ExitCode::kSuccess) PrintErrorLine("zarvine: " + error);
  return code;
}

int ZarvineMain(int argc, char** argv) {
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
  Settings settings;
  std::string error;
  switch (LoadSettings("", &settings, &error)) {
    case LoadOutcome::kFailed:
      PrintErrorLine("zarvine: " + error);
      return ToInt(ExitCode::kFileError);
    case LoadOutcome::kMissing: {
      // A first run: the settings are created and the menus open, whatever the arguments.
      settings = FirstRunSettings();
      std::string first_run_error;
      if (!SaveSettings("", settings, &error)) first_run_error = "zarvine: " + error;
      return ToInt(RunConfigurationMode(settings, first_run_error));
    }
    case LoadOutcome::kLoaded:
      break;
  }

  switch (ChooseCommandPath(argument)) {
    case CommandPath::kConfiguration:
      return ToInt(RunConfigurationMode(settings, ""));
    case CommandPath::kHelp:
      return ToInt(ShowMessage(kHelpMessage, ExitCode::kSuccess));
    case CommandPath::kUnrecognized:
      return ToInt(ShowMessage(kUnrecognizedMessage, ExitCode::kUnrecognizedOption));
    case CommandPath::kGeneration:
      break;
  }
  return ToInt(Generate(settings));
}

}  // namespace zarvine
