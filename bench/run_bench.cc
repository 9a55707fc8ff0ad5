// Times a whole generation run against two floors, in a page-cache state it sets itself before
// every figure:
//
//   warm  before each pair the user file's cached pages are dropped (fdatasync, then
//         posix_fadvise POSIX_FADV_DONTNEED) and the file is read once by `cat`, untimed; then
//         the run, the bare reader and `cat FILE > /dev/null` are timed one after the other
//   cold  the file's pages are dropped before every timed run
//
// A pair is one run of each of the three, in an order that turns from pair to pair so that none
// always follows another; each ratio is taken within a pair, so that both sides see the same
// machine load, and the table shows its median over the pairs. Before every timed run the harness
// asks mincore how much of the file is cached, and prints the least seen warm and the most seen
// cold, so the table shows that the state it claims is the state the runs saw.
//
//   zarvine-bench-run --label 200000 --file USERS.DAT --bare zarvine-bare-reader --runs 21
//                     [--max-warm-run-per-bare 1.25] [--max-cold-run-per-cat 1.1]
//                     [--max-peak-mib 8] [--record-size 1567] [--bare-option ARG]...
//                     -- zarvine [ARGUMENTS]
//   zarvine-bench-run --paired --label 200000 --runs 21 [--max-peak-mib 8]
//                     --bbs 1567:1567:DIR:FILE --bbs 562:562:DIR:FILE ... -- zarvine [ARGUMENTS]
//                                       the run on several BBSes (one for each layout) in one
//                                       series, round by round, each held to the first per record
//   zarvine-bench-run --cached FILE     how many of the file's pages are cached
//   zarvine-bench-run --drop FILE       drops them, and says how many were cached before and after
//
// The run's peak memory is the largest ru_maxrss that wait4 reports for it. A child's figure can
// never be below what the harness itself had resident when it started the child, so the harness
// stays small (it never reads the file itself, and asks mincore in bounded chunks) and prints its
// own peak as the floor. With --record-size the run's median times are also given per user
// record (the file's size over the record size, a trailing part of one counting as none), on a
// line of its own: "per record: warm N ns, cold N ns". Each --bare-option is passed to the bare
// reader before the file (its layout's offsets). Exit codes: 0 targets met, 1 a target missed (a
// MISSED line says which), 2 the measurement could not be taken.
//
// --paired times the run alone on two or more BBSes (the same callers in each layout's files) in
// one series, so that they can be compared although the machine's load moves: round r runs the
// command once in each BBS's directory, starting with BBS r mod n, each run warm (its file
// dropped, then read once by cat, untimed). It prints each BBS's median time per record and the
// median over the rounds of its time per record over the first BBS's in the same round; that
// median above 1, or a peak above --max-peak-mib, is a MISSED line and exit code 1.
//
// --versus times two or more programs on the same data, one against the first, in one series:
//
//   zarvine-bench-run --versus --label TEXT --runs 21 --state warm|cold [--max-ratio R]
//                     --side NAME:DIRECTORY:PROGRAM [--cache FILE]... [--restore FILE:FROM]...
//                     --side NAME:DIRECTORY:PROGRAM ...
//
// Each side is a program run in its directory without arguments (the harness's environment passed
// on, ZARVINE_TODAY included); the --cache and --restore options after a --side are that side's.
// Round r runs every side once, starting with side r mod n. Before each run of a side, untimed:
// each of its --restore files is replaced by a copy of its FROM (a run that rewrites ZARVINE.SNP
// starts from the same file every time), then each of its --cache files is dropped from the page
// cache (written back first) and, warm, read once by cat. It prints each side's median time and
// the median over the rounds of its time over the first side's in the same round (the ratio taken
// within the round); with --max-ratio, a median above it is a MISSED line and exit code 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kMinimumRuns = 5;

struct Options {
  std::string label;
  std::string file;
  std::string bare;
  int runs = 21;
  double max_warm_run_per_bare = 0;  // 0: not checked
  double max_cold_run_per_cat = 0;
  double max_peak_mib = 0;
  std::uint64_t record_size = 0;          // 0: no per-record line
  std::vector<std::string> bare_options;  // before the file, in order
  std::vector<char*> command;
};

// The file's pages in the page cache.
struct Residency {
  std::uint64_t cached = 0;
  std::uint64_t pages = 0;
  double Percent() const {
    return pages == 0 ? 100.0 : 100.0 * static_cast<double>(cached) / static_cast<double>(pages);
  }
};

