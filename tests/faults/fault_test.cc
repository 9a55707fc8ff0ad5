// Whole-program fault tests: file-system faults, a user file that changes while it is read,
// signals part way through a run, and two runs at once. Whatever happens, every bulletin file is
// whole (the old one or a new one), every failure is reported with exit code 2, and nothing is
// left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "as_nobody.h"
#include "fault_fixture.h"

namespace zarvine::faults {
namespace {

constexpr int kUsers = 300;

// Every bulletin is the old file or the one a clean run makes; an old one differs from the new, so
// the run must have reported it. Returns the bulletins that were left old.
std::vector<int> ExpectWholeBulletins(const Bbs& bbs, const std::map<int, std::string>& fresh,
                                      const std::string& label) {
  std::vector<int> old;
  for (const auto& [b, bytes] : bbs.Bulletins()) {
    if (bytes == bbs.OldBulletin(b)) {
      old.push_back(b);
    } else {
      EXPECT_EQ(bytes, fresh.at(b)) << label << ": BULL" << b << ".ASC is neither old nor new";
    }
  }
  return old;
}

// The failure report of a run that left `old` bulletins as they were.
void ExpectReported(const RunResult& result, const std::vector<int>& old,
                    const std::string& label) {
  if (old.empty()) return;
  EXPECT_TRUE(result.exited && result.exit_code == 2) << label << ": " << Describe(result);
  for (const int b : old) {
    EXPECT_NE(result.err.find("BULL" + std::to_string(b) + ".ASC"), std::string::npos)
        << label << ": BULL" << b << ".ASC was not written and not reported: " << result.err;
  }
}

TEST(GenerationFaults, BulletinDirectoryMissing) {
  Bbs bbs(kUsers);
  ASSERT_EQ(rmdir(bbs.BulletinDir().c_str()), 0);
  const RunResult result = RunZarvine(bbs.root());
  EXPECT_TRUE(result.exited && result.exit_code == 2) << Describe(result);
  // One line for the whole run, naming the directory: no bulletin is tried.
  EXPECT_EQ(result.err, "zarvine: bulletin directory " + bbs.BulletinDir() +
                            " (from RENEGADE.DAT): no such directory on this machine; create it, "
                            "or correct the path in the BBS's own configuration\n");
  EXPECT_FALSE(Exists(bbs.BulletinDir()));
  EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{});
}

TEST(GenerationFaults, BulletinDirectoryReadOnly) {
  if (!test_support::CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root";
  Bbs bbs(kUsers);
  bbs.WriteOldBulletins();
  ASSERT_EQ(chmod(bbs.BulletinDir().c_str(), 0555), 0);
  RunOptions options;
  options.as_nobody = true;
  const RunResult result = RunZarvine(bbs.root(), options);
  EXPECT_TRUE(result.exited && result.exit_code == 2) << Describe(result);
  for (const auto& [b, bytes] : bbs.Bulletins()) {
    EXPECT_EQ(bytes, bbs.OldBulletin(b)) << b;
    EXPECT_NE(result.err.find(bbs.BulletinPath(b)), std::string::npos) << result.err;
  }
  EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{});
}

// One bulletin that cannot be written does not keep the others from being written.
TEST(GenerationFaults, OneBulletinCannotBeReplaced) {
  Bbs bbs(kUsers);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  bbs.WriteOldBulletins();
  ASSERT_EQ(unlink(bbs.BulletinPath(2).c_str()), 0);
  ASSERT_EQ(mkdir(bbs.BulletinPath(2).c_str(), 0755), 0);
  const RunResult result = RunZarvine(bbs.root());
  EXPECT_TRUE(result.exited && result.exit_code == 2) << Describe(result);
  EXPECT_NE(result.err.find("BULL2.ASC"), std::string::npos) << result.err;
  for (const int b : {1, 3, 4, 5}) EXPECT_EQ(bbs.Bulletins()[b], fresh.at(b)) << b;
}

// The n-th write, flush or rename fails, for every n a run reaches: the bulletin it belongs to is
// left as it was and reported, every other one is written, and no temporary stays behind.
TEST(GenerationFaults, NthFileOperationFails) {
  Bbs bbs(kUsers);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  struct Case {
    const char* directive;
    int reached;  // calls a run of five changed bulletins surely makes
  };
  for (const Case& fault : {Case{"fail-write", 5}, Case{"short-write", 5}, Case{"fail-fsync", 1},
                            Case{"fail-rename", 5}}) {
    for (int n = 1; n <= 8; ++n) {
      const std::string label = std::string(fault.directive) + "=" + std::to_string(n);
      bbs.WriteOldBulletins();
      RunOptions options;
      options.fault = label;
      const RunResult result = RunZarvine(bbs.root(), options);
      ASSERT_TRUE(result.exited) << label << ": " << Describe(result);
      const std::vector<int> old = ExpectWholeBulletins(bbs, fresh, label);
      ExpectReported(result, old, label);
      if (n <= fault.reached) {
        EXPECT_FALSE(old.empty()) << label << ": the failure changed nothing";
      }
      if (result.exit_code == 0) {
        EXPECT_TRUE(old.empty()) << label;
      }
      EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{}) << label;
    }
  }
}

