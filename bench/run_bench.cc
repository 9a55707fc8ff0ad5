// Times a whole command against the floor of reading a file once (`cat FILE > /dev/null`), side
// by side in one run: a warm-up of each, then the two interleaved, run after run, so that both
// see the same page cache and the same machine load. Prints one table row: the label, the median
// wall time of each, their ratio and the command's peak resident memory (the largest ru_maxrss
// of its runs, as wait4 reports it for the child).
//
//   zarvine-bench-run --label 200000 --floor USERS.DAT --runs 7 --warmup 1 -- zarvine
//
// The peak memory a child reports can never be below what the harness itself had mapped when it
// forked, so the harness keeps itself small and prints its own peak as well.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
};

struct Options {
  std::string label;
  std::string floor_file;
  int runs = 7;
  int warmup = 1;
  std::vector<char*> command;
};

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the command with stdin and stdout on /dev/null (stderr passes through). Returns false,
// after saying why, when it cannot start or does not exit with 0.
bool RunOnce(const std::vector<char*>& argv, Sample* sample) {
  const double start = Now();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "zarvine-bench-run: fork: %s\n", std::strerror(errno));
    return false;
  }
  if (child == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    const int null_out = open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0 || dup2(null_in, 0) < 0 || dup2(null_out, 1) < 0) _exit(126);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "zarvine-bench-run: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "zarvine-bench-run: wait4: %s\n", std::strerror(errno));
      return false;
    }
  }
  sample->seconds = Now() - start;
  sample->peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "zarvine-bench-run: %s ended with %s %d\n", argv[0],
                 WIFEXITED(status) ? "exit code" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (argument == "--label") {
      options->label = value;
    } else if (argument == "--floor") {
      options->floor_file = value;
    } else if (argument == "--runs") {
      options->runs = std::atoi(value);
    } else if (argument == "--warmup") {
      options->warmup = std::atoi(value);
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) options->command.push_back(argv[i]);
  options->command.push_back(nullptr);
  return options->command.size() > 1 && !options->floor_file.empty() && options->runs >= 1 &&
         options->warmup >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: zarvine-bench-run [--label TEXT] --floor FILE [--runs N] [--warmup N] "
                 "-- COMMAND [ARGUMENTS]\n");
    return 2;
  }
  char cat_name[] = "cat";
  std::vector<char*> floor_command = {cat_name, options.floor_file.data(), nullptr};

  Sample sample;
  for (int i = 0; i < options.warmup; ++i) {
    if (!RunOnce(floor_command, &sample) || !RunOnce(options.command, &sample)) return 1;
  }
  std::vector<double> run_times;
  std::vector<double> floor_times;
  long run_peak_kib = 0;
  long floor_peak_kib = 0;
  for (int i = 0; i < options.runs; ++i) {
    // Alternate which goes first, so neither always runs right after the other.
    for (int turn = 0; turn < 2; ++turn) {
      const bool floor_turn = (turn == 0) == (i % 2 == 0);
      if (!RunOnce(floor_turn ? floor_command : options.command, &sample)) return 1;
      if (floor_turn) {
        floor_times.push_back(sample.seconds);
        floor_peak_kib = std::max(floor_peak_kib, sample.peak_kib);
      } else {
        run_times.push_back(sample.seconds);
        run_peak_kib = std::max(run_peak_kib, sample.peak_kib);
      }
    }
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  const double run_median = Median(run_times);
  const double floor_median = Median(floor_times);
  std::printf("%12s %11.2f %11.2f %7.3f %10.2f %10.2f %10.2f\n", options.label.c_str(),
              run_median * 1e3, floor_median * 1e3, run_median / floor_median,
              static_cast<double>(run_peak_kib) / 1024, static_cast<double>(floor_peak_kib) / 1024,
              static_cast<double>(self.ru_maxrss) / 1024);
  return 0;
}
