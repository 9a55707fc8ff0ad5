#include "stats/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

const std::array<std::uint8_t, kListCount> kFullLists = {25, 25, 25, 25, 25, 25, 25};

struct Fields {
  std::string name;
  std::uint8_t flags_low = 0;   // byte 373
  std::uint8_t flags_high = 0;  // byte 374
  std::int32_t upload_k = 0;
};

// One 1567-byte user record; every byte the reader must not look at is 0xA5.
std::vector<std::uint8_t> Record(const Fields& fields) {
  std::vector<std::uint8_t> record(kUserRecordSize, 0xA5);
  record[0] = static_cast<std::uint8_t>(fields.name.size());
  std::copy(fields.name.begin(), fields.name.end(), record.begin() + 1);
  record[373] = fields.flags_low;
  record[374] = fields.flags_high;
  WriteLongint(record, 409, fields.upload_k);
  WriteLongint(record, 413, fields.upload_k + 1);  // DownloadK
  WriteWord(record, 423, 3);                       // UploadFiles
  WriteWord(record, 425, 4);                       // DownloadFiles
  WriteWord(record, 427, 5);                       // Calls
  WriteWord(record, 429, 6);                       // Posts
  return record;
}

// Records 0..count-1: record i is "U<i>" with UploadK 100 + i, nothing deleted.
std::vector<std::uint8_t> Numbered(int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> record = Record({"U" + std::to_string(i), 0, 0, 100 + i});
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The names in list 1 (UploadK) down to the first "<Nobody>".
std::vector<std::string> UploadNames(const RankLists& lists) {
  std::vector<std::string> names;
  for (int p = 0; p < lists[0].length; ++p) {
    const std::string name = NameAt(lists[0], p + 1).Text();
    if (name == "<Nobody>") break;
    names.push_back(name);
  }
  return names;
}

// What Numbered() gives list 1 when records 2..end-1 are ranked: the highest first, 25 at most.
std::vector<std::string> ExpectedNames(int end) {
  std::vector<std::string> names;
  for (int i = end - 1; i >= 2 && names.size() < kRankPositions; --i) {
    names.push_back("U" + std::to_string(i));
  }
  return names;
}

class UserFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    path_ = directory_ + "/USERS.DAT";
  }

  void Write(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  RankLists Read(const RecordReadOptions& options, bool* ok = nullptr,
                 std::string* error = nullptr) {
    RankLists lists;
    ClearRankLists(lists, kFullLists);
    std::string ignored;
    const bool read = ReadUserFile(path_, kUserRecordLayout, UserFilter{}, lists, nullptr,
                                   error ? error : &ignored, options);
    if (ok != nullptr) *ok = read;
    EXPECT_TRUE(ok != nullptr || read) << (error ? *error : ignored);
    return lists;
  }

  // The two ways a regular file is read: small mapped windows (so records straddle windows
  // and a test file spans many), and read().
  static std::vector<RecordReadOptions> BothWays() {
    RecordReadOptions mapped;
    mapped.window_bytes = 8192;
    RecordReadOptions streamed;
    streamed.map_file = false;
    return {mapped, streamed};
  }

  TestDirectory temporary_;
  std::string directory_ = temporary_.path;
  std::string path_;
};

TEST_F(UserFileTest, FlagOneAloneRemovesARecord) {
  struct {
    const char* label;
    std::uint8_t low;
    std::uint8_t high;
    bool ranked;
  } cases[] = {
      {"no flags", 0x00, 0x00, true},         {"flag 1", 0x02, 0x00, false},
      {"flags 0 and 1", 0x03, 0x00, false},   {"every flag", 0xFF, 0xFF, false},
      {"every flag but 1", 0xFD, 0xFF, true}, {"flags 8..15 only", 0x00, 0xFF, true},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = Numbered(2);
    const std::vector<std::uint8_t> third = Record({"Third", c.low, c.high, 50});
    bytes.insert(bytes.end(), third.begin(), third.end());
    for (const RecordReadOptions& options : BothWays()) {
      Write(bytes);
      const RankLists lists = Read(options);
      EXPECT_EQ(UploadNames(lists),
                c.ranked ? std::vector<std::string>{"Third"} : std::vector<std::string>{})
          << c.label << " map=" << options.map_file;
    }
  }
}

