/*
 * Checks that simulated activity changes a user file only in the ways it promises. Two tests build
 * user files in memory, run the activity on a copy of the bytes and decode the records again,
 * comparing either counters or the names chosen. Others write a whole demo BBS into a temporary
 * directory and let the activity find the record size from the system file there. The expected
 * results rest on fixed seeds, so changing the order or number of random draws changes which
 * callers act, though not the new names, which depend on the seed and the names already held.
 */
#include "tools/demo_activity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/test_directory.h"
#include "stats/test_user_records.h"

namespace zarvine {
namespace {

// Records 0 and 1 all junk, then the callers, junk the BBS leaves around their fields.
std::vector<std::uint8_t> UserFile(const std::vector<UserStatistics>& users,
                                   const std::vector<std::uint16_t>& flags) {
  // Record 0 doubles as the new-user template: the appended caller starts as a copy of it, so this
  // filler also ends up in the new record wherever encoding writes nothing.
  std::vector<std::uint8_t> bytes(2 * kUserRecordLayout.record_size, 0x5A);
  std::vector<testing::UserRecordFields> records;
  // Flags are read by the same index with no length check, so `flags` needs at least as many
  // entries as `users`.
  for (std::size_t i = 0; i < users.size(); ++i) {
    records.push_back({users[i].Name.Text(), users[i].counters, flags[i]});
  }
  const std::vector<std::uint8_t> callers =
      testing::UserFileBytes(records, kUserRecordLayout, 0x5A);
  bytes.insert(bytes.end(), callers.begin(), callers.end());
  return bytes;
}

UserStatistics Caller(const std::string& name, std::int64_t calls) {
  UserStatistics user;
  user.Name = MakeStr<36>(name);
  CounterOf(user, Counter::kCalls) = calls;
  CounterOf(user, Counter::kUploadK) = 100;
  return user;
}

TEST(DemoActivityTest, CountersOnlyGrowAndOneCallerIsNewAndOneRenamed) {
  std::vector<UserStatistics> users;
  std::vector<std::uint16_t> flags;
  for (int i = 0; i < 30; ++i) {
    users.push_back(Caller("CALLER " + std::to_string(i), i));
    flags.push_back(0);
  }
  // `users[i]` becomes record i + 2, so this caller is record 5 in the comparison below.
  users[3] = Caller("GONE", 5);
  flags[3] = 0x0002;                 // deleted: left alone
  users[4] = Caller("BUSY", 65534);  // a Word counter at its end stays at 65535
  const std::vector<std::uint8_t> before = UserFile(users, flags);
  std::vector<std::uint8_t> after = before;
  DemoActivitySummary summary;
  std::string error;
  ASSERT_TRUE(AddActivityToUserFile(&after, kUserRecordLayout, 7, 42, &summary, &error)) << error;

  const std::size_t size = kUserRecordLayout.record_size;
  ASSERT_EQ(after.size(), before.size() + size);
  int renamed = 0;
  int grew = 0;
  // The appended record has no counterpart in `before`, so the loop stops ahead of it.
  for (std::size_t r = 2; r < users.size() + 2; ++r) {
    const auto old_record = std::span(before).subspan(r * size, size);
    const auto new_record = std::span(after).subspan(r * size, size);
    const UserStatistics was = DecodeUserRecord(old_record, kUserRecordLayout);
    const UserStatistics now = DecodeUserRecord(new_record, kUserRecordLayout);
    // The deleted caller must match byte for byte, name included: it is neither given activity nor
    // eligible for the rename.
    if (r == 5) {
      EXPECT_TRUE(std::equal(old_record.begin(), old_record.end(), new_record.begin()));
      continue;
    }
    bool more = false;
    for (std::size_t c = 0; c < kCounterCount; ++c) {
      EXPECT_GE(now.counters[c], was.counters[c]) << r;
      more = more || now.counters[c] > was.counters[c];
    }
    grew += more ? 1 : 0;
    EXPECT_LE(CounterOf(now, Counter::kCalls), 65535) << r;
    // A quarter hour online for every call made (where the calls did not reach their end).
    if (CounterOf(now, Counter::kCalls) < 65535) {
      EXPECT_EQ(CounterOf(now, Counter::kTimeOnline) - CounterOf(was, Counter::kTimeOnline),
                15 * (CounterOf(now, Counter::kCalls) - CounterOf(was, Counter::kCalls)))
          << r;
    }
    if (now.Name.Text() != was.Name.Text()) {
      ++renamed;
      EXPECT_EQ(was.Name.Text(), summary.renamed_from);
      EXPECT_EQ(now.Name.Text(), summary.renamed_to);
    }
    // The junk after the fields the BBS keeps is untouched.
    EXPECT_EQ(new_record[size - 1], 0x5A) << r;
  }
  EXPECT_EQ(renamed, 1);
  // The chance of no call in seven days is (2/3)^7, about 6%, so some 27 of the 29 callers left
  // should grow. The bound is far lower so that it doesn't hang on the exact draws.
  EXPECT_GT(grew, 10);  // a third of the callers a day, over a week: nearly all
  const UserStatistics added =
      DecodeUserRecord(std::span(after).subspan(before.size(), size), kUserRecordLayout);
  EXPECT_EQ(added.Name.Text(), summary.new_caller);
  EXPECT_GT(CounterOf(added, Counter::kCalls), 0);
  // 2048K is added on top of whatever the newcomer's first day uploaded, hence a lower bound and
  // not an equality.
  EXPECT_GE(CounterOf(added, Counter::kUploadK), 2048);

  // The same seed gives the same bytes, another seed others.
  std::vector<std::uint8_t> again = before;
  ASSERT_TRUE(AddActivityToUserFile(&again, kUserRecordLayout, 7, 42, &summary, &error));
  EXPECT_EQ(again, after);
  std::vector<std::uint8_t> other = before;
  ASSERT_TRUE(AddActivityToUserFile(&other, kUserRecordLayout, 7, 43, &summary, &error));
  // The names alone guarantee a difference: 42 % 4 = 2 starts the handles at "Modem Maven", 43 % 4
  // = 3 at "Ansi Artist", and both are free here.
  EXPECT_NE(other, after);

  // Two records are only the template and the sysop's place, with no caller to work on.
  std::vector<std::uint8_t> tiny(2 * size, 0);
  EXPECT_FALSE(AddActivityToUserFile(&tiny, kUserRecordLayout, 7, 1, &summary, &error));
  EXPECT_EQ(error, "no caller records: 2 records of 1567 bytes");
  // `other` has enough records to pass the record check, which comes first, so it is the zero days
  // that are refused.
  EXPECT_FALSE(AddActivityToUserFile(&other, kUserRecordLayout, 0, 1, &summary, &error));
}

// The renamed caller and the new one take names that no record holds, compared without regard
// to case. Seed 4 starts both lists of names at their first: "Night Owl" for the renamed one,
// "Nova Starling" for the newcomer.
TEST(DemoActivityTest, NewNamesRepeatNoNameInTheFile) {
  // Which caller is renamed doesn't affect the expected names: the old name stays in the taken
  // list, so even if "night owl" itself is renamed, the result is "Byte Rider". In the last case
  // "Nova Starling 2" is held too, which pushes the number on to 3.
  const struct {
    const char* label;
    std::vector<std::string> names;  // the callers from record 2 on
    std::string renamed_to, new_caller;
  } cases[] = {
      {"both free", {"ALICE", "BOB"}, "Night Owl", "Nova Starling"},
      {"both taken, in another case", {"night owl", "NOVA STARLING"}, "Byte Rider", "Packet Pilot"},
      {"every name taken",
       {"Night Owl", "Byte Rider", "Modem Maven", "Ansi Artist", "Nova Starling", "Packet Pilot",
        "Dial Tone", "Carrier Found", "Nova Starling 2"},
       "Night Owl 2",
       "Nova Starling 3"},
  };
  for (const auto& c : cases) {
    std::vector<UserStatistics> users;
    for (const std::string& name : c.names) users.push_back(Caller(name, 3));
    std::vector<std::uint8_t> bytes = UserFile(users, std::vector<std::uint16_t>(users.size(), 0));
    DemoActivitySummary summary;
    std::string error;
    ASSERT_TRUE(AddActivityToUserFile(&bytes, kUserRecordLayout, 3, 4, &summary, &error)) << error;
    EXPECT_EQ(summary.renamed_to, c.renamed_to) << c.label;
    EXPECT_EQ(summary.new_caller, c.new_caller) << c.label;
  }

  // The demo's own sequence: activity with seeds 2, 3 and 5 in turn, each on the file the one
  // before left; no two records share a name.
  TestDirectory directory;
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(directory.path, DemoOptions{}, &error)) << error;
  DemoActivitySummary summary;
  // The seeds start the name lists at 2, 3 and 1. With seed 2 the newcomer would be "Dial Tone",
  // but a demo caller has that name, so "Carrier Found" is used; seed 3 then finds that one taken
  // and wraps round to "Nova Starling".
  for (const std::uint64_t seed : {2, 3, 5}) {
    DemoActivityOptions options;
    options.days = 3;
    options.seed = seed;
    ASSERT_TRUE(AddDemoActivity(directory.path, options, &summary, &error)) << error;
  }
  std::ifstream in(directory.PathOf("bbs/data/USERS.DAT"), std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const std::size_t size = kUserRecordLayout.record_size;
  std::vector<std::string> names;
  for (std::size_t at = 0; at + size <= file.size(); at += size) {
    std::string name =
        DecodeUserRecord(std::span(file).subspan(at, size), kUserRecordLayout).Name.Text();
    for (char& character : name) character = static_cast<char>(std::toupper(character));
    // Counted before the name is added, so a record is not compared with itself.
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    names.push_back(name);
  }
  // Each of the three runs appends one record; a rename leaves the number unchanged.
  EXPECT_EQ(names.size(), DemoUsers().size() + 3);
}

TEST(DemoActivityTest, TheRecordSizeFollowsTheSystemFilesSize) {
  const struct {
    std::uint64_t size;
    std::size_t record_size;
  } cases[] = {{8461, 1567}, {9473, 512},  {11323, 528}, {12597, 528}, {11392, 562},
               {11422, 562}, {11471, 562}, {11473, 562}, {8460, 1567}, {0, 1567}};
  // 8460 is one byte short of a listed size and 0 is an empty file: sizes must match exactly, and
  // both fall back to 1567.
  for (const auto& test : cases) {
    EXPECT_EQ(UserRecordSizeOfSystemFile(test.size), test.record_size) << test.size;
  }
}

TEST(DemoActivityTest, AddsToTheDemoBbsInPlace) {
  TestDirectory directory;
  std::string error;
  ASSERT_TRUE(WriteDemoBbs(directory.path, DemoOptions{}, &error)) << error;
  const std::string users = directory.PathOf("bbs/data/USERS.DAT");
  std::ifstream in(users, std::ios::binary);
  const std::vector<char> before((std::istreambuf_iterator<char>(in)), {});
  DemoActivitySummary summary;
  ASSERT_TRUE(AddDemoActivity(directory.path, DemoActivityOptions{}, &summary, &error)) << error;
  std::ifstream out(users, std::ios::binary);
  const std::vector<char> after((std::istreambuf_iterator<char>(out)), {});
  EXPECT_EQ(after.size(), before.size() + kUserRecordLayout.record_size);
  EXPECT_FALSE(summary.renamed_to.empty());

  // Every generation's layout, picked from the size of its RENEGADE.DAT.
  for (const UserRecordLayout& layout : kUserRecordLayouts) {
    TestDirectory bbs;
    DemoOptions options;
    // Setting a layout also gives the system file that generation's size, which is all
    // AddDemoActivity has to go on, since `record_size` stays 0.
    options.layout = layout.record_size;
    ASSERT_TRUE(WriteDemoBbs(bbs.path, options, &error)) << error;
    const auto size_before = std::filesystem::file_size(bbs.PathOf("bbs/data/USERS.DAT"));
    ASSERT_TRUE(AddDemoActivity(bbs.path, DemoActivityOptions{}, &summary, &error)) << error;
    // Growth by exactly one record of this layout shows that the right size was picked and that
    // the file held whole records.
    EXPECT_EQ(std::filesystem::file_size(bbs.PathOf("bbs/data/USERS.DAT")),
              size_before + layout.record_size)
        << layout.record_size;
  }

  // The system file still exists, so the record size is found and the failure comes from reading
  // the user file, whose path the error must name.
  DemoActivityOptions missing;
  missing.user_file = "bbs/data/NONE.DAT";
  EXPECT_FALSE(AddDemoActivity(directory.path, missing, &summary, &error));
  EXPECT_EQ(error, directory.path + "/bbs/data/NONE.DAT: No such file or directory");
}

}  // namespace
}  // namespace zarvine