// The three programs timed in each pair.
enum Program { kRun, kBare, kCat, kProgramCount };
constexpr std::array<const char*, kProgramCount> kProgramNames = {"run", "bare", "cat"};

struct Sample {
  double seconds = 0;
  double user_seconds = 0;  // CPU time of the child, in user space and in the kernel
  double system_seconds = 0;
  long peak_kib = 0;
};

// What one cache state gave: each program's times, pair by pair, and the cache seen.
struct StateResult {
  std::array<std::vector<double>, kProgramCount> seconds;
  std::array<std::vector<double>, kProgramCount> user_seconds;
  std::array<std::vector<double>, kProgramCount> system_seconds;
  std::uint64_t pages = 0;
  std::uint64_t least_cached = UINT64_MAX;
  std::uint64_t most_cached = 0;
};

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Asks mincore about every page of the file, a bounded chunk of the answer at a time. Mapping the
// file touches none of its pages, so asking leaves the cache as it was. The kernel tells a process
// about pages it has not mapped itself only when it may write the file (its owner, or root); the
// bench's demo BBS is written by the user who runs it.
bool MeasureResidency(const std::string& path, Residency* residency, std::string* error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const auto size = static_cast<std::uint64_t>(status.st_size);
  *residency = Residency{0, (size + page - 1) / page};
  if (size == 0) {
    ::close(descriptor);
    return true;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  ::close(descriptor);
  if (mapped == MAP_FAILED) {
    *error = path + ": mmap: " + std::strerror(errno);
    return false;
  }
  std::array<unsigned char, 4096> vector{};
  bool ok = true;
  for (std::uint64_t first = 0; first < residency->pages && ok; first += vector.size()) {
    const std::uint64_t count = std::min<std::uint64_t>(vector.size(), residency->pages - first);
    ok = ::mincore(static_cast<char*>(mapped) + first * page, count * page, vector.data()) == 0;
    for (std::uint64_t i = 0; ok && i < count; ++i) residency->cached += vector[i] & 1;
  }
  if (!ok) *error = path + ": mincore: " + std::strerror(errno);
  ::munmap(mapped, size);
  return ok;
}

// Writes back whatever of the file is dirty (dirty pages cannot be dropped), then asks the
// kernel to drop its cached pages.
bool DropCachedPages(const std::string& path, std::string* error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fdatasync(descriptor) == 0;
  if (!ok) *error = path + ": fdatasync: " + std::strerror(errno);
  const int advice = ok ? ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) : 0;
  if (advice != 0) {
    *error = path + ": posix_fadvise: " + std::strerror(advice);
    ok = false;
  }
  ::close(descriptor);
  return ok;
}

// Runs the command with stdin and stdout on /dev/null (stderr passes through), in `directory`
// when it is not null. False, after saying why, when it cannot start or does not exit with 0.
bool RunOnce(const std::vector<char*>& argv, Sample* sample, const char* directory = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory != nullptr) posix_spawn_file_actions_addchdir_np(&actions, directory);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double start = Now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "zarvine-bench-run: cannot run %s: %s\n", argv[0], std::strerror(spawned));
    return false;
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
  sample->user_seconds = static_cast<double>(usage.ru_utime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
  sample->system_seconds = static_cast<double>(usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "zarvine-bench-run: %s ended with %s %d\n", argv[0],
                 WIFEXITED(status) ? "exit code" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
  }
  return true;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

// The ratio a / b within each pair.
std::vector<double> PairRatios(const StateResult& state, Program a, Program b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < state.seconds[a].size(); ++i) {
    ratios.push_back(state.seconds[a][i] / state.seconds[b][i]);
  }
  return ratios;
}

double LoadAverage() {
  double load = -1;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}

