/*
 * Lays out a small BBS on disk, runs the zarvine binary in it as a child process, and reads back
 * what the run left. A Bbs writes the system file, user file and settings into its own temporary
 * folder. StartZarvine then forks the program there with its output on two pipes, and
 * FinishZarvine must follow to drain the pipes and reap the child. The remaining helpers compare
 * or search the results: bulletins from a clean twin BBS, leftover files, the highest ranked
 * record. Failed system calls in set-up throw, while a failing run is handed back as a RunResult.
 */
#include "fault_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "as_nobody.h"
#include "base/little_endian.h"
#include "base/str.h"
#include "stats/test_user_records.h"

namespace zarvine::faults {
namespace {

constexpr std::size_t kRecordSize = 1567;
constexpr std::size_t kSystemSize = 8461;

// Reads errno, so it has to be called straight after the call that failed, before anything else
// can change it.
void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Sorted, since readdir promises no order. A folder that cannot be opened gives an empty list, the
// same as an empty folder.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// The monotonic clock, so that setting the system's time cannot shorten or stretch a run's
// deadline.
double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

// A file that cannot be opened gives "" and no error.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) Fail("cannot write " + path);
}

// lstat does not follow links, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Six digits with leading zeros keep the name at ten characters, the width LastRankedRecord
// searches for.
std::string UserName(int record) {
  char name[16];
  std::snprintf(name, sizeof name, "USER%06d", record);
  return name;
}

// Record 95 gets the value 95 and the flags 0xFF00; record 97 is deleted, with 65000 and 0x83.
// Record 485 divides by both 5 and 97 and stays deleted. With a count of 98 the highest record
// that may rank is therefore 96, not 97.
std::string RisingUsers(int count) {
  std::string file;
  file.reserve(static_cast<std::size_t>(count) * kRecordSize);
  for (int i = 0; i < count; ++i) {
    const std::string name = i == 0 ? "NEW USER TEMPLATE" : i == 1 ? "THE SYSOP" : UserName(i);
    // Records 0 and 1, and every deleted one, carry values above all others: should any of them
    // rank, it leads its list.
    const bool deleted = i >= 2 && i % 97 == 0;
    // 65000 stands above the others only while record numbers stay below it, so the count must not
    // go beyond 65000.
    const int value = (i < 2 || deleted) ? 65000 : i;
    std::uint16_t flags = 0;
    if (deleted) flags = 0x02 | 0x01 | 0x80;
    if (i % 5 == 0 && !deleted) flags = 0xFF00;  // other flags do not matter
    // Posts grow with the value and Calls stay 65000: the ratio grows too.
    file +=
        testing::UserRecordBytes(name, flags, {value * 7, value * 5, value, value, value, 65000});
  }
  return file;
}

// The span writes straight into the string's bytes. The second folder starts at 41, after the
// first one's 40 characters and one byte more.
std::string SystemFile(const std::string& user_file_dir, const std::string& bulletin_dir) {
  std::string bytes(kSystemSize, '\0');
  std::span<std::uint8_t> record(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  MakeStr<40>(user_file_dir).Encode(record, 0);
  MakeStr<40>(bulletin_dir).Encode(record, 41);
  return bytes;
}

// The argument and environment lists are built before the fork, so the child has only system calls
// left to make. The caller owns the process and both read ends until it passes them to
// FinishZarvine.
Running StartZarvine(const std::string& directory, const RunOptions& options) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile: a stray copy of a
  // write end would hold back the end of file FinishZarvine waits for.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) Fail("pipe");
  std::vector<std::string> arguments;
  if (options.as_nobody) arguments = test_support::AsNobodyPrefix();
  arguments.push_back(ZARVINE_BINARY);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must not change from here to the
  // execve.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  // Inherited values are dropped so that a fault comes from the options alone. Everything else
  // passes through, ZARVINE_TODAY included.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (text.rfind("LD_PRELOAD=", 0) == 0 || text.rfind("ZARVINE_FAULT=", 0) == 0 ||
        text.rfind("ASAN_OPTIONS=", 0) == 0) {
      continue;
    }
    environment.push_back(text);
  }
  // With abort_on_error a sanitizer's finding ends the run by a signal and cannot be mistaken for
  // one of the program's exit codes.
  std::string asan = "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0";
  if (!options.fault.empty()) {
    environment.push_back(std::string("LD_PRELOAD=") + ZARVINE_FAULT_SHIM);
    environment.push_back("ZARVINE_FAULT=" + options.fault);
    asan += ":verify_asan_link_order=0";  // the shim comes before a sanitizer's runtime
  }
  environment.push_back(asan);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Standard input: the bytes given, from an unlinked file, or nothing.
  int input = -1;
  if (!options.input.empty()) {
    char name[] = "/tmp/zarvine-input-XXXXXX";
    input = mkstemp(name);
    if (input < 0) Fail("mkstemp");
    unlink(name);
    // The child shares this descriptor's offset, so without the seek back to 0 it would start
    // reading at the end.
    if (write(input, options.input.data(), options.input.size()) !=
            static_cast<ssize_t>(options.input.size()) ||
        lseek(input, 0, SEEK_SET) != 0) {
      Fail("write the input");
    }
  }
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal_number);
  sigset_t before;
  // Blocked before the fork because the child inherits the mask and execve keeps it; blocking in
  // the child would leave a gap in which a signal could end it. The parent takes its old mask back
  // below.
  if (options.block_stop_signals) sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // The copies dup2 makes do not carry close-on-exec, so 0, 1 and 2 stay open in the program
    // while the originals close.
    const int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      // _exit skips the exit handlers and buffered output copied from the test process. 125 marks
      // failed set-up, 127 a failed execve.
      _exit(125);
    }
    // A process group of its own lets FinishZarvine kill the program together with what it
    // started.
    setpgid(0, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (options.block_stop_signals) sigprocmask(SIG_SETMASK, &before, nullptr);
  if (input >= 0) close(input);
  // The parent's write ends must go, or its reads would never see the end of file.
  close(out[1]);
  close(err[1]);
  return Running{pid, out[0], err[0]};
}