TEST_F(UserFileTest, DecodesEveryRankedField) {
  std::vector<std::uint8_t> record = Record({"Field Test", 0, 0, -7});
  WriteLongint(record, 413, 123456789);
  WriteWord(record, 423, 0xFFFF);
  WriteWord(record, 425, 0x0102);
  WriteWord(record, 427, 0x0304);
  WriteWord(record, 429, 0x0506);
  const UserStatistics user = DecodeUserRecord(record);
  EXPECT_EQ(user.Name.Text(), "Field Test");
  EXPECT_EQ(CounterOf(user, Counter::kUploadK), -7);
  EXPECT_EQ(CounterOf(user, Counter::kDownloadK), 123456789);
  EXPECT_EQ(CounterOf(user, Counter::kUploadFiles), 0xFFFF);
  EXPECT_EQ(CounterOf(user, Counter::kDownloadFiles), 0x0102);
  EXPECT_EQ(CounterOf(user, Counter::kCalls), 0x0304);
  EXPECT_EQ(CounterOf(user, Counter::kPosts), 0x0506);
  EXPECT_FALSE(UserIsDeleted(record));
  record[373] = 0x02;
  EXPECT_TRUE(UserIsDeleted(record));
}

TEST_F(UserFileTest, EveryLengthRanksTheWholeRecordsFromTheThirdOn) {
  // Five records: 0 and 1 (with the largest values) never rank, a partial sixth is ignored.
  const std::vector<std::uint8_t> bytes = Numbered(5);
  std::vector<std::uint8_t> file = bytes;
  WriteLongint(file, 409, 1000000);                    // record 0
  WriteLongint(file, kUserRecordSize + 409, 1000000);  // record 1
  const std::vector<std::uint8_t> sixth = Record({"Partial", 0, 0, 999});
  file.insert(file.end(), sixth.begin(), sixth.end() - 1);
  for (std::size_t length = 0; length <= file.size(); ++length) {
    const std::vector<std::uint8_t> prefix(file.begin(),
                                           file.begin() + static_cast<std::ptrdiff_t>(length));
    const int whole = static_cast<int>(length / kUserRecordSize);
    RankLists from_bytes;
    ClearRankLists(from_bytes, kFullLists);
    OfferUserRecords(prefix, from_bytes);
    ASSERT_EQ(UploadNames(from_bytes), ExpectedNames(whole)) << "length=" << length;
    Write(prefix);
    for (const RecordReadOptions& options : BothWays()) {
      ASSERT_EQ(UploadNames(Read(options)), ExpectedNames(whole))
          << "length=" << length << " map=" << options.map_file;
    }
  }
}

TEST_F(UserFileTest, ManyWindowsRankLikeOnePass) {
  // Records 2..599; the 25 highest UploadK are the last 25 records.
  Write(Numbered(600));
  RecordReadOptions whole_file;
  whole_file.window_bytes = 1 << 30;
  for (RecordReadOptions options : BothWays()) {
    EXPECT_EQ(UploadNames(Read(options)), ExpectedNames(600)) << "map=" << options.map_file;
  }
  EXPECT_EQ(UploadNames(Read(whole_file)), ExpectedNames(600));
  EXPECT_EQ(UploadNames(Read(RecordReadOptions{})), ExpectedNames(600));
}

TEST_F(UserFileTest, StreamsThatCannotBeMappedAreRead) {
  const std::vector<std::uint8_t> bytes = Numbered(40);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // Odd-sized writes, so records arrive in pieces.
      const std::size_t piece = std::min<std::size_t>(1000, bytes.size() - done);
      const ssize_t wrote = ::write(pipe_ends[1], bytes.data() + done, piece);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(pipe_ends[1]);
  });
  RankLists lists;
  ClearRankLists(lists, kFullLists);
  std::string error;
  EXPECT_TRUE(ReadUserFile("/dev/fd/" + std::to_string(pipe_ends[0]), lists, &error)) << error;
  writer.join();
  ::close(pipe_ends[0]);
  EXPECT_EQ(UploadNames(lists), ExpectedNames(40));
}

TEST_F(UserFileTest, FailuresSayWhatIsWrong) {
  const std::string fifo = directory_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct {
    const char* label;
    std::string path;
    bool ok;
    std::string error;
  } cases[] = {
      {"missing", directory_ + "/none", false, "cannot open: No such file or directory"},
      {"a directory", directory_, false, "cannot read: Is a directory"},
      {"a FIFO without writer is empty, not a hang", fifo, true, ""},
  };
  for (const auto& c : cases) {
    RankLists lists;
    ClearRankLists(lists, kFullLists);
    std::string error;
    EXPECT_EQ(ReadUserFile(c.path, lists, &error), c.ok) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
    EXPECT_TRUE(UploadNames(lists).empty()) << c.label;
  }
}