// Times `runs` pairs in one cache state. `peaks_kib` keeps each program's largest peak.
bool MeasureState(bool warm, const Options& options,
                  const std::array<std::vector<char*>, kProgramCount>& commands,
                  std::array<long, kProgramCount>* peaks_kib, StateResult* result) {
  std::string error;
  Residency residency;
  Sample sample;
  for (int pair = 0; pair < options.runs; ++pair) {
    if (warm && (!DropCachedPages(options.file, &error) || !RunOnce(commands[kCat], &sample))) {
      if (!error.empty()) std::fprintf(stderr, "zarvine-bench-run: %s\n", error.c_str());
      return false;
    }
    for (int turn = 0; turn < kProgramCount; ++turn) {
      const auto program = static_cast<Program>((pair + turn) % kProgramCount);
      if ((!warm && !DropCachedPages(options.file, &error)) ||
          !MeasureResidency(options.file, &residency, &error)) {
        std::fprintf(stderr, "zarvine-bench-run: %s\n", error.c_str());
        return false;
      }
      result->pages = residency.pages;
      result->least_cached = std::min(result->least_cached, residency.cached);
      result->most_cached = std::max(result->most_cached, residency.cached);
      if (!RunOnce(commands[program], &sample)) return false;
      result->seconds[program].push_back(sample.seconds);
      result->user_seconds[program].push_back(sample.user_seconds);
      result->system_seconds[program].push_back(sample.system_seconds);
      (*peaks_kib)[program] = std::max((*peaks_kib)[program], sample.peak_kib);
    }
  }
  return true;
}

// Options from argv[first] on, each "--NAME VALUE" handed to `take` (false: not one of its), up
// to "--"; the words after it, then a null, go to `command`. False for an option without its
// value or one `take` refuses.
template <typename Take>
bool ParseOptionWords(int argc, char** argv, int first, Take take, std::vector<char*>* command) {
  int i = first;
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc || !take(argument, argv[i + 1])) return false;
    ++i;
  }
  for (; i < argc; ++i) command->push_back(argv[i]);
  command->push_back(nullptr);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  const auto take = [options](const std::string& argument, const char* value) {
    if (argument == "--label") {
      options->label = value;
    } else if (argument == "--file") {
      options->file = value;
    } else if (argument == "--bare") {
      options->bare = value;
    } else if (argument == "--runs") {
      options->runs = std::atoi(value);
    } else if (argument == "--max-warm-run-per-bare") {
      options->max_warm_run_per_bare = std::atof(value);
    } else if (argument == "--max-cold-run-per-cat") {
      options->max_cold_run_per_cat = std::atof(value);
    } else if (argument == "--max-peak-mib") {
      options->max_peak_mib = std::atof(value);
    } else if (argument == "--record-size") {
      options->record_size = std::strtoull(value, nullptr, 10);
    } else if (argument == "--bare-option") {
      options->bare_options.emplace_back(value);
    } else {
      return false;
    }
    return true;
  };
  if (!ParseOptionWords(argc, argv, 1, take, &options->command)) return false;
  return options->command.size() > 1 && !options->file.empty() && !options->bare.empty() &&
         options->runs >= kMinimumRuns;
}

void PrintResidency(const std::string& path, const char* when, const Residency& residency) {
  std::printf("%s: %llu of %llu pages cached (%.1f%%)%s\n", path.c_str(),
              static_cast<unsigned long long>(residency.cached),
              static_cast<unsigned long long>(residency.pages), residency.Percent(), when);
}

// --cached FILE and --drop FILE.
int ReportCache(const std::string& mode, const std::string& path) {
  std::string error;
  Residency residency;
  if (!MeasureResidency(path, &residency, &error)) {
    std::fprintf(stderr, "zarvine-bench-run: %s\n", error.c_str());
    return 2;
  }
  if (mode == "--cached") {
    PrintResidency(path, "", residency);
    return 0;
  }
  PrintResidency(path, " before the drop", residency);
  if (!DropCachedPages(path, &error) || !MeasureResidency(path, &residency, &error)) {
    std::fprintf(stderr, "zarvine-bench-run: %s\n", error.c_str());
    return 2;
  }
  PrintResidency(path, " after it", residency);
  return 0;
}

double Mib(long kib) { return static_cast<double>(kib) / 1024; }

// --- Layouts timed against each other ----------------------------------------------------------

// One BBS of the paired series: the run in `directory`, reading `file` of `record_size`-byte
// records.
struct PairedBbs {
  std::string name;
  std::uint64_t record_size = 0;
  std::string directory;
  std::string file;
  std::uint64_t records = 0;
  std::vector<double> seconds;  // one a round
  long peak_kib = 0;
  std::uint64_t pages = 0;
  std::uint64_t least_cached = UINT64_MAX;
};

struct PairedOptions {
  std::string label;
  int runs = 21;
  double max_peak_mib = 0;
  std::vector<PairedBbs> bbses;  // the first is the one the others are held to
  std::vector<char*> command;
};

