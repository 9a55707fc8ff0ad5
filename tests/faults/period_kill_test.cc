// SIGKILL at random moments of runs that write new baselines (a roll-over of the week, a run in
// mid-week that learns a rename): ZARVINE.SNP is always the old file or the new one, whole, and a
// bulletin written by a killed run always counts from the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "fault_fixture.h"

namespace zarvine::faults {
namespace {

constexpr int kUsers = 20000;

// Sets ZARVINE_TODAY in this process, which the runs inherit, for the length of a scope.
struct Today {
  explicit Today(const char* day) { ::setenv("ZARVINE_TODAY", day, 1); }
  ~Today() { ::unsetenv("ZARVINE_TODAY"); }
};

// Renames user record `record` (its name field at the start of the 1567-byte record).
void Rename(const std::string& user_file, std::size_t record, const std::string& name) {
  std::string bytes = ReadBytes(user_file);
  const std::size_t at = record * 1567;
  ASSERT_LT(at + 1 + name.size(), bytes.size());
  bytes[at] = static_cast<char>(name.size());
  bytes.replace(at + 1, name.size(), name);
  WriteBytes(user_file, bytes);
}

TEST(PeriodKill, ARunThatWritesBaselinesLeavesTheOldOrTheNewWhole) {
  struct {
    const char* label;
    const char* day;
    bool rename;  // record 10000 renamed (no counter lower): the baseline in use learns it
  } cases[] = {
      {"rolling the week over", "2027-01-11", false},
      {"learning a rename in the middle of the week", "2027-01-07", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bbs bbs(kUsers);
    const std::string snapshot = bbs.root() + "/ZARVINE.SNP";
    const std::string kept = snapshot + ".OLD";
    WriteBytes(bbs.root() + "/ZARVINE.INI", "period A = week\nperiod B = last week\n");
    {
      const Today today("2027-01-06");
      const RunResult first = RunZarvine(bbs.root());
      ASSERT_TRUE(first.exited && first.exit_code == 0) << Describe(first);
    }
    const std::string old_bytes = ReadBytes(snapshot);
    ASSERT_FALSE(old_bytes.empty());
    if (c.rename) Rename(bbs.UserFile(), 10000, "RENAMED CALLER");

    // The run, not interrupted: the new file, and how long a run takes.
    const Today today(c.day);
    bbs.WriteOldBulletins();
    const auto start = std::chrono::steady_clock::now();
    const RunResult clean = RunZarvine(bbs.root());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(clean.exited && clean.exit_code == 0) << Describe(clean);
    const std::string new_bytes = ReadBytes(snapshot);
    ASSERT_NE(new_bytes, old_bytes);
    const auto fresh = bbs.Bulletins();

    std::mt19937 random(12);
    const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(took * 3 / 2);
    std::uniform_int_distribution<long> delay(0, longest.count());
    int old_kept = 0;
    int new_kept = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
      WriteBytes(snapshot, old_bytes);
      ::unlink(kept.c_str());
      bbs.WriteOldBulletins();
      const long microseconds = delay(random);
      const std::string label = "killed after " + std::to_string(microseconds) + " us";
      Running running = StartZarvine(bbs.root(), RunOptions{});
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      ::kill(running.pid, SIGKILL);
      FinishZarvine(running);
      ASSERT_TRUE(Exists(snapshot)) << label;
      const std::string now = ReadBytes(snapshot);
      ASSERT_TRUE(now == old_bytes || now == new_bytes) << label << ": a torn ZARVINE.SNP";
      (now == new_bytes ? new_kept : old_kept) += 1;
      if (Exists(kept)) {
        EXPECT_EQ(ReadBytes(kept), old_bytes) << label;
      }
      const auto bulletins = bbs.Bulletins();
      for (int b = 1; b <= 5; ++b) {
        if (bulletins.at(b) == bbs.OldBulletin(b)) continue;
        EXPECT_EQ(now, new_bytes) << label << ": bulletin " << b << " from a lost baseline";
        EXPECT_EQ(bulletins.at(b), fresh.at(b)) << label;
      }
    }
    // Both outcomes seen: the kills fell before and after the file was replaced.
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_kept, 0);
  }
}

}  // namespace
}  // namespace zarvine::faults
