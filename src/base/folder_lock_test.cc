#include "base/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "base/test_directory.h"

namespace zarvine {
namespace {

using Clock = std::chrono::steady_clock;

// Two locks of one folder exclude each other, one process or not; the second one waits its time,
// then gets the lock once the first lets it go. Another folder is not held by it. A read-only
// folder locks the same (nothing is created), and the folder gains no entry.
TEST(FolderLockTest, OneHolderAtATime) {
  const TestDirectory directory;
  ASSERT_EQ(::mkdir(directory.PathOf("other").c_str(), 0755), 0);
  std::string error;
  FolderLock first;
  ASSERT_EQ(LockFolder(directory.path, LockWait{}, &first, &error), LockOutcome::kLocked) << error;

  FolderLock second;
  const auto start = Clock::now();
  EXPECT_EQ(LockFolder(directory.path, LockWait{0.2, {}}, &second, &error), LockOutcome::kBusy);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(second.descriptor, -1);
  FolderLock elsewhere;
  EXPECT_EQ(LockFolder(directory.PathOf("other"), LockWait{0.0, {}}, &elsewhere, &error),
            LockOutcome::kLocked);

  UnlockFolder(&first);
  EXPECT_EQ(LockFolder(directory.path, LockWait{0.0, {}}, &second, &error), LockOutcome::kLocked);
  {
    const FolderLock moved = std::move(second);
    EXPECT_EQ(LockFolder(directory.path, LockWait{0.0, {}}, &first, &error), LockOutcome::kBusy);
  }  // the moved lock goes out of scope: free again
  ASSERT_EQ(::chmod(directory.path.c_str(), 0555), 0);
  EXPECT_EQ(LockFolder(directory.path, LockWait{0.0, {}}, &first, &error), LockOutcome::kLocked)
      << error;
  ASSERT_EQ(::chmod(directory.path.c_str(), 0755), 0);
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"other"});
}

TEST(FolderLockTest, AWaitEndsWhenItIsInterruptedOrTheFolderIsMissing) {
  const TestDirectory directory;
  std::string error;
  FolderLock held;
  ASSERT_EQ(LockFolder(directory.path, LockWait{}, &held, &error), LockOutcome::kLocked);
  // No time limit: only the interruption ends the wait, on the third question.
  int asked = 0;
  FolderLock waiting;
  EXPECT_EQ(LockFolder(directory.path, LockWait{std::nullopt, [&asked] { return ++asked == 3; }},
                       &waiting, &error),
            LockOutcome::kInterrupted);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(waiting.descriptor, -1);

  EXPECT_EQ(LockFolder(directory.PathOf("none"), LockWait{}, &waiting, &error),
            LockOutcome::kUnavailable);
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace zarvine