// NAME:RECORD_SIZE:DIRECTORY:FILE
bool ParseBbs(const std::string& text, PairedBbs* bbs) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos) return false;
    parts.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  parts.push_back(text.substr(start));
  bbs->name = parts[0];
  bbs->record_size = std::strtoull(parts[1].c_str(), nullptr, 10);
  bbs->directory = parts[2];
  bbs->file = parts[3];
  return !bbs->name.empty() && bbs->record_size > 0 && !bbs->directory.empty() &&
         !bbs->file.empty();
}

bool ParsePairedOptions(int argc, char** argv, PairedOptions* options) {
  const auto take = [options](const std::string& argument, const char* value) {
    if (argument == "--label") {
      options->label = value;
    } else if (argument == "--runs") {
      options->runs = std::atoi(value);
    } else if (argument == "--max-peak-mib") {
      options->max_peak_mib = std::atof(value);
    } else if (argument == "--bbs") {
      PairedBbs bbs;
      if (!ParseBbs(value, &bbs)) return false;
      options->bbses.push_back(bbs);
    } else {
      return false;
    }
    return true;
  };
  // After --paired.
  if (!ParseOptionWords(argc, argv, 2, take, &options->command)) return false;
  return options->command.size() > 1 && options->bbses.size() >= 2 && options->runs >= kMinimumRuns;
}

// Round r times every BBS once, starting with BBS r mod n and going round, so that no BBS always
// runs first or always after the same one. Before each run its own file is made warm as the
// single series does it: dropped, then read once by cat, untimed.
bool MeasurePaired(PairedOptions& options) {
  char cat_name[] = "cat";
  const std::size_t count = options.bbses.size();
  std::string error;
  Sample sample;
  Residency residency;
  for (PairedBbs& bbs : options.bbses) {
    struct stat status {};
    if (::stat(bbs.file.c_str(), &status) != 0) {
      std::fprintf(stderr, "zarvine-bench-run: %s: %s\n", bbs.file.c_str(), std::strerror(errno));
      return false;
    }
    bbs.records = static_cast<std::uint64_t>(status.st_size) / bbs.record_size;
    if (bbs.records == 0) {
      std::fprintf(stderr, "zarvine-bench-run: %s holds no record\n", bbs.file.c_str());
      return false;
    }
    if (!RunOnce(options.command, &sample, bbs.directory.c_str())) return false;  // untimed
  }
  for (int round = 0; round < options.runs; ++round) {
    for (std::size_t turn = 0; turn < count; ++turn) {
      PairedBbs& bbs = options.bbses[(static_cast<std::size_t>(round) + turn) % count];
      const std::vector<char*> cat = {cat_name, bbs.file.data(), nullptr};
      if (!DropCachedPages(bbs.file, &error) || !RunOnce(cat, &sample) ||
          !MeasureResidency(bbs.file, &residency, &error)) {
        if (!error.empty()) std::fprintf(stderr, "zarvine-bench-run: %s\n", error.c_str());
        return false;
      }
      bbs.pages = residency.pages;
      bbs.least_cached = std::min(bbs.least_cached, residency.cached);
      if (!RunOnce(options.command, &sample, bbs.directory.c_str())) return false;
      bbs.seconds.push_back(sample.seconds);
      bbs.peak_kib = std::max(bbs.peak_kib, sample.peak_kib);
    }
  }
  return true;
}