// The file is cut back to `records` whole records while it is being read.
TEST_F(UserFileTest, AFileThatShrinksWhileReadEndsWhereItWasCut) {
  constexpr int kRecords = 30;  // 47010 bytes: several 8 KiB windows
  struct {
    const char* label;
    int records;       // the file is cut to this many records
    bool immediately;  // before anything is read, else when the cut point is about to be read
  } cases[] = {
      {"cut to nothing before reading", 0, true},
      {"cut to two records before reading", 2, true},
      {"cut to 9 before reading", 9, true},
      {"cut to 3 at the first window", 3, false},
      {"cut to 7 mid-file", 7, false},
      {"cut to 13 mid-file", 13, false},
      {"cut to 21 mid-file", 21, false},
      {"cut to 27 near the end", 27, false},
  };
  for (const auto& c : cases) {
    for (RecordReadOptions options : BothWays()) {
      Write(Numbered(kRecords));
      const std::uint64_t cut = static_cast<std::uint64_t>(c.records) * kUserRecordSize;
      bool done = false;
      options.before_read = [&](int, std::uint64_t offset, std::size_t size) {
        if (done || (!c.immediately && offset + size <= cut)) return;
        ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(cut)), 0);
        done = true;
      };
      bool ok = false;
      const RankLists lists = Read(options, &ok);
      EXPECT_TRUE(ok) << c.label;
      EXPECT_TRUE(done) << c.label;
      EXPECT_EQ(UploadNames(lists), ExpectedNames(c.records))
          << c.label << " map=" << options.map_file;
    }
  }
}

TEST_F(UserFileTest, AFileThatGrowsOrVanishesWhileReadGivesWhatWasThere) {
  for (RecordReadOptions options : BothWays()) {
    Write(Numbered(30));
    bool grown = false;
    options.before_read = [&](int, std::uint64_t, std::size_t) {
      if (grown) return;
      grown = true;
      std::ofstream more(path_, std::ios::binary | std::ios::app);
      const std::vector<std::uint8_t> record = Record({"Late", 0, 0, 1000000});
      for (int i = 0; i < 10; ++i) {
        more.write(reinterpret_cast<const char*>(record.data()), kUserRecordSize);
      }
    };
    EXPECT_EQ(UploadNames(Read(options)), ExpectedNames(30)) << "grows, map=" << options.map_file;

    Write(Numbered(30));
    options.before_read = [&](int, std::uint64_t, std::size_t) { ::unlink(path_.c_str()); };
    EXPECT_EQ(UploadNames(Read(options)), ExpectedNames(30))
        << "unlinked, map=" << options.map_file;
  }
}

TEST_F(UserFileTest, ShrinkingFromAnotherThreadNeverCrashes) {
  // Whatever moment the cut lands, each run ranks a prefix of the file; the lists stay in order
  // and every name goes with its value.
  for (int round = 0; round < 20; ++round) {
    Write(Numbered(3000));  // 4.7 MB: three default windows
    std::atomic<bool> started{false};
    std::thread cutter([&] {
      while (!started.load()) std::this_thread::yield();
      for (int records = 3000; records >= 0; records -= 150 + round) {
        ::truncate(path_.c_str(), static_cast<off_t>(records) * kUserRecordSize + round * 37);
      }
    });
    RecordReadOptions options;
    options.before_read = [&](int, std::uint64_t, std::size_t) { started = true; };
    bool ok = false;
    const RankLists lists = Read(options, &ok);
    started = true;
    cutter.join();
    EXPECT_TRUE(ok) << "round " << round;
    const RankList& list = lists[0];
    for (int p = 0; p < list.length; ++p) {
      const std::string name = NameAt(list, p + 1).Text();
      if (name == "<Nobody>") break;
      EXPECT_EQ(name, "U" + std::to_string(ValueAt(list, p + 1).numerator - 100))
          << "round " << round << " position " << p + 1;
      if (p > 0) {
        EXPECT_GE(ValueAt(list, p).numerator, ValueAt(list, p + 1).numerator);
      }
    }
  }
}

}  // namespace
}  // namespace zarvine
