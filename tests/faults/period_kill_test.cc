// SIGKILL at random moments of runs that replace the week's baselines: one that rolls the week
// over, and one in the middle of the week that learns something of many records (renames,
// counters lowered, deletions, deleted callers' slots given to newcomers). ZARVINE.SNP is always
// the old file or the new one, whole, and a bulletin written by a killed run always counts from
// the new one. The next run removes what the killed ones left beside ZARVINE.SNP, and says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "fault_fixture.h"
#include "stats/user_file.h"

namespace zarvine::faults {
namespace {

constexpr int kUsers = 20000;

// Sets ZARVINE_TODAY in this process, which the runs inherit, for the length of a scope.
struct Today {
  explicit Today(const char* day) { ::setenv("ZARVINE_TODAY", day, 1); }
  ~Today() { ::unsetenv("ZARVINE_TODAY"); }
};

// Takes the baselines on `first_day`, then `change`s USERS.DAT and kills runs of `second_day`
// at random moments, each from the first day's ZARVINE.SNP, the bulletins old.
void KillRunsThatReplaceTheBaselines(const char* first_day, const char* second_day,
                                     const std::function<void(Bbs&)>& change) {
  Bbs bbs(kUsers);
  const std::string snapshot = bbs.root() + "/ZARVINE.SNP";
  const std::string kept = snapshot + ".OLD";
  WriteBytes(bbs.root() + "/ZARVINE.INI", "period A = week\nperiod B = last week\n");
  {
    const Today today(first_day);
    const RunResult first = RunZarvine(bbs.root());
    ASSERT_TRUE(first.exited && first.exit_code == 0) << Describe(first);
  }
  const std::string old_bytes = ReadBytes(snapshot);
  ASSERT_FALSE(old_bytes.empty());
  change(bbs);

  // A run not interrupted: the new file, and how long a run takes.
  const Today today(second_day);
  bbs.WriteOldBulletins();
  ::unlink(kept.c_str());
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

  // What a kill between the old file's second name and its rename leaves, whether or not one of
  // the kills above did; then one more run, after the last kill.
  const std::string second_name = bbs.root() + "/.ZARVINE.SNP.OLD-999999-0";
  if (!Exists(second_name)) {
    ASSERT_EQ(::link(snapshot.c_str(), second_name.c_str()), 0);
  }
  const std::vector<std::string> left = SnapshotTemporaries(bbs.root());
  std::string names;
  for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
  WriteBytes(snapshot, old_bytes);
  ::unlink(kept.c_str());
  const RunResult after = RunZarvine(bbs.root());
  ASSERT_TRUE(after.exited && after.exit_code == 0) << Describe(after);
  EXPECT_NE(after.err.find("zarvine: warning: removed what a run that was stopped left beside "
                           "ZARVINE.SNP: " +
                           names + "\n"),
            std::string::npos)
      << after.err;
  EXPECT_EQ(SnapshotTemporaries(bbs.root()), std::vector<std::string>{});
  // Beside ZARVINE.SNP nothing else is left; the bulletins' folder (which another installation
  // may share) keeps the bulletin temporaries a kill left there.
  std::vector<std::string> strays = bbs.StrayFiles();
  std::erase_if(strays,
                [](const std::string& name) { return name.rfind("bull/.zarvine-", 0) == 0; });
  EXPECT_EQ(strays, std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(snapshot), new_bytes);
  EXPECT_EQ(ReadBytes(kept), old_bytes);
  EXPECT_EQ(bbs.Bulletins(), fresh);
}

TEST(PeriodKill, RollingTheWeekOverLeavesTheOldOrTheNewBaselinesWhole) {
  KillRunsThatReplaceTheBaselines("2027-01-06", "2027-01-11", [](Bbs&) {});
}

// The day after the baselines were taken, about 0.9% of the records changed in ways a run
// learns of (under the 1% that starts a period over): every 200th caller renamed, every 300th
// with his calls lowered, every 400th deleted, and every other deleted caller's record given to
// a newcomer whose counters are all 1.
TEST(PeriodKill, LearningInTheMiddleOfTheWeekLeavesTheOldOrTheNewBaselinesWhole) {
  KillRunsThatReplaceTheBaselines("2027-01-06", "2027-01-07", [](Bbs& bbs) {
    std::string file = ReadBytes(bbs.UserFile());
    const UserRecordLayout& layout = kUserRecordLayout;
    int deleted_seen = 0;
    for (int r = 2; r < kUsers; ++r) {
      const std::span<std::uint8_t> record(
          reinterpret_cast<std::uint8_t*>(file.data()) + std::size_t{layout.record_size} * r,
          layout.record_size);
      UserStatistics user = DecodeUserRecord(record, layout);
      std::uint16_t flags = static_cast<std::uint16_t>(record[layout.flags_offset] |
                                                       record[layout.flags_offset + 1] << 8);
      if (UserIsDeleted(record, layout)) {
        if (++deleted_seen % 2 != 0) continue;
        user.Name = MakeStr<36>("NEWCOMER" + std::to_string(r));
        user.counters.fill(1);
        flags = 0;
      } else if (r % 200 == 0) {
        user.Name = MakeStr<36>("RENAMED" + std::to_string(r));
      } else if (r % 300 == 0) {
        user.counters[CounterIndex(Counter::kCalls)] -= 1;
      } else if (r % 400 == 0) {
        flags = static_cast<std::uint16_t>(flags | kDeletedFlag);
      } else {
        continue;
      }
      EncodeUserRecord(user, flags, record, layout);
    }
    WriteBytes(bbs.UserFile(), file);
  });
}

}  // namespace
}  // namespace zarvine::faults