// Prints each BBS's median time per record and, within each round, its time per record over the
// first BBS's; a median of those above 1 is a MISSED line. 0: none missed, 1: one missed.
int ReportPaired(const PairedOptions& options) {
  const PairedBbs& reference = options.bbses[0];
  std::printf(
      "%s users, warm, %d rounds: each round runs every BBS once (the file dropped, then read once "
      "by cat, before its run), starting one further on each round\n",
      options.label.c_str(), options.runs);
  std::printf("  %-8s %10s %9s %9s %10s %23s %9s %15s\n", "bbs", "records", "run ms", "ns/rec",
              "per/first", "rounds' range", "peak MiB", "pages cached");
  bool met = true;
  for (const PairedBbs& bbs : options.bbses) {
    const auto records = static_cast<double>(bbs.records);
    std::vector<double> ratios;
    for (std::size_t r = 0; r < bbs.seconds.size(); ++r) {
      ratios.push_back((bbs.seconds[r] / records) /
                       (reference.seconds[r] / static_cast<double>(reference.records)));
    }
    const double ratio = Median(ratios);
    char range[64];
    std::snprintf(range, sizeof range, "%.3f..%.3f (%.3f..%.3f)", Quantile(ratios, 0),
                  Quantile(ratios, 1), Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    std::printf("  %-8s %10llu %9.2f %9.2f %10.3f %23s %9.2f %15s\n", bbs.name.c_str(),
                static_cast<unsigned long long>(bbs.records), Median(bbs.seconds) * 1e3,
                Median(bbs.seconds) * 1e9 / records, ratio, range, Mib(bbs.peak_kib),
                (std::to_string(bbs.least_cached) + "/" + std::to_string(bbs.pages)).c_str());
    if (&bbs != &reference && ratio > 1.0) {
      std::printf("MISSED: %s at %s users takes %.3f times the time per record of %s\n",
                  bbs.name.c_str(), options.label.c_str(), ratio, reference.name.c_str());
      met = false;
    }
    if (options.max_peak_mib > 0 && Mib(bbs.peak_kib) > options.max_peak_mib) {
      std::printf("MISSED: peak memory %.2f MiB for %s at %s users is above %.2f MiB\n",
                  Mib(bbs.peak_kib), bbs.name.c_str(), options.label.c_str(), options.max_peak_mib);
      met = false;
    }
    if (bbs.least_cached < bbs.pages) {
      std::printf("NOTE: %s at %s users did not always have all its file cached\n",
                  bbs.name.c_str(), options.label.c_str());
    }
  }
  std::printf(
      "  (ns/rec: the median run over the file's records; per/first: the median over the rounds "
      "of the time per record over %s's in the same round, with its range and middle half)\n",
      reference.name.c_str());
  return met ? 0 : 1;
}

// --- Programs timed against each other on the same data ----------------------------------------

// A file put back before each run: `path` replaced by a copy of `from`.
struct Restore {
  std::string path;
  std::string from;
};

// One side of the --versus series.
struct VersusSide {
  std::string name;
  std::string directory;
  std::string program;
  std::vector<std::string> cache;  // the files whose page-cache state is set before each run
  std::vector<Restore> restores;
  std::vector<double> seconds;  // one a round
  std::vector<double> cpu_seconds;
  long peak_kib = 0;
  std::uint64_t pages = 0;  // over the --cache files
  std::uint64_t least_cached = UINT64_MAX;
  std::uint64_t most_cached = 0;
};

struct VersusOptions {
  std::string label;
  int runs = 21;
  bool warm = true;
  double max_ratio = 0;           // 0: not checked
  std::vector<VersusSide> sides;  // the first is the one the others are held to
};

// NAME:DIRECTORY:PROGRAM (the program's path may hold colons; the name and directory may not).
bool ParseSide(const std::string& text, VersusSide* side) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  side->name = text.substr(0, first);
  side->directory = text.substr(first + 1, second - first - 1);
  side->program = text.substr(second + 1);
  return !side->name.empty() && !side->directory.empty() && !side->program.empty();
}

bool ParseVersusOptions(int argc, char** argv, VersusOptions* options) {
  const auto take = [options](const std::string& argument, const char* value) {
    const std::string text = value;
    if (argument == "--label") {
      options->label = text;
    } else if (argument == "--runs") {
      options->runs = std::atoi(value);
    } else if (argument == "--state" && (text == "warm" || text == "cold")) {
      options->warm = text == "warm";
    } else if (argument == "--max-ratio") {
      options->max_ratio = std::atof(value);
    } else if (argument == "--side") {
      VersusSide side;
      if (!ParseSide(text, &side)) return false;
      options->sides.push_back(side);
    } else if (argument == "--cache" && !options->sides.empty() && !text.empty()) {
      options->sides.back().cache.push_back(text);
    } else if (argument == "--restore" && !options->sides.empty()) {
      const std::size_t colon = text.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
      options->sides.back().restores.push_back({text.substr(0, colon), text.substr(colon + 1)});
    } else {
      return false;
    }
    return true;
  };
  std::vector<char*> rest;
  // After --versus; nothing may follow the options.
  if (!ParseOptionWords(argc, argv, 2, take, &rest) || rest.size() != 1) return false;
  return options->sides.size() >= 2 && options->runs >= kMinimumRuns;
}

