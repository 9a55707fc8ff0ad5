// One run at a time in a folder: an exclusive lock on the folder itself, so that no file has to
// be made for it (a read-only folder locks as well) and the lock goes with the process that holds
// it, however that process ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zarvine {

/// A lock held on a folder; released when it is destroyed (or by UnlockFolder).
struct FolderLock {
  int descriptor = -1;  // the folder, opened read-only, holding the lock; -1: none held

  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  ~FolderLock();
};

/// How long LockFolder waits for a lock another process holds.
struct LockWait {
  /// Seconds to wait; none: until the lock is free.
  std::optional<double> seconds;
  /// Asked between two tries (a short sleep apart, which a signal cuts short): true stops the
  /// wait at once.
  std::function<bool()> interrupted;
};

enum class LockOutcome {
  kLocked,       // the lock is held
  kBusy,         // another process held it for the whole wait
  kInterrupted,  // `interrupted` said so before the lock was free
  kUnavailable,  // the folder cannot be opened or locked here (no read permission, a file
                 // system without locks): nothing is held; `error` says why
};

/// Takes the exclusive lock of `folder` ("" for the current one), waiting as `wait` says. Two
/// locks of one folder exclude each other, in one process as in two.
LockOutcome LockFolder(const std::string& folder, const LockWait& wait, FolderLock* lock,
                       std::string* error);

/// Lets the lock go (nothing when none is held).
void UnlockFolder(FolderLock* lock);

}  // namespace zarvine
