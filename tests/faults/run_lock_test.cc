// Whole-program tests of runs that must never wait on anything but their turn: SIGINT, SIGTERM
// and SIGHUP at any moment of a run that rolls the week over, two runs at once in one settings
// folder, a lock held by a process that is stopped or gone, the menus' save waiting for a run,
// and a settings folder the run may not write to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "as_nobody.h"
#include "fault_fixture.h"

namespace zarvine::faults {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kWeek1[] = "2027-01-06";  // a Wednesday
constexpr char kWeek2[] = "2027-01-11";  // the Monday after

// A BBS whose lists A and B rank this week and last week, with the ZARVINE.SNP a run of the week
// before made: every run of kWeek2 after Reset() rolls the week over. `fresh` is what such a run
// writes, `again` what a second run of the same day writes (the week so far is then empty).
struct RollOver {
  explicit RollOver(int users) : bbs(users) {
    WriteBytes(bbs.root() + "/ZARVINE.INI", "period A = week\nperiod B = last week\n");
    {
      const Today first(kWeek1);
      const RunResult result = RunZarvine(bbs.root());
      EXPECT_TRUE(result.exited && result.exit_code == 0) << Describe(result);
    }
    old_bytes = ReadBytes(snapshot());
    today = std::make_unique<Today>(kWeek2);
    Reset();
    const auto start = Clock::now();
    const RunResult clean = RunZarvine(bbs.root());
    took = Clock::now() - start;
    EXPECT_TRUE(clean.exited && clean.exit_code == 0) << Describe(clean);
    new_bytes = ReadBytes(snapshot());
    fresh = bbs.Bulletins();
    const auto second_start = Clock::now();
    const RunResult second = RunZarvine(bbs.root());
    again_took = Clock::now() - second_start;
    EXPECT_TRUE(second.exited && second.exit_code == 0) << Describe(second);
    EXPECT_EQ(ReadBytes(snapshot()), new_bytes) << "a run of the same day changes nothing";
    again = bbs.Bulletins();
  }
  std::string snapshot() const { return bbs.root() + "/ZARVINE.SNP"; }
  std::string kept() const { return snapshot() + ".OLD"; }
  // ZARVINE.SNP as the week before left it, no ZARVINE.SNP.OLD, old bulletins.
  void Reset() const {
    WriteBytes(snapshot(), old_bytes);
    ::unlink(kept().c_str());
    bbs.WriteOldBulletins();
  }

  Bbs bbs;
  std::unique_ptr<Today> today;
  std::string old_bytes;
  std::string new_bytes;
  std::map<int, std::string> fresh;
  std::map<int, std::string> again;
  Clock::duration took{};        // the roll-over run
  Clock::duration again_took{};  // the run after it
};

// The settings folder's lock, held by this process.
struct HeldLock {
  explicit HeldLock(const std::string& folder) {
    descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(::flock(descriptor, LOCK_EX), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
  }
  int descriptor = -1;
};

std::string BusyLine(const Bbs& bbs) {
  return "zarvine: another zarvine run is working in " + fs::canonical(bbs.root()).string() +
         "; waited 60 seconds, nothing written\n";
}

// The last line of the text, without its line feed.
std::string LastLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return "(no whole line) " + text;
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     text.size() - (start == std::string::npos ? 0 : start + 1) - 1);
}

