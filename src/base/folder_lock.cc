#include "base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/message_text.h"

namespace zarvine {
namespace {

// Between two tries: short enough that a lock let go is taken at once, long enough to cost
// nothing while it waits.
constexpr long kRetryNanoseconds = 20'000'000;

double MonotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    UnlockFolder(this);
    descriptor = std::exchange(other.descriptor, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { UnlockFolder(this); }

LockOutcome LockFolder(const std::string& folder, const LockWait& wait, FolderLock* lock,
                       std::string* error) {
  UnlockFolder(lock);
  const int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = ErrnoText(errno);
    return LockOutcome::kUnavailable;
  }
  const double start = MonotonicSeconds();
  for (;;) {
    if (wait.interrupted && wait.interrupted()) {
      ::close(descriptor);
      return LockOutcome::kInterrupted;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      lock->descriptor = descriptor;
      return LockOutcome::kLocked;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = ErrnoText(errno);
      ::close(descriptor);
      return LockOutcome::kUnavailable;
    }
    if (wait.seconds && MonotonicSeconds() - start >= *wait.seconds) {
      ::close(descriptor);
      return LockOutcome::kBusy;
    }
    const timespec pause{0, kRetryNanoseconds};
    ::nanosleep(&pause, nullptr);  // a signal ends it early (EINTR): the loop looks at once
  }
}

void UnlockFolder(FolderLock* lock) {
  if (lock->descriptor < 0) return;
  ::close(lock->descriptor);  // closing the only descriptor of the open folder lets the lock go
  lock->descriptor = -1;
}

}  // namespace zarvine