// Replaces `restore.path` by a copy of `restore.from`: a new file written beside it and renamed
// over it, so that a link the run left to the old file keeps that file. The copy is made by the
// kernel (copy_file_range), so the harness holds none of it.
bool PutBack(const Restore& restore, std::string* error) {
  const std::string temporary = restore.path + ".bench-restore";
  const int source = ::open(restore.from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *error = restore.from + ": " + std::strerror(errno);
    return false;
  }
  const int target = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (target < 0) {
    *error = temporary + ": " + std::strerror(errno);
    ::close(source);
    return false;
  }
  bool ok = true;
  for (;;) {
    const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
    if (copied == 0) break;
    if (copied < 0) {
      *error = temporary + ": copy_file_range: " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  ::close(source);
  if (::close(target) != 0 && ok) {
    *error = temporary + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), restore.path.c_str()) != 0) {
    *error = restore.path + ": rename: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// Before a run of `side`, untimed: its files put back, its cache files dropped and, warm, read
// once by cat; then how many of their pages are cached.
bool PrepareSide(bool warm, VersusSide& side, std::string* error) {
  for (const Restore& restore : side.restores) {
    if (!PutBack(restore, error)) return false;
  }
  for (const std::string& file : side.cache) {
    if (!DropCachedPages(file, error)) return false;
  }
  if (warm && !side.cache.empty()) {
    char cat_name[] = "cat";
    std::vector<char*> cat = {cat_name};
    for (std::string& file : side.cache) cat.push_back(file.data());
    cat.push_back(nullptr);
    Sample sample;
    if (!RunOnce(cat, &sample)) return false;
  }
  Residency total;
  for (const std::string& file : side.cache) {
    Residency residency;
    if (!MeasureResidency(file, &residency, error)) return false;
    total.cached += residency.cached;
    total.pages += residency.pages;
  }
  side.pages = total.pages;
  side.least_cached = std::min(side.least_cached, total.cached);
  side.most_cached = std::max(side.most_cached, total.cached);
  return true;
}

bool MeasureVersus(VersusOptions& options) {
  const std::size_t count = options.sides.size();
  std::string error;
  Sample sample;
  const auto fail = [&error]() {
    if (!error.empty()) std::fprintf(stderr, "zarvine-bench-run: %s\n", error.c_str());
    return false;
  };
  // One untimed run of each, so that the programs themselves are in the cache.
  for (VersusSide& side : options.sides) {
    std::vector<char*> command = {side.program.data(), nullptr};
    if (!PrepareSide(options.warm, side, &error)) return fail();
    if (!RunOnce(command, &sample, side.directory.c_str())) return false;
  }
  for (VersusSide& side : options.sides) {
    side.least_cached = UINT64_MAX;
    side.most_cached = 0;
  }
  for (int round = 0; round < options.runs; ++round) {
    for (std::size_t turn = 0; turn < count; ++turn) {
      VersusSide& side = options.sides[(static_cast<std::size_t>(round) + turn) % count];
      std::vector<char*> command = {side.program.data(), nullptr};
      if (!PrepareSide(options.warm, side, &error)) return fail();
      if (!RunOnce(command, &sample, side.directory.c_str())) return false;
      side.seconds.push_back(sample.seconds);
      side.cpu_seconds.push_back(sample.user_seconds + sample.system_seconds);
      side.peak_kib = std::max(side.peak_kib, sample.peak_kib);
    }
  }
  return true;
}

// 0: no target missed, 1: one missed.
int ReportVersus(const VersusOptions& options, double load_before, double load_after) {
  const VersusSide& reference = options.sides[0];
  std::printf(
      "%s, %s, %d rounds (each round runs every side once, starting one further on each round); "
      "1-minute load %.2f before, %.2f after\n",
      options.label.c_str(), options.warm ? "warm" : "cold", options.runs, load_before, load_after);
  std::printf("  %-12s %9s %9s %10s %23s %9s %15s\n", "side", "run ms", "CPU ms", "per/first",
              "rounds' range", "peak MiB", "pages cached");
  bool met = true;
  bool state_kept = true;
  for (const VersusSide& side : options.sides) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < side.seconds.size(); ++r) {
      ratios.push_back(side.seconds[r] / reference.seconds[r]);
    }
    const double ratio = Median(ratios);
    char range[64];
    std::snprintf(range, sizeof range, "%.3f..%.3f (%.3f..%.3f)", Quantile(ratios, 0),
                  Quantile(ratios, 1), Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    const std::uint64_t cached = options.warm ? side.least_cached : side.most_cached;
    std::printf("  %-12s %9.2f %9.2f %10.3f %23s %9.2f %15s\n", side.name.c_str(),
                Median(side.seconds) * 1e3, Median(side.cpu_seconds) * 1e3, ratio, range,
                Mib(side.peak_kib),
                (std::to_string(cached) + "/" + std::to_string(side.pages)).c_str());
    if (&side != &reference && options.max_ratio > 0 && ratio > options.max_ratio) {
      std::printf("MISSED: %s takes %.3f times %s (%s, %s), above %.2f\n", side.name.c_str(), ratio,
                  reference.name.c_str(), options.label.c_str(), options.warm ? "warm" : "cold",
                  options.max_ratio);
      met = false;
    }
    if (options.warm ? side.least_cached < side.pages : side.most_cached > 0) state_kept = false;
  }
  std::printf(
      "  (per/first: the median over the rounds of the time over %s's in the same round, with its "
      "range and middle half; pages cached: of the sides' files, the least before a warm run, "
      "the most before a cold one)\n",
      reference.name.c_str());
  if (!state_kept) {
    std::printf("NOTE: %s: the page cache was not wholly in the state it should be in\n",
                options.label.c_str());
  }
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--versus") == 0) {
    VersusOptions versus;
    if (!ParseVersusOptions(argc, argv, &versus)) {
      std::fprintf(stderr,
                   "usage: zarvine-bench-run --versus [--label TEXT] [--runs N (at least %d)] "
                   "[--state warm|cold] [--max-ratio R] --side NAME:DIRECTORY:PROGRAM "
                   "[--cache FILE]... [--restore FILE:FROM]... (two or more sides, the first the "
                   "one the others are held to)\n",
                   kMinimumRuns);
      return 2;
    }
    const double load_before = LoadAverage();
    if (!MeasureVersus(versus)) return 2;
    return ReportVersus(versus, load_before, LoadAverage());
  }
  if (argc == 3 && (std::strcmp(argv[1], "--cached") == 0 || std::strcmp(argv[1], "--drop") == 0)) {
    return ReportCache(argv[1], argv[2]);
  }
  if (argc > 1 && std::strcmp(argv[1], "--paired") == 0) {
    PairedOptions paired;
    if (!ParsePairedOptions(argc, argv, &paired)) {
      std::fprintf(stderr,
                   "usage: zarvine-bench-run --paired [--label TEXT] [--runs N (at least %d)] "
                   "[--max-peak-mib M] --bbs NAME:RECORD_SIZE:DIRECTORY:FILE (two or more, the "
                   "first the one the others are held to) -- COMMAND [ARGUMENTS]\n",
                   kMinimumRuns);
      return 2;
    }
    if (!MeasurePaired(paired)) return 2;
    return ReportPaired(paired);
  }
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: zarvine-bench-run [--label TEXT] --file FILE --bare BARE_READER "
                 "[--runs N (at least %d)] [--max-warm-run-per-bare R] "
                 "[--max-cold-run-per-cat R] [--max-peak-mib M] [--record-size N] "
                 "[--bare-option ARG]... -- COMMAND [ARGUMENTS]\n"
                 "       zarvine-bench-run --cached FILE | --drop FILE\n",
                 kMinimumRuns);
    return 2;
  }
  char cat_name[] = "cat";
  std::array<std::vector<char*>, kProgramCount> commands;
  commands[kRun] = options.command;
  commands[kBare] = {options.bare.data()};
  for (std::string& option : options.bare_options) commands[kBare].push_back(option.data());
  commands[kBare].push_back(options.file.data());
  commands[kBare].push_back(nullptr);
  commands[kCat] = {cat_name, options.file.data(), nullptr};

  struct stat status {};
  if (::stat(options.file.c_str(), &status) != 0) {
    std::fprintf(stderr, "zarvine-bench-run: %s: %s\n", options.file.c_str(), std::strerror(errno));
    return 2;
  }
  // One untimed start of each, so that the programs themselves are in the cache.
  Sample sample;
  for (const std::vector<char*>& command : commands) {
    if (!RunOnce(command, &sample)) return 2;
  }
  const double load_before = LoadAverage();
  std::array<long, kProgramCount> peaks_kib{};
  StateResult warm;
  StateResult cold;
  if (!MeasureState(true, options, commands, &peaks_kib, &warm) ||
      !MeasureState(false, options, commands, &peaks_kib, &cold)) {
    return 2;
  }
  const double load_after = LoadAverage();
  rusage self{};
  getrusage(RUSAGE_SELF, &self);

  std::printf("%s users: %s, %.1f MB; %d pairs per state; 1-minute load %.2f before, %.2f after\n",
              options.label.c_str(), options.file.c_str(),
              static_cast<double>(status.st_size) / 1e6, options.runs, load_before, load_after);
  std::printf("  %-5s %10s %10s %10s %9s %8s %9s %17s\n", "state", "run ms", "bare ms", "cat ms",
              "run/bare", "run/cat", "bare/cat", "pages cached");
  for (const bool is_warm : {true, false}) {
    const StateResult& state = is_warm ? warm : cold;
    const std::uint64_t cached = is_warm ? state.least_cached : state.most_cached;
    std::printf("  %-5s %10.2f %10.2f %10.2f %9.3f %8.3f %9.3f %17s\n", is_warm ? "warm" : "cold",
                Median(state.seconds[kRun]) * 1e3, Median(state.seconds[kBare]) * 1e3,
                Median(state.seconds[kCat]) * 1e3, Median(PairRatios(state, kRun, kBare)),
                Median(PairRatios(state, kRun, kCat)), Median(PairRatios(state, kBare, kCat)),
                (std::to_string(cached) + "/" + std::to_string(state.pages)).c_str());
  }
  const std::vector<double> warm_ratios = PairRatios(warm, kRun, kBare);
  const std::vector<double> cold_ratios = PairRatios(cold, kRun, kCat);
  std::printf(
      "  pairs: warm run/bare %.3f to %.3f (middle half %.3f to %.3f); "
      "cold run/cat %.3f to %.3f (middle half %.3f to %.3f)\n",
      Quantile(warm_ratios, 0), Quantile(warm_ratios, 1), Quantile(warm_ratios, 0.25),
      Quantile(warm_ratios, 0.75), Quantile(cold_ratios, 0), Quantile(cold_ratios, 1),
      Quantile(cold_ratios, 0.25), Quantile(cold_ratios, 0.75));
  std::printf(
      "  peak MiB: run %.2f, bare %.2f, cat %.2f (the harness's own %.2f, a floor for each)\n",
      Mib(peaks_kib[kRun]), Mib(peaks_kib[kBare]), Mib(peaks_kib[kCat]), Mib(self.ru_maxrss));
  for (const bool is_warm : {true, false}) {
    const StateResult& state = is_warm ? warm : cold;
    std::printf("  %s CPU ms, user + kernel (split as the kernel samples it):",
                is_warm ? "warm" : "cold");
    for (int program = 0; program < kProgramCount; ++program) {
      std::printf(
          " %s %.2f + %.2f%s", kProgramNames[program], Median(state.user_seconds[program]) * 1e3,
          Median(state.system_seconds[program]) * 1e3, program + 1 < kProgramCount ? "," : "\n");
    }
  }
  if (options.record_size > 0) {
    const double records =
        static_cast<double>(static_cast<std::uint64_t>(status.st_size) / options.record_size);
    std::printf("  per record: warm %.2f ns, cold %.2f ns (%.0f records of %llu bytes)\n",
                records > 0 ? Median(warm.seconds[kRun]) * 1e9 / records : 0.0,
                records > 0 ? Median(cold.seconds[kRun]) * 1e9 / records : 0.0, records,
                static_cast<unsigned long long>(options.record_size));
  }
  std::printf(
      "  (pages cached: the least of the file's pages in the page cache before a warm run, "
      "the most before a cold one)\n");

  bool met = true;
  const double warm_ratio = Median(warm_ratios);
  const double cold_ratio = Median(cold_ratios);
  if (options.max_warm_run_per_bare > 0 && warm_ratio > options.max_warm_run_per_bare) {
    std::printf("MISSED: warm run/bare %.3f at %s users is above %.2f\n", warm_ratio,
                options.label.c_str(), options.max_warm_run_per_bare);
    met = false;
  }
  if (options.max_cold_run_per_cat > 0 && cold_ratio > options.max_cold_run_per_cat) {
    std::printf("MISSED: cold run/cat %.3f at %s users is above %.2f\n", cold_ratio,
                options.label.c_str(), options.max_cold_run_per_cat);
    met = false;
  }
  if (options.max_peak_mib > 0 && Mib(peaks_kib[kRun]) > options.max_peak_mib) {
    std::printf("MISSED: peak memory %.2f MiB at %s users is above %.2f MiB\n",
                Mib(peaks_kib[kRun]), options.label.c_str(), options.max_peak_mib);
    met = false;
  }
  // A state that was not what it claims makes its figure meaningless.
  if (warm.least_cached < warm.pages || cold.most_cached > 0) {
    std::printf("NOTE: at %s users the page cache was not wholly in the state it should be in\n",
                options.label.c_str());
  }
  return met ? 0 : 1;
}