// A stop signal at any moment of a run that rolls the week over, from the very first (sent right
// after the fork, while the program is still being loaded: blocked, it waits for the program to
// take it) to after the run's end: the run ends within a second, with 130 and its line unless it
// had finished (0, every bulletin new); ZARVINE.SNP is always the old or the new file whole, a
// bulletin written always counts from the new one, and nothing is left behind.
TEST(StopSignals, EndARollOverRunAtAnyMoment) {
  RollOver roll(5000);
  // The moments fall within the shorter of two runs (the machine may be busier now or later).
  const long span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::min(roll.took, roll.again_took))
          .count();
  std::mt19937 random(130);
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int attempt = 0; attempt < 30; ++attempt) {
    const int signal_number = kSignals[attempt % 3];
    // A third of them at once, as the program starts; the rest anywhere in a run's length.
    const bool at_start = attempt < 10;
    const long delay = at_start ? 0 : static_cast<long>(random() % (span + 1));
    const std::string label =
        "signal " + std::to_string(signal_number) + " after " + std::to_string(delay) + " us";
    roll.Reset();
    RunOptions options;
    options.block_stop_signals = true;
    const Running running = StartZarvine(roll.bbs.root(), options);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    const auto sent = Clock::now();
    ::kill(running.pid, signal_number);
    const RunResult result = FinishZarvine(running);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1)) << label;
    ASSERT_TRUE(result.exited) << label << ": " << Describe(result);
    const std::string now = ReadBytes(roll.snapshot());
    ASSERT_TRUE(now == roll.old_bytes || now == roll.new_bytes) << label << ": torn ZARVINE.SNP";
    const auto bulletins = roll.bbs.Bulletins();
    if (at_start) {
      // Taken before the program reads anything.
      EXPECT_EQ(result.exit_code, 130) << label << ": " << result.err;
      EXPECT_EQ(result.err, "zarvine: interrupted before any bulletin was written\n") << label;
      EXPECT_EQ(now, roll.old_bytes) << label;
    }
    if (result.exit_code == 0) {
      EXPECT_EQ(bulletins, roll.fresh) << label;
    } else {
      EXPECT_EQ(result.exit_code, 130) << label << ": " << result.err;
      EXPECT_EQ(LastLine(result.err).rfind("zarvine: interrupted", 0), 0u)
          << label << ": " << result.err;
      for (int b = 1; b <= 5; ++b) {
        if (bulletins.at(b) == roll.bbs.OldBulletin(b)) continue;
        EXPECT_EQ(now, roll.new_bytes) << label << ": bulletin " << b << " from a lost baseline";
        EXPECT_EQ(bulletins.at(b), roll.fresh.at(b)) << label;
      }
    }
    EXPECT_EQ(roll.bbs.StrayFiles(), std::vector<std::string>{}) << label;
  }
}

// A pass over USERS.DAT on a slow disk (each 2 MiB window of its 31 MB takes 100 ms to reach):
// a signal part way ends it before the next window, not at the end of the file.
TEST(StopSignals, EndAPassOverASlowDiskWithinAWindow) {
  RollOver roll(20000);
  roll.Reset();
  RunOptions slow;
  slow.fault = "slow-user-file-us=100000";
  const Running running = StartZarvine(roll.bbs.root(), slow);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto sent = Clock::now();
  ::kill(running.pid, SIGTERM);
  const RunResult result = FinishZarvine(running);
  const auto took = Clock::now() - sent;
  // To the end of the file it would be a second more.
  EXPECT_LT(took, std::chrono::milliseconds(800)) << "the pass went on";
  EXPECT_TRUE(result.exited && result.exit_code == 130) << Describe(result);
  EXPECT_EQ(result.err, "zarvine: interrupted before any bulletin was written\n");
  EXPECT_EQ(ReadBytes(roll.snapshot()), roll.old_bytes);
  EXPECT_EQ(roll.bbs.StrayFiles(), std::vector<std::string>{});
}

