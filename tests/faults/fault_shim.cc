// A fault injector for the whole-program fault tests, loaded with LD_PRELOAD. Only this shim reads
// the environment (the program itself reads none): ZARVINE_FAULT holds directives separated by
// commas, each counting calls from 1.
//
// | directive             | effect                                                              |
// |-----------------------|---------------------------------------------------------------------|
// | fail-write=N          | the N-th write() to a regular file fails with ENOSPC                 |
// | short-write=N         | the N-th writes half its bytes; every later one fails with ENOSPC    |
// | signal-write=N:SIG    | the N-th writes half its bytes, then the process raises signal SIG   |
// | delay-write-us=U      | every write() to a regular file first sleeps U microseconds          |
// | fail-fsync=N          | the N-th fsync() or fdatasync() fails with EIO                       |
// | fail-rename=N         | the N-th rename() fails with EIO                                     |
// | user-file=ACTION      | on an access (read, pread, mmap) of a file whose name ends in        |
// |                       | "USERS.DAT", before the access: truncate:BYTES, append:PATH (the     |
// |                       | bytes of PATH added at the end) or unlink                            |
// | user-file-at=K        | the ACTION happens at the K-th access (default 1)                    |
// | slow-user-file-us=U   | every access of USERS.DAT (as above) first sleeps U microseconds: a   |
// |                       | slow disk                                                           |
// | clock-speed=K         | CLOCK_MONOTONIC runs K times as fast as it does (a wait of 60        |
// |                       | seconds over in 60/K)                                                |
//
// State lives in one struct; the shim's hooks are plain C functions, so a global is the only way.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FaultPlan {
  bool parsed = false;
  long fail_write = 0;
  long short_write = 0;
  long signal_write = 0;
  int signal_number = 0;
  long delay_write_us = 0;
  long fail_fsync = 0;
  long fail_rename = 0;
  std::string user_action;  // "truncate:BYTES", "append:PATH", "unlink" or empty
  long user_at = 1;
  long clock_speed = 1;
  long slow_user_file_us = 0;

  long writes = 0;
  long fsyncs = 0;
  long renames = 0;
  long user_accesses = 0;
  bool writes_broken = false;  // after a short write every write fails
};

FaultPlan plan;

void Parse() {
  if (plan.parsed) return;
  plan.parsed = true;
  const char* text = std::getenv("ZARVINE_FAULT");
  if (text == nullptr) return;
  std::string all = text;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = item.substr(0, equals);
    const std::string value = item.substr(equals + 1);
    const long number = std::strtol(value.c_str(), nullptr, 10);
    if (key == "fail-write") plan.fail_write = number;
    if (key == "short-write") plan.short_write = number;
    if (key == "signal-write") {
      plan.signal_write = number;
      const std::size_t colon = value.find(':');
      if (colon != std::string::npos) plan.signal_number = std::atoi(value.c_str() + colon + 1);
    }
    if (key == "delay-write-us") plan.delay_write_us = number;
    if (key == "fail-fsync") plan.fail_fsync = number;
    if (key == "fail-rename") plan.fail_rename = number;
    if (key == "user-file") plan.user_action = value;
    if (key == "user-file-at") plan.user_at = number;
    if (key == "clock-speed" && number > 1) plan.clock_speed = number;
    if (key == "slow-user-file-us") plan.slow_user_file_us = number;
  }
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool IsRegularFile(int descriptor) {
  struct stat status {};
  return descriptor > 2 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

std::string PathOf(int descriptor) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Called before every read, pread and mmap: changes the user file when its turn has come.
void MaybeChangeUserFile(int descriptor) {
  Parse();
  if ((plan.user_action.empty() && plan.slow_user_file_us == 0) || descriptor <= 2) return;
  const std::string path = PathOf(descriptor);
  if (!EndsWith(path, "USERS.DAT")) return;
  if (plan.slow_user_file_us > 0) usleep(static_cast<useconds_t>(plan.slow_user_file_us));
  if (plan.user_action.empty()) return;
  if (++plan.user_accesses != plan.user_at) return;
  const std::string& action = plan.user_action;
  if (action.rfind("truncate:", 0) == 0) {
    if (truncate(path.c_str(), std::atol(action.c_str() + 9)) != 0) std::abort();
  } else if (action.rfind("append:", 0) == 0) {
    using ReadFunction = ssize_t (*)(int, void*, size_t);
    using WriteFunction = ssize_t (*)(int, const void*, size_t);
    static const auto real_read = Next<ReadFunction>("read");
    static const auto real_write = Next<WriteFunction>("write");
    const int source = open(action.c_str() + 7, O_RDONLY);
    const int target = open(path.c_str(), O_WRONLY | O_APPEND);
    if (source < 0 || target < 0) std::abort();
    char buffer[65536];
    ssize_t got = 0;
    while ((got = real_read(source, buffer, sizeof buffer)) > 0) {
      if (real_write(target, buffer, static_cast<std::size_t>(got)) != got) std::abort();
    }
    close(source);
    close(target);
  } else if (action == "unlink") {
    if (unlink(path.c_str()) != 0) std::abort();
  }
}

}  // namespace