// A short write keeps failing (a full disk): every bulletin from it on is left as it was.
TEST(GenerationFaults, DiskFullFromTheSecondBulletinOn) {
  Bbs bbs(kUsers);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  bbs.WriteOldBulletins();
  RunOptions options;
  options.fault = "short-write=2";
  const RunResult result = RunZarvine(bbs.root(), options);
  const auto bulletins = bbs.Bulletins();
  EXPECT_EQ(bulletins.at(1), fresh.at(1));
  for (int b = 2; b <= 5; ++b) EXPECT_EQ(bulletins.at(b), bbs.OldBulletin(b)) << b;
  ExpectReported(result, {2, 3, 4, 5}, "short-write=2");
  EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{});
}

// A real file system that is full, where the machine lets the test mount one: no bulletin fits,
// each is reported and left as it was, and the temporaries are gone.
TEST(GenerationFaults, FullFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  Bbs bbs(kUsers);
  const std::string mount_command =
      "mount -t tmpfs -o size=64k zarvine-fault-test " + bbs.BulletinDir() + " 2>/dev/null";
  if (std::system(mount_command.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  bbs.WriteOldBulletins();
  {
    // Fill every block that is left.
    const int filler = open((bbs.BulletinDir() + "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(512, 'F');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  const RunResult result = RunZarvine(bbs.root());
  for (const auto& [b, bytes] : bbs.Bulletins()) EXPECT_EQ(bytes, bbs.OldBulletin(b)) << b;
  ExpectReported(result, {1, 2, 3, 4, 5}, "full file system");
  EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{"bull/filler"});
  EXPECT_EQ(std::system(("umount " + bbs.BulletinDir()).c_str()), 0);
}

// USERS.DAT shrinks, grows or vanishes while the run reads it. The bulletins must be exactly
// those of a clean run over the records that were there to read: all of them, a whole-record
// prefix, or the grown file; never a record made of bytes that were not read.
TEST(UserFileChanges, WhileTheRunReadsIt) {
  constexpr int kBig = 3000;  // several mapping windows
  struct Case {
    const char* label;
    std::string fault;
    int max_records;     // the most records the run may rank from
    int min_records;     // the fewest
    bool stops = false;  // too few records left: the run stops and leaves every bulletin
  };
  const int partial = 1200;  // truncated to 1200 whole records and half of one more
  const std::string appended_path = "/tmp/zf-appended-" + std::to_string(getpid());
  {
    // 100 more records, continuing the rising values.
    const std::string grown = RisingUsers(kBig + 100);
    WriteBytes(appended_path, grown.substr(static_cast<std::size_t>(kBig) * 1567));
  }
  const std::string truncate_to = "truncate:" + std::to_string(partial * 1567 + 780);
  const std::vector<Case> cases = {
      // The cut record's counters lie before the cut: it may count, read up to there.
      {"shrinks before the first read", "user-file=" + truncate_to, partial + 1, partial},
      {"shrinks after the first window", "user-file=" + truncate_to + ",user-file-at=2", kBig, 2},
      {"shrinks near the end",
       "user-file=truncate:" + std::to_string(2900 * 1567 + 1) + ",user-file-at=3", kBig, 2},
      {"shrinks to nothing", "user-file=truncate:0", 2, 2, true},
      {"grows before the first read", "user-file=append:" + appended_path, kBig + 100, kBig},
      {"grows later", "user-file=append:" + appended_path + ",user-file-at=2", kBig + 100, kBig},
      {"vanishes", "user-file=unlink", kBig, kBig},
  };
  for (const Case& change : cases) {
    Bbs bbs(kBig);
    const std::string original = ReadBytes(bbs.UserFile());
    bbs.WriteOldBulletins();
    RunOptions options;
    options.fault = change.fault;
    const RunResult result = RunZarvine(bbs.root(), options);
    if (change.stops) {
      EXPECT_TRUE(result.exited && result.exit_code == 2)
          << change.label << ": " << Describe(result);
      EXPECT_NE(result.err.find("holds no user records: 0 bytes"), std::string::npos) << result.err;
      for (const auto& [b, bytes] : bbs.Bulletins()) {
        EXPECT_EQ(bytes, bbs.OldBulletin(b)) << change.label << ": BULL" << b;
      }
      continue;
    }
    ASSERT_TRUE(result.exited && result.exit_code == 0) << change.label << ": " << Describe(result);
    const auto bulletins = bbs.Bulletins();
    const int ranked = LastRankedRecord(bulletins) + 1;  // records 0..ranked-1 were read
    const int records = std::max(ranked, 2);
    EXPECT_LE(records, change.max_records) << change.label;
    EXPECT_GE(records, change.min_records) << change.label;
    std::string prefix = RisingUsers(std::max(records, kBig + 100))
                             .substr(0, static_cast<std::size_t>(records) * 1567);
    EXPECT_EQ(bulletins, BulletinsFor(prefix, bbs.settings))
        << change.label << ": not the bulletins of the first " << records << " records";
  }
  unlink(appended_path.c_str());
}

// Another process keeps cutting the file short and restoring it while runs read it.
TEST(UserFileChanges, ConstantlyResized) {
  constexpr int kBig = 4000;
  Bbs bbs(kBig);
  const std::string whole = ReadBytes(bbs.UserFile());
  std::atomic<bool> stop{false};
  std::thread resizer([&] {
    std::mt19937 random(7);
    const int descriptor = open(bbs.UserFile().c_str(), O_WRONLY);
    while (!stop) {
      // Shrinking drops the pages; growing back brings zeros, then the real bytes again.
      // Never below the template and the sysop: fewer records stop the run.
      const std::size_t least = 2 * 1567;
      if (ftruncate(descriptor, static_cast<off_t>(least + random() % (whole.size() - least))) !=
          0) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
      if (pwrite(descriptor, whole.data(), whole.size(), 0) != static_cast<ssize_t>(whole.size())) {
        break;
      }
    }
    close(descriptor);
  });
  for (int run = 0; run < 30; ++run) {
    const RunResult result = RunZarvine(bbs.root());
    EXPECT_TRUE(result.exited && result.exit_code == 0)
        << "run " << run << ": " << Describe(result);
    for (const auto& [b, bytes] : bbs.Bulletins()) {
      EXPECT_EQ(bytes.rfind("@7", 0), 0u) << "run " << run << ": BULL" << b;
    }
  }
  stop = true;
  resizer.join();
}

bool EndedBy(const RunResult& result, int signal_number) {
  return (!result.exited && result.signal == signal_number) ||
         (result.exited && (result.exit_code == 130 || result.exit_code == 0));
}

// SIGTERM and SIGKILL arrive part way through writing a bulletin (the n-th write stops half way
// and the signal is raised): the bulletins are each old or new. A terminated run leaves nothing
// behind; after a kill, the next run still writes everything.
TEST(Signals, PartWayThroughABulletin) {
  Bbs bbs(kUsers);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  for (const int signal_number : {SIGTERM, SIGKILL}) {
    for (int n = 1; n <= 5; ++n) {
      const std::string label =
          "signal " + std::to_string(signal_number) + " at write " + std::to_string(n);
      bbs.WriteOldBulletins();
      RunOptions options;
      options.fault = "signal-write=" + std::to_string(n) + ":" + std::to_string(signal_number);
      const RunResult result = RunZarvine(bbs.root(), options);
      EXPECT_TRUE(EndedBy(result, signal_number)) << label << ": " << Describe(result);
      const std::vector<int> old = ExpectWholeBulletins(bbs, fresh, label);
      if (signal_number == SIGKILL) {
        EXPECT_FALSE(old.empty()) << label << ": the run went on after a kill";
      } else {
        // A terminated run finishes the bulletin it was writing, stops at the next file, says
        // so with 130 and one line naming what it wrote, and leaves nothing behind.
        EXPECT_TRUE(result.exited && result.exit_code == 130) << label << ": " << Describe(result);
        // Each bulletin is one write, so the n-th write is bulletin n's.
        std::vector<int> expected_old;
        std::string written;
        std::string not_written;
        for (int b = 1; b <= 5; ++b) {
          if (b > n) expected_old.push_back(b);
          std::string& list = b <= n ? written : not_written;
          list += (list.empty() ? "" : ", ") + bbs.BulletinPath(b);
        }
        EXPECT_EQ(old, expected_old) << label;
        // The line comes last, after the warnings of the bulletins written (this BBS stacks more
        // lists than fit).
        const std::string line = "zarvine: interrupted; bulletins written: " + written +
                                 "; not written: " + (n == 5 ? "none" : not_written) + "\n";
        EXPECT_TRUE(result.err.ends_with(line)) << label << ": " << result.err;
        std::size_t start = 0;
        for (std::size_t end = result.err.find('\n'); end < result.err.size() - line.size();
             start = end + 1, end = result.err.find('\n', start)) {
          EXPECT_EQ(result.err.compare(start, 18, "zarvine: warning: "), 0)
              << label << ": " << result.err.substr(start, end - start);
        }
        EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{}) << label;
      }
      const RunResult next = RunZarvine(bbs.root());
      EXPECT_TRUE(next.exited && next.exit_code == 0) << label << ": " << Describe(next);
      EXPECT_EQ(bbs.Bulletins(), fresh) << label;
    }
  }
}

// The same with signals sent from outside at random moments of a run over a larger file.
TEST(Signals, AtRandomMoments) {
  Bbs bbs(20000);
  const auto fresh = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  bbs.WriteOldBulletins();
  const auto start = std::chrono::steady_clock::now();
  RunZarvine(bbs.root());
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  std::mt19937 random(1567);
  for (const int signal_number : {SIGTERM, SIGKILL}) {
    for (int attempt = 0; attempt < 25; ++attempt) {
      const std::string label =
          "signal " + std::to_string(signal_number) + ", attempt " + std::to_string(attempt);
      bbs.WriteOldBulletins();
      const Running running = StartZarvine(bbs.root(), {});
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (span + span / 2 + 1)));
      kill(running.pid, signal_number);
      const RunResult result = FinishZarvine(running);
      EXPECT_TRUE(EndedBy(result, signal_number)) << label << ": " << Describe(result);
      ExpectWholeBulletins(bbs, fresh, label);
      if (signal_number == SIGTERM) {
        EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{}) << label;
      }
    }
  }
}