// Fifty pairs of runs started at once in one settings folder, each pair over a roll-over: the
// second waits for the first, so the first rolls the week over and the second, of the same day,
// changes nothing. ZARVINE.SNP.OLD is the file before that change, the bulletins are the second
// run's, and no temporary is left.
TEST(TwoRunsAtOnce, OneWaitsForTheOtherAndNothingIsLeftBehind) {
  RollOver roll(3000);
  for (int pair = 0; pair < 50; ++pair) {
    const std::string label = "pair " + std::to_string(pair);
    roll.Reset();
    const Running first = StartZarvine(roll.bbs.root(), {});
    const Running second = StartZarvine(roll.bbs.root(), {});
    const RunResult first_result = FinishZarvine(first);
    const RunResult second_result = FinishZarvine(second);
    EXPECT_TRUE(first_result.exited && first_result.exit_code == 0)
        << label << ": " << Describe(first_result);
    EXPECT_TRUE(second_result.exited && second_result.exit_code == 0)
        << label << ": " << Describe(second_result);
    EXPECT_EQ(ReadBytes(roll.snapshot()), roll.new_bytes) << label;
    ASSERT_TRUE(Exists(roll.kept())) << label;
    EXPECT_EQ(ReadBytes(roll.kept()), roll.old_bytes) << label << ": the copy before it lost";
    EXPECT_EQ(roll.bbs.Bulletins(), roll.again) << label;
    EXPECT_EQ(roll.bbs.StrayFiles(), std::vector<std::string>{}) << label;
  }
}

// A run killed between its two renames leaves ZARVINE.SNP.OLD and ZARVINE.SNP one file. The next
// roll-over's rename of the old file's second name over ZARVINE.SNP.OLD then does nothing (both
// names are of one file), and that second name must go all the same.
TEST(TwoRunsAtOnce, ARollOverOverAnOldFileThatIsZarvineSnpItselfLeavesNoSecondName) {
  RollOver roll(300);
  roll.Reset();
  ASSERT_EQ(::link(roll.snapshot().c_str(), roll.kept().c_str()), 0);
  const RunResult result = RunZarvine(roll.bbs.root());
  EXPECT_TRUE(result.exited && result.exit_code == 0) << Describe(result);
  EXPECT_EQ(SnapshotTemporaries(roll.bbs.root()), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(roll.snapshot()), roll.new_bytes);
  EXPECT_EQ(ReadBytes(roll.kept()), roll.old_bytes);
  EXPECT_EQ(roll.bbs.Bulletins(), roll.fresh);
}

// A run that finds the lock held for its whole wait (sixty seconds, here on a clock that runs a
// hundred times as fast) stops with its one line, exit code 2, before it reads or writes anything.
TEST(TwoRunsAtOnce, TheSecondRunGivesUpAfterItsWait) {
  RollOver roll(300);
  roll.Reset();
  const std::string settings = ReadBytes(roll.bbs.root() + "/ZARVINE.CFG");
  HeldLock held(roll.bbs.root());
  RunOptions fast;
  fast.fault = "clock-speed=100";
  const auto start = Clock::now();
  const RunResult result = RunZarvine(roll.bbs.root(), fast);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(result.exited && result.exit_code == 2) << Describe(result);
  EXPECT_EQ(result.err, BusyLine(roll.bbs));
  EXPECT_EQ(result.out, "");
  EXPECT_GE(took, std::chrono::milliseconds(550)) << "it did not wait";
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(ReadBytes(roll.snapshot()), roll.old_bytes);
  EXPECT_FALSE(Exists(roll.kept()));
  for (const auto& [b, bytes] : roll.bbs.Bulletins()) EXPECT_EQ(bytes, roll.bbs.OldBulletin(b));
  EXPECT_EQ(ReadBytes(roll.bbs.root() + "/ZARVINE.CFG"), settings);
  EXPECT_EQ(roll.bbs.StrayFiles(), std::vector<std::string>{});
  // Let go: the next run works at once.
  held.Release();
  const RunResult next = RunZarvine(roll.bbs.root(), fast);
  EXPECT_TRUE(next.exited && next.exit_code == 0) << Describe(next);
  EXPECT_EQ(roll.bbs.Bulletins(), roll.fresh);
}