extern "C" {

ssize_t write(int descriptor, const void* buffer, size_t count) {
  using Function = ssize_t (*)(int, const void*, size_t);
  static const auto real = Next<Function>("write");
  Parse();
  if (!IsRegularFile(descriptor)) return real(descriptor, buffer, count);
  if (plan.delay_write_us > 0) usleep(static_cast<useconds_t>(plan.delay_write_us));
  const long call = ++plan.writes;
  if (plan.writes_broken || call == plan.fail_write) {
    errno = ENOSPC;
    return -1;
  }
  if (call == plan.short_write || call == plan.signal_write) {
    const ssize_t written = real(descriptor, buffer, count / 2);
    if (call == plan.signal_write) raise(plan.signal_number);
    plan.writes_broken = call == plan.short_write;
    if (count / 2 == 0) {
      errno = ENOSPC;
      return -1;
    }
    return written;
  }
  return real(descriptor, buffer, count);
}

ssize_t writev(int descriptor, const struct iovec* vector, int count) {
  using Function = ssize_t (*)(int, const struct iovec*, int);
  static const auto real = Next<Function>("writev");
  Parse();
  if (!IsRegularFile(descriptor)) return real(descriptor, vector, count);
  const long call = ++plan.writes;
  if (plan.writes_broken || call == plan.fail_write || call == plan.short_write ||
      call == plan.signal_write) {
    if (call == plan.signal_write) raise(plan.signal_number);
    plan.writes_broken = plan.writes_broken || call == plan.short_write;
    errno = ENOSPC;
    return -1;
  }
  return real(descriptor, vector, count);
}

int fsync(int descriptor) {
  using Function = int (*)(int);
  static const auto real = Next<Function>("fsync");
  Parse();
  if (++plan.fsyncs == plan.fail_fsync) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

int fdatasync(int descriptor) {
  using Function = int (*)(int);
  static const auto real = Next<Function>("fdatasync");
  Parse();
  if (++plan.fsyncs == plan.fail_fsync) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

int rename(const char* from, const char* to) {
  using Function = int (*)(const char*, const char*);
  static const auto real = Next<Function>("rename");
  Parse();
  if (++plan.renames == plan.fail_rename) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

ssize_t read(int descriptor, void* buffer, size_t count) {
  using Function = ssize_t (*)(int, void*, size_t);
  static const auto real = Next<Function>("read");
  MaybeChangeUserFile(descriptor);
  return real(descriptor, buffer, count);
}

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  using Function = ssize_t (*)(int, void*, size_t, off_t);
  static const auto real = Next<Function>("pread");
  MaybeChangeUserFile(descriptor);
  return real(descriptor, buffer, count, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off_t offset) {
  return pread(descriptor, buffer, count, offset);
}

void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) {
  using Function = void* (*)(void*, size_t, int, int, int, off_t);
  static const auto real = Next<Function>("mmap");
  if (descriptor >= 0) MaybeChangeUserFile(descriptor);
  return real(address, length, protection, flags, descriptor, offset);
}

int clock_gettime(clockid_t clock, struct timespec* time) {
  using Function = int (*)(clockid_t, struct timespec*);
  static const auto real = Next<Function>("clock_gettime");
  Parse();
  const int result = real(clock, time);
  if (result != 0 || clock != CLOCK_MONOTONIC || plan.clock_speed == 1) return result;
  // Time since the first look, K times over, from where the clock was then.
  static struct timespec first = *time;
  const long long elapsed =
      (time->tv_sec - first.tv_sec) * 1'000'000'000LL + (time->tv_nsec - first.tv_nsec);
  const long long sped = elapsed * plan.clock_speed + first.tv_nsec;
  time->tv_sec = first.tv_sec + static_cast<time_t>(sped / 1'000'000'000LL);
  time->tv_nsec = static_cast<long>(sped % 1'000'000'000LL);
  return result;
}

void* mmap64(void* address, size_t length, int protection, int flags, int descriptor,
             off_t offset) {
  return mmap(address, length, protection, flags, descriptor, offset);
}

}  // extern "C"
