/*
 * Starts a program in a forked child, gathers its stderr through a pipe, and reads or writes the
 * files around such a run. The environment and working directory change only in the child, so the
 * test process keeps its own. Bulletin text is handled as raw bytes, since the line pattern
 * depends on the carriage return.
 */
#include "dated_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "as_nobody.h"

namespace zarvine::test_support {

DatedRun RunDated(const std::string& binary, const std::string& directory, const std::string& today,
                  bool as_nobody) {
  std::vector<std::string> words;
  if (as_nobody) words = AsNobodyPrefix();
  words.push_back(binary);
  // These pointers refer into words, which must not change again before execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  DatedRun result;
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    const int null_file = ::open("/dev/null", O_RDWR);
    ::dup2(null_file, 0);
    ::dup2(null_file, 1);
    ::dup2(err_pipe[1], 2);
    ::close(err_pipe[0]);
    // A relative binary path is resolved after this chdir. Exit code 127 means that the chdir or
    // the exec failed.
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    if (today.empty()) {
      ::unsetenv("ZARVINE_TODAY");
    } else if (today == kTodaySetEmpty) {
      ::setenv("ZARVINE_TODAY", "", 1);
      ::setenv("TZ", "UTC0", 1);
    } else {
      ::setenv("ZARVINE_TODAY", today.c_str(), 1);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  std::string err;
  char buffer[4096];
  struct pollfd fd = {err_pipe[0], POLLIN, 0};
  while (true) {
    // The 10 seconds start afresh after each read, so a long run that keeps writing is not killed.
    if (::poll(&fd, 1, 10000) <= 0) {
      ::kill(child, SIGKILL);
      break;
    }
    const ssize_t got = ::read(err_pipe[0], buffer, sizeof buffer);
    // End of file comes only when no write end is open, hence the parent's close after the fork.
    if (got <= 0) break;
    err.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final newline adds none.
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    result.err.push_back(err.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::vector<std::string> RankedLines(const std::string& bulletin) {
  // A ranked line: its rank, the name in the NAME colour, the dots, the value in the SCORE
  // colour.
  static const std::regex kLine(R"(\d+\. \|10([^|]*)\|08\.+\|15 (\S+)\r)");
  std::vector<std::string> lines;
  for (auto it = std::sregex_iterator(bulletin.begin(), bulletin.end(), kLine);
       it != std::sregex_iterator(); ++it) {
    // "1. |10ALICE|08...|15 300K" before a carriage return becomes "ALICE 300K".
    lines.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  return lines;
}

void WriteInFolder(const std::filesystem::path& folder, const std::string& name,
                   const std::string& bytes) {
  const std::filesystem::path path = folder / name;
  std::filesystem::create_directories(path.parent_path());
  // An existing file is truncated.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadInFolder(const std::filesystem::path& folder, const std::string& name) {
  std::ifstream in(folder / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zarvine::test_support