// The lock held by a process that is stopped (SIGSTOP) still holds: the run gives up. Once that
// process is dead, its lock is gone with it and the next run works without waiting.
TEST(TwoRunsAtOnce, ALockHeldByAStoppedProcessHoldsAndADeadOneDoesNot) {
  Bbs bbs(300);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  bbs.WriteOldBulletins();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int folder = ::open(bbs.root().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0 || ::flock(folder, LOCK_EX) != 0) ::_exit(1);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::raise(SIGSTOP);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));

  RunOptions fast;
  fast.fault = "clock-speed=100";
  const RunResult waited = RunZarvine(bbs.root(), fast);
  EXPECT_TRUE(waited.exited && waited.exit_code == 2) << Describe(waited);
  EXPECT_EQ(waited.err, BusyLine(bbs));
  for (const auto& [b, bytes] : bbs.Bulletins()) EXPECT_EQ(bytes, bbs.OldBulletin(b));

  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  const RunResult after = RunZarvine(bbs.root(), fast);
  EXPECT_TRUE(after.exited && after.exit_code == 0) << Describe(after);
  EXPECT_EQ(bbs.Bulletins(), fresh);
}

// The menus' "Q" while a run holds the lock: the save waits for it rather than lose the edits,
// and is done once the lock is free. A signal while it waits ends the menus with 130, nothing
// saved.
TEST(TwoRunsAtOnce, TheMenusWaitForTheLockToSave) {
  Bbs bbs(300);
  const std::string settings_path = bbs.root() + "/ZARVINE.CFG";
  const std::string before = ReadBytes(settings_path);
  RunOptions menus;
  menus.arguments = {"/C"};
  // Bulletin 1 into BUL1.ASC, then save: BulletinFile[1] (Str[8]) is at offset 51.
  menus.input = "1yab\rhbul1\rq";
  for (const bool interrupted : {false, true}) {
    const std::string label = interrupted ? "interrupted" : "saved";
    HeldLock held(bbs.root());
    const Running running = StartZarvine(bbs.root(), menus);
    ASSERT_TRUE(WaitUntilOpen(running.pid, bbs.root())) << label << ": never came to the save";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    EXPECT_EQ(::waitpid(running.pid, &status, WNOHANG), 0) << label << ": it did not wait";
    EXPECT_EQ(ReadBytes(settings_path), before) << label << ": saved under another's lock";
    if (interrupted) {
      ::kill(running.pid, SIGTERM);
    } else {
      held.Release();
    }
    const RunResult result = FinishZarvine(running);
    ASSERT_TRUE(result.exited) << label << ": " << Describe(result);
    if (interrupted) {
      EXPECT_EQ(result.exit_code, 130) << label << ": " << result.err;
      EXPECT_EQ(result.err, "zarvine: interrupted; nothing saved\n") << label;
      EXPECT_EQ(ReadBytes(settings_path), before) << label;
    } else {
      EXPECT_EQ(result.exit_code, 0) << label << ": " << result.err;
      const std::string saved = ReadBytes(settings_path);
      ASSERT_EQ(saved.size(), 425u) << label;
      EXPECT_EQ(saved.substr(51, 5), std::string("\x04") + "BUL1") << label;
    }
    WriteBytes(settings_path, before);
  }
}

// A settings folder the run may not write to, with no list on a period: the lock takes no new
// file, so the run works as in a folder it may write to.
TEST(ReadOnlySettingsFolder, ARunWithoutPeriodsStillWorks) {
  if (!test_support::CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root";
  Bbs bbs(300);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  bbs.WriteOldBulletins();
  ASSERT_EQ(::chmod(bbs.BulletinDir().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(bbs.root().c_str(), 0555), 0);
  RunOptions nobody;
  nobody.as_nobody = true;
  const RunResult result = RunZarvine(bbs.root(), nobody);
  ::chmod(bbs.root().c_str(), 0755);
  EXPECT_TRUE(result.exited && result.exit_code == 0) << Describe(result);
  EXPECT_EQ(bbs.Bulletins(), fresh);
}

}  // namespace
}  // namespace zarvine::faults