// Reads both pipes as data comes, since a child blocked on one full pipe while the other was being
// waited on would look like a hang. Closes the descriptors and reaps the process, so `running` is
// used up afterwards.
RunResult FinishZarvine(Running running, int timeout_seconds) {
  RunResult result;
  const double deadline = Seconds() + timeout_seconds;
  pollfd descriptors[2] = {{running.out, POLLIN, 0}, {running.err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const double left = deadline - Seconds();
    if (left <= 0) {
      result.timed_out = true;
      kill(-running.pid, SIGKILL);
      // Reaches the child itself should it not have made its group yet.
      kill(running.pid, SIGKILL);
      break;
    }
    // The added millisecond rounds up: with 0.0004 s left the wait is 1 ms, where 0 would make the
    // loop spin.
    const int ready = poll(descriptors, 2, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) Fail("poll");
    for (int i = 0; i < 2; ++i) {
      if (descriptors[i].fd < 0 || descriptors[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(descriptors[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(descriptors[i].fd);
        // poll passes over negative descriptors, so the finished pipe is left out while the other
        // goes on.
        descriptors[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // Only a timeout leaves pipes open here.
  for (const pollfd& descriptor : descriptors) {
    if (descriptor.fd >= 0) close(descriptor.fd);
  }
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

RunResult RunZarvine(const std::string& directory, const RunOptions& options) {
  return FinishZarvine(StartZarvine(directory, options), options.timeout_seconds);
}

std::string Describe(const RunResult& result) {
  // Tested first, as the kill would otherwise be reported as signal 9.
  if (result.timed_out) return "hang (killed after the time limit)";
  std::string text = result.exited ? "exit " + std::to_string(result.exit_code)
                                   : "signal " + std::to_string(result.signal);
  return text + ", stderr: " + result.err;
}

// The folders come first because the files go into them. All paths stored are absolute.
Bbs::Bbs(int users) {
  if (mkdir((root() + "/data").c_str(), 0755) != 0 ||
      mkdir((root() + "/bull").c_str(), 0755) != 0) {
    Fail("mkdir");
  }
  WriteBytes(root() + "/RENEGADE.DAT", SystemFile(root() + "/data/", BulletinDir()));
  WriteBytes(UserFile(), RisingUsers(users));
  settings = FirstRunSettings();
  ConfigRecord& config = settings.config;
  config.SystemFilePath = MakeStr<40>(root() + "/RENEGADE.DAT");
  // Together the first four bulletins set each bit from 0x02 to 0x80 once; the fifth repeats 0x02
  // and 0x80, so two bulletins share each of those.
  const std::uint8_t contents[kBulletinCount] = {0x02 | 0x04, 0x08 | 0x10, 0x20 | 0x40, 0x80,
                                                 0x02 | 0x80};
  for (int b = 1; b <= kBulletinCount; ++b) {
    config.BulletinActive[b - 1] = 1;
    config.BulletinFile[b - 1] = MakeStr<8>("BULL" + std::to_string(b));
    config.BulletinContents[b - 1] = contents[b - 1];
    config.BulletinBackground[b - 1] = 0;
  }
  WriteSettings();
}

std::string Bbs::BulletinPath(int b) const {
  return BulletinDir() + "BULL" + std::to_string(b) + ".ASC";
}

void Bbs::WriteSettings() const { WriteSettingsIn(root(), settings); }

void Bbs::WriteSettingsIn(const std::string& directory, const Settings& other) const {
  const auto config = EncodeConfigRecord(other.config);
  const auto positions = EncodePositionsRecord(other.positions);
  WriteBytes(directory + "/ZARVINE.CFG", std::string(config.begin(), config.end()));
  WriteBytes(directory + "/ZARVINE.POS", std::string(positions.begin(), positions.end()));
}

std::string Bbs::OldBulletin(int b) const {
  return "@7|07OLD BULLETIN " + std::to_string(b) + "\r\n";
}

void Bbs::WriteOldBulletins() const {
  for (int b = 1; b <= kBulletinCount; ++b) WriteBytes(BulletinPath(b), OldBulletin(b));
}

// Every bulletin number gets an entry; a missing file and an empty one look alike.
std::map<int, std::string> Bbs::Bulletins() const {
  std::map<int, std::string> bulletins;
  for (int b = 1; b <= kBulletinCount; ++b) {
    bulletins[b] = Exists(BulletinPath(b)) ? ReadBytes(BulletinPath(b)) : "";
  }
  return bulletins;
}

std::vector<std::string> Bbs::StrayFiles() const {
  std::vector<std::string> strays;
  for (const std::string& name : Entries(root())) {
    // The settings and the period files a BBS with period lists has are no strays.
    if (name != "RENEGADE.DAT" && name != "ZARVINE.CFG" && name != "ZARVINE.POS" &&
        name != "ZARVINE.INI" && name != "ZARVINE.SNP" && name != "ZARVINE.SNP.OLD" &&
        name != "data" && name != "bull" && name.rfind("run-", 0) != 0) {
      strays.push_back(name);
    }
  }
  for (const std::string& name : Entries(BulletinDir())) {
    // "BULL", one character and ".ASC" make 4 + 1 + 4 = 9; a longer name or another ending is a
    // stray.
    if (name.size() != 9 || name.rfind("BULL", 0) != 0 || name.substr(5) != ".ASC") {
      strays.push_back("bull/" + name);
    }
  }
  return strays;
}

// Runs without a fault on a second BBS, which is removed on return. Throws unless the run exits
// with 0, so a failed run never serves as the expected result.
std::map<int, std::string> BulletinsFor(const std::string& user_file, const Settings& settings) {
  Bbs twin(0);
  WriteBytes(twin.UserFile(), user_file);
  Settings twin_settings = settings;
  // The settings passed in name the caller's system file; left so, the run would work on the
  // caller's BBS instead of the twin.
  twin_settings.config.SystemFilePath = MakeStr<40>(twin.root() + "/RENEGADE.DAT");
  twin.WriteSettingsIn(twin.root(), twin_settings);
  const RunResult result = RunZarvine(twin.root());
  if (!result.exited || result.exit_code != 0) {
    throw std::runtime_error("the clean run failed: " + Describe(result));
  }
  return twin.Bulletins();
}

std::vector<std::string> SnapshotTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : Entries(folder)) {
    // The first prefix does not cover the second: after "SNP" one has "-", the other ".".
    if (name.rfind(".ZARVINE.SNP-", 0) == 0 || name.rfind(".ZARVINE.SNP.OLD-", 0) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

// `path` must exist already, since canonical throws otherwise. It is resolved because the links
// under /proc show resolved paths.
bool WaitUntilOpen(pid_t pid, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path process = "/proc/" + std::to_string(pid);
  const fs::path binary = fs::canonical(ZARVINE_BINARY);
  const fs::path wanted = fs::canonical(path);
  for (int attempt = 0; attempt < 5000; ++attempt) {
    std::error_code ignored;
    // Until the exec the child is still a copy of the test process, whose open files must not
    // count. A link that cannot be read gives an empty path, which matches nothing, and the next
    // attempt looks again.
    if (fs::read_symlink(process / "exe", ignored) == binary) {
      for (const auto& entry : fs::directory_iterator(process / "fd", ignored)) {
        if (fs::read_symlink(entry.path(), ignored) == wanted) return true;
      }
    }
    usleep(1000);
  }
  return false;
}

// "USER000042" gives 42; a "USER" without six digits after it is passed over.
int LastRankedRecord(const std::map<int, std::string>& bulletins) {
  int last = -1;
  for (const auto& [b, bytes] : bulletins) {
    for (std::size_t at = bytes.find("USER"); at != std::string::npos;
         at = bytes.find("USER", at + 1)) {
      // Later matches lie nearer the end still, so none of them could hold a full name either.
      if (at + 10 > bytes.size()) break;
      const std::string digits = bytes.substr(at + 4, 6);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        last = std::max(last, std::stoi(digits));
      }
    }
  }
  return last;
}

}  // namespace zarvine::faults