// Two runs at once on the same BBS, each with its own settings (other titles, so other bytes):
// each bulletin ends whole, from one run or the other, and no temporary is left.
TEST(Concurrency, TwoRunsAtOnce) {
  Bbs bbs(kUsers);
  Settings other = bbs.settings;
  for (auto& title : other.config.SubTitle) title = MakeStr<30>("The Other Run's List");
  const std::string other_directory = bbs.root() + "/run-other";
  ASSERT_EQ(mkdir(other_directory.c_str(), 0755), 0);
  bbs.WriteSettingsIn(other_directory, other);
  const auto first = BulletinsFor(ReadBytes(bbs.UserFile()), bbs.settings);
  const auto second = BulletinsFor(ReadBytes(bbs.UserFile()), other);
  for (int round = 0; round < 8; ++round) {
    bbs.WriteOldBulletins();
    RunOptions slow;
    slow.fault = "delay-write-us=" + std::to_string(500 + 300 * round);  // writes overlap
    const Running a = StartZarvine(bbs.root(), slow);
    const Running b = StartZarvine(other_directory, slow);
    const RunResult result_a = FinishZarvine(a);
    const RunResult result_b = FinishZarvine(b);
    EXPECT_TRUE(result_a.exited && result_a.exit_code == 0) << Describe(result_a);
    EXPECT_TRUE(result_b.exited && result_b.exit_code == 0) << Describe(result_b);
    for (const auto& [n, bytes] : bbs.Bulletins()) {
      EXPECT_TRUE(bytes == first.at(n) || bytes == second.at(n))
          << "round " << round << ": BULL" << n << ".ASC is from neither run";
    }
    EXPECT_EQ(bbs.StrayFiles(), std::vector<std::string>{}) << "round " << round;
  }
}

}  // namespace
}  // namespace zarvine::faults
