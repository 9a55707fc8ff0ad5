// zarvine-view [--png OUT.png] [--html OUT.html] FILE: shows a bulletin (.ASC) or a background
// (.BIN) as the 80x25 screen a caller sees: in colour on a terminal, as plain UTF-8 text when
// stdout is not one. With --png or --html the screen is written to those files instead ("-" is
// standard output; a FIFO or a device is written through).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/exit_code.h"
#include "base/message_text.h"
#include "base/version.h"
#include "preview/previews.h"
#include "tools/viewer.h"

namespace {

constexpr char kUsage[] =
    "usage: zarvine-view [--png OUT.png] [--html OUT.html] FILE\n"
    "       zarvine-view --help | --version\n"
    "Shows FILE, a pipe-code bulletin (.ASC) or a 4000-byte screen (.BIN), as 80x25 cells.\n"
    "OUT may be \"-\" for standard output.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "zarvine-view: %s\n%s", problem.c_str(), kUsage);
  return zarvine::ToInt(zarvine::ExitCode::kUnrecognizedOption);
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "zarvine-view: %s\n", error.c_str());
  return zarvine::ToInt(zarvine::ExitCode::kFileError);
}

bool WriteOut(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using zarvine::ExitCode;
  using zarvine::ToInt;
  std::string file;
  std::string png;
  std::string html;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return ToInt(ExitCode::kSuccess);
    }
    if (argument == "--version") {
      std::printf("%s %s\n", "zarvine-view", zarvine::kVersion);
      return ToInt(ExitCode::kSuccess);
    }
    if (argument == "--png" || argument == "--html") {
      if (i + 1 >= argc) return Usage(std::string(argument) + " needs a file name");
      (argument == "--png" ? png : html) = argv[++i];
      continue;
    }
    if ((argument.starts_with("-") && argument != "-") || !file.empty()) {
      return Usage("unexpected argument: " + zarvine::ShowInMessage(argument));
    }
    file = argument;
  }
  if (file.empty()) return Usage("no file given");

  zarvine::ScreenImage image;
  std::string error;
  if (!zarvine::LoadViewImage(file, &image, &error)) return Fail(error);

  if (!png.empty() || !html.empty()) {
    if (!png.empty() && !zarvine::WritePngPreview(image, png, &error)) {
      return Fail(zarvine::ShowInMessage(png) + ": " + error);
    }
    if (!html.empty() &&
        !zarvine::WriteHtmlPreview(image, zarvine::PageTitle(file), html, &error)) {
      return Fail(zarvine::ShowInMessage(html) + ": " + error);
    }
    return ToInt(ExitCode::kSuccess);
  }

  std::string text;
  if (::isatty(STDOUT_FILENO)) {
    winsize size{};
    const bool known = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    text = zarvine::TerminalScreenText(image, known ? size.ws_col : 0, known ? size.ws_row : 0);
  } else {
    text = zarvine::PlainScreenText(image);
  }
  if (!WriteOut(text)) return Fail("cannot write to standard output");
  return ToInt(ExitCode::kSuccess);
}
