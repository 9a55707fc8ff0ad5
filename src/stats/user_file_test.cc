#include "stats/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/little_endian.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

// Seven lists of 25 places each. Tests that need a shorter list pass their own lengths to
// ClearRankLists.
const std::array<std::uint8_t, kListCount> kFullLists = {25, 25, 25, 25, 25, 25, 25};

// Input for Record(). The two flag bytes default to zero, so a record built from a name and a
// value alone is neither deleted nor locked out.
struct Fields {
  std::string name;
  std::uint8_t flags_low = 0;   // byte 373
  std::uint8_t flags_high = 0;  // byte 374
  std::int32_t upload_k = 0;
};

// One 1567-byte user record; every byte the reader must not look at is 0xA5.
std::vector<std::uint8_t> Record(const Fields& fields) {
  std::vector<std::uint8_t> record(kUserRecordSize, 0xA5);
  // The name is stored as a length byte followed by its characters, with no terminator. Nothing
  // here limits the length, so the caller must keep the name within the field; what is left of the
  // field stays 0xA5.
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
  // UploadK rises with the record number, so the ranking is the reverse of file order, and a name
  // can be checked against its value by subtracting 100.
  for (int i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> record = Record({"U" + std::to_string(i), 0, 0, 100 + i});
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The names in list 1 (UploadK) down to the first "<Nobody>".
std::vector<std::string> UploadNames(const RankLists& lists) {
  std::vector<std::string> names;
  // The loop counts from 0 while NameAt takes positions from 1, hence p + 1. A list with no ranked
  // record gives an empty vector, because its first place already holds the filler.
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
  // For end = 5 this gives U4, U3, U2; for end = 600 it gives U599 down to U575, stopping at 25
  // names. With end at 2 or less the loop never runs, which matches a file that has nothing beyond
  // its first two records.
  for (int i = end - 1; i >= 2 && names.size() < kRankPositions; --i) {
    names.push_back("U" + std::to_string(i));
  }
  return names;
}

// Gives each test its own file path in a temporary directory, plus a writer and a reader for it.
// SetUp stops the test with a fatal failure if no directory was made, since the path would
// otherwise point at the root.
class UserFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    path_ = directory_ + "/USERS.DAT";
  }

  void Write(const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed when this statement ends, before a
    // test goes on to read the file. Truncating drops whatever an earlier case left, so a shorter
    // file has no old tail.
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Ranks the file at path_ into freshly cleared lists, with no filter and no summary. A caller
  // that passes ok judges the result itself; without it, a failed read fails the test here and
  // prints the error.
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
    // A window of 8192 bytes holds five whole records (7835 bytes) and 357 bytes of a sixth, so
    // the reader has to join a record across a window border. Tests loop over both option sets and
    // print map_file on failure to tell which one broke.
    RecordReadOptions mapped;
    mapped.window_bytes = 8192;
    RecordReadOptions streamed;
    streamed.map_file = false;
    return {mapped, streamed};
  }

  TestDirectory temporary_;
  // Initialised from temporary_, so it must stay declared after it: members are initialised in
  // declaration order.
  std::string directory_ = temporary_.path;
  std::string path_;
};

// Only bit 1 of byte 373 may take a record off the lists. The table sets it alone, with others,
// and clears it while the rest are set (0xFD), so testing the wrong bit or the whole byte would
// fail at least one row.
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
    // Two records go first because records 0 and 1 do not rank. "Third" is then record 2, the
    // first one whose flags can make a difference.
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

// Gives each field its own value, so that a swapped offset shows up. Values such as 0x0102 have
// two different bytes and would read as 0x0201 in the wrong byte order.
TEST_F(UserFileTest, DecodesEveryRankedField) {
  std::vector<std::uint8_t> record = Record({"Field Test", 0, 0, -7});
  WriteLongint(record, 413, 123456789);
  // The largest Word must come back as 65535; a signed 16-bit read would give -1. UploadK above is
  // -7 for the opposite reason: it must keep its sign.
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
  // The copy is changed so that records 0 and 1 hold 1000000, far above the 102 to 104 of the
  // records that rank. If either were offered, it would lead the list.
  std::vector<std::uint8_t> file = bytes;
  WriteLongint(file, 409, 1000000);                    // record 0
  WriteLongint(file, kUserRecordSize + 409, 1000000);  // record 1
  const std::vector<std::uint8_t> sixth = Record({"Partial", 0, 0, 999});
  file.insert(file.end(), sixth.begin(), sixth.end() - 1);
  // Tries every file length from 0 to 9401 bytes. A record counts only once its last byte is
  // there: at 4700 bytes two records are whole and nothing ranks, and at 4701 the third is
  // complete and U2 appears. The longest files also pass the 8192-byte window.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    const std::vector<std::uint8_t> prefix(file.begin(),
                                           file.begin() + static_cast<std::ptrdiff_t>(length));
    const int whole = static_cast<int>(length / kUserRecordSize);
    RankLists from_bytes;
    ClearRankLists(from_bytes, kFullLists);
    // Ranks the same prefix from memory first, so a failure here points at the ranking and one
    // further down at the file reading.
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
  // Larger than the whole file of 940200 bytes, so everything fits in one window. Together with
  // the small windows, read() and the default options, this shows that the way the file is split
  // does not change the ranking.
  RecordReadOptions whole_file;
  whole_file.window_bytes = 1 << 30;
  for (RecordReadOptions options : BothWays()) {
    EXPECT_EQ(UploadNames(Read(options)), ExpectedNames(600)) << "map=" << options.map_file;
  }
  EXPECT_EQ(UploadNames(Read(whole_file)), ExpectedNames(600));
  EXPECT_EQ(UploadNames(Read(RecordReadOptions{})), ExpectedNames(600));
}

// A pass asked to stop (a signal came) ends before its next window or buffer, with the reason
// "interrupted" and no record visited after it; asked at once, it visits nothing.
TEST_F(UserFileTest, APassThatIsInterruptedStopsBeforeItsNextWindow) {
  Write(Numbered(600));  // 940,200 bytes: 115 mapped windows of 8 KiB, 10 buffers of 64 records
  for (RecordReadOptions options : BothWays()) {
    for (const int allowed : {0, 3}) {
      const std::string label =
          std::string(options.map_file ? "mapped" : "read()") + ", " + std::to_string(allowed);
      int asked = 0;
      options.interrupted = [&asked, allowed] { return ++asked > allowed; };
      bool ok = true;
      std::string error;
      const RankLists lists = Read(options, &ok, &error);
      EXPECT_FALSE(ok) << label;
      EXPECT_EQ(error, "interrupted") << label;
      EXPECT_EQ(asked, allowed + 1) << label;
      // The records of the windows read alone. The pass starts at the sysop record, 1: three
      // 8 KiB windows hold the records from there that start before byte 24,576, records 1..15
      // (15 x 1567 = 23,505); three buffers of 64 records hold records 1..192.
      const std::vector<std::string> names = UploadNames(lists);
      const std::string top = allowed == 0 ? "" : options.map_file ? "U15" : "U192";
      EXPECT_EQ(names.empty() ? "" : names.front(), top) << label;
    }
  }
}

// A pipe whose writer holds it open and writes nothing: refused at once and never read, where a
// read would wait for good.
TEST_F(UserFileTest, APipeIsRefusedWithoutWaitingForItsWriter) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Should the read wait for the writer, the writer leaves after two seconds.
  std::promise<void> read_done;
  std::thread writer([&pipe_ends, done = read_done.get_future()] {
    done.wait_for(std::chrono::seconds(2));
    ::close(pipe_ends[1]);
  });
  const auto start = std::chrono::steady_clock::now();
  RankLists lists;
  ClearRankLists(lists, kFullLists);
  std::string error;
  EXPECT_FALSE(ReadUserFile("/dev/fd/" + std::to_string(pipe_ends[0]), lists, &error));
  EXPECT_EQ(error, "cannot read: not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  read_done.set_value();
  writer.join();
  ::close(pipe_ends[0]);
  EXPECT_TRUE(UploadNames(lists).empty());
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
      {"a directory", directory_, false, "cannot read: not a regular file"},
      {"a FIFO", fifo, false, "cannot read: not a regular file"},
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
    // Options are copied in each pass because the hook set below refers to variables of that pass.
    for (RecordReadOptions options : BothWays()) {
      Write(Numbered(kRecords));
      const std::uint64_t cut = static_cast<std::uint64_t>(c.records) * kUserRecordSize;
      bool done = false;
      // The hook is told the offset and size of the read that is about to happen. It cuts the file
      // just before the first read that would pass the cut point, so the reader meets an end it
      // did not expect.
      options.before_read = [&](int, std::uint64_t offset, std::size_t size) {
        // For a cut to 7 records (10969 bytes), a read ending at 8192 passes untouched and one
        // ending at 16384 triggers the truncation. For a cut to 3 (4701 bytes), a first window of
        // 8192 triggers it at once. After that, done keeps the hook idle.
        if (done || (!c.immediately && offset + size <= cut)) return;
        ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(cut)), 0);
        done = true;
      };
      bool ok = false;
      const RankLists lists = Read(options, &ok);
      // A shrinking file is not an error: the read succeeds and ranks the whole records below the
      // cut. The check on done guards against a pass in which the file was never cut at all.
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
    // Appends ten records on the first call only. Their UploadK of 1000000 would put "Late" at the
    // top if the reader went past the size the file had at the start, so the expected names show
    // that it stops there.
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

    // Written afresh because the first half left ten extra records in the file.
    Write(Numbered(30));
    // Removing the name does not remove the data while the file is still open, so the full ranking
    // is expected. Calls after the first find no name to unlink, and their result is ignored.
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
    // Waits for the first before_read call, so the cuts overlap the read and do not all land
    // before it. Each round uses a different step (150 + round) and adds round * 37 bytes, so cuts
    // also fall inside records. The first truncate of a round may extend the file, by 703 bytes at
    // most, which is less than one record.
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
    // Releases the cutter even if the reader never called the hook; otherwise the thread would
    // spin and the join would not return.
    started = true;
    cutter.join();
    EXPECT_TRUE(ok) << "round " << round;
    const RankList& list = lists[0];
    for (int p = 0; p < list.length; ++p) {
      const std::string name = NameAt(list, p + 1).Text();
      if (name == "<Nobody>") break;
      // The number of surviving records depends on timing, so the names are not compared with a
      // fixed list. Instead each pair must agree: U250 has to carry 350. A record mixed from two
      // places would break this.
      EXPECT_EQ(name, "U" + std::to_string(ValueAt(list, p + 1).numerator - 100))
          << "round " << round << " position " << p + 1;
      if (p > 0) {
        // Positions count from 1, so p is the place just above p + 1. The first place has nothing
        // above it and is skipped.
        EXPECT_GE(ValueAt(list, p).numerator, ValueAt(list, p + 1).numerator);
      }
    }
  }
}

// Every generation's user record, typed from the BBS's own record declarations: where the fields
// are, and whether the four counts are Words or Longints.
struct Generation {
  // Byte offsets within one record, counted from 0. flags is the first of two flag bytes, and
  // longint_counts tells whether each of the four counts takes four bytes or two.
  std::size_t record_size;
  std::size_t flags;
  std::size_t upload_k;
  std::size_t download_k;
  bool longint_counts;
  std::size_t upload_files;
  std::size_t download_files;
  std::size_t calls;
  std::size_t posts;
};
// Columns follow the field order of the struct. The offsets are written out here and not taken
// from the reader's layouts, so an error in a layout cannot confirm itself. The first row has the
// same offsets that Record() uses.
constexpr Generation kGenerations[] = {
    {1567, 373, 409, 413, false, 423, 425, 427, 429},
    {512, 362, 399, 403, false, 431, 433, 435, 437},
    {528, 526, 470, 474, true, 462, 466, 478, 482},
    {562, 560, 490, 494, true, 482, 486, 498, 502},
};

// Counts are 64-bit so that one type holds both 65535 and negative values; GenerationRecord
// narrows them to the width of the generation.
struct GenerationUser {
  std::string name;
  std::uint8_t flags = 0;
  std::int64_t upload_k = 0;
  std::int64_t download_k = 0;
  std::int64_t upload_files = 0;
  std::int64_t download_files = 0;
  std::int64_t calls = 0;
  std::int64_t posts = 0;
};

// One record of the generation: junk in every byte no field takes, as real files hold
// uninitialised memory there, and after the name's length byte.
std::vector<std::uint8_t> GenerationRecord(const Generation& generation, const GenerationUser& user,
                                           std::uint32_t junk_seed) {
  std::vector<std::uint8_t> record(generation.record_size);
  // The filler comes from a fixed unsigned sequence, which wraps on overflow, so the same seed
  // gives the same bytes in each run and a failure can be repeated. The fields are written over it
  // afterwards.
  std::uint32_t junk = junk_seed * 2654435761u + 1;
  for (std::uint8_t& byte : record) {
    junk = junk * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(junk >> 16);
  }
  record[0] = static_cast<std::uint8_t>(user.name.size());
  std::copy(user.name.begin(), user.name.end(), record.begin() + 1);
  record[generation.flags] = user.flags;
  // Clears the second flag byte, which would otherwise keep junk and set flags the test did not
  // ask for.
  record[generation.flags + 1] = 0;
  WriteLongint(record, generation.upload_k, static_cast<std::int32_t>(user.upload_k));
  WriteLongint(record, generation.download_k, static_cast<std::int32_t>(user.download_k));
  const std::pair<std::size_t, std::int64_t> counts[] = {
      {generation.upload_files, user.upload_files},
      {generation.download_files, user.download_files},
      {generation.calls, user.calls},
      {generation.posts, user.posts},
  };
  for (const auto& [offset, value] : counts) {
    if (generation.longint_counts) {
      WriteLongint(record, offset, static_cast<std::int32_t>(value));
    } else {
      WriteWord(record, offset, static_cast<std::uint16_t>(value));
    }
  }
  return record;
}

// Uses the record's index as its junk seed, so neighbouring records differ in their filler.
std::vector<std::uint8_t> GenerationFile(const Generation& generation,
                                         const std::vector<GenerationUser>& users) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::vector<std::uint8_t> record =
        GenerationRecord(generation, users[i], static_cast<std::uint32_t>(i));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The names of list s (1..7) down to the first "<Nobody>".
std::vector<std::string> NamesOf(const RankLists& lists, int s) {
  std::vector<std::string> names;
  // Lists are numbered from 1 here, as positions are, so list 7 is lists[6].
  const RankList& list = lists[static_cast<std::size_t>(s - 1)];
  for (int p = 1; p <= list.length; ++p) {
    const std::string name = NameAt(list, p).Text();
    if (name == "<Nobody>") break;
    names.push_back(name);
  }
  return names;
}

// Runs one set of users through each layout. The first two hold the largest values and must not
// rank, GONE is deleted, and LOCKED stays in because the default filter does not skip locked-out
// callers.
TEST_F(UserFileTest, EveryGenerationDecodesAndRanksItsOwnRecords) {
  using Names = std::vector<std::string>;
  for (const Generation& generation : kGenerations) {
    const UserRecordLayout* layout = UserRecordLayoutOfSize(generation.record_size);
    ASSERT_NE(layout, nullptr) << generation.record_size;
    const bool wide = generation.longint_counts;
    // A Word holds 65535 at most and is never negative; a Longint holds 31-bit counts and
    // negative ones.
    const std::int64_t big = wide ? 2147483647 : 65535;
    // In the wide layouts 70000 does not fit in 16 bits; a reader that took only the low Word
    // would see 4464. The narrow layouts use 60000, which would turn negative if the Word were
    // read as signed.
    const std::int64_t past_word = wide ? 70000 : 60000;
    const std::int64_t negative = wide ? -3 : 0xFFFD;  // the same bytes: -3, or 65533
    const std::vector<GenerationUser> users = {
        {"NEW USER", 0, 1 << 30, 1 << 30, big, big, big, big},
        {"THE SYSOP", 0, 1 << 30, 1 << 30, big, big, big, big},
        {"BIG FILES", 0, 1048576, 5, big, 1, 10, 1},
        {"PAST A WORD", 0, 100, 200, past_word, past_word, past_word, past_word},
        {"NEGATIVE", 0, -1, -2147483647 - 1, negative, negative, negative, 4},
        {"GONE", kDeletedFlag, 2000000000, 2000000000, big, big, big, big},
        {"LOCKED", kLockedOutFlag, 50, 50, 5, 5, 5, 5},
    };
    const std::vector<std::uint8_t> file = GenerationFile(generation, users);

    // Record 4 is NEGATIVE, the user whose stored counts read differently by width: -3 as a
    // Longint, 65533 as a Word. Its DownloadK is the lowest 32-bit value.
    const UserStatistics decoded = DecodeUserRecord(
        std::span(file).subspan(4 * generation.record_size, generation.record_size), *layout);
    EXPECT_EQ(decoded.Name.Text(), "NEGATIVE");
    EXPECT_EQ(CounterOf(decoded, Counter::kUploadK), -1);
    EXPECT_EQ(CounterOf(decoded, Counter::kDownloadK), -2147483647 - 1);
    EXPECT_EQ(CounterOf(decoded, Counter::kUploadFiles), negative);
    EXPECT_EQ(CounterOf(decoded, Counter::kDownloadFiles), negative);
    EXPECT_EQ(CounterOf(decoded, Counter::kCalls), negative);
    EXPECT_EQ(CounterOf(decoded, Counter::kPosts), 4);
    const auto record = [&](std::size_t n) {
      return std::span(file).subspan(n * generation.record_size, generation.record_size);
    };
    EXPECT_TRUE(UserIsDeleted(record(5), *layout));
    EXPECT_FALSE(UserIsLockedOut(record(5), *layout));
    EXPECT_TRUE(UserIsLockedOut(record(6), *layout));
    EXPECT_FALSE(UserIsDeleted(record(6), *layout));

    // Expected lists: A by UploadK, C by UploadFiles, F by Calls, G by Posts / Calls.
    const Names by_upload_k = {"BIG FILES", "PAST A WORD", "LOCKED"};
    // With Words the order is 65535, 65533, 60000, 5. With Longints NEGATIVE has -3 files and
    // drops out, since values below zero do not rank.
    const Names by_files = wide ? Names{"BIG FILES", "PAST A WORD", "LOCKED"}
                                : Names{"BIG FILES", "NEGATIVE", "PAST A WORD", "LOCKED"};
    // With Words, NEGATIVE's 65533 calls and 4 posts: 4 / 65533 is above 0 but below the rest.
    const Names by_calls = wide ? Names{"PAST A WORD", "BIG FILES", "LOCKED"}
                                : Names{"NEGATIVE", "PAST A WORD", "BIG FILES", "LOCKED"};
    // Posts / Calls is 1 for both PAST A WORD and LOCKED, and the one earlier in the file comes
    // first. BIG FILES follows with 1 / 10. With -3 calls NEGATIVE has no place in the wide
    // layouts.
    const Names by_ratio = wide ? Names{"PAST A WORD", "LOCKED", "BIG FILES"}
                                : Names{"PAST A WORD", "LOCKED", "BIG FILES", "NEGATIVE"};

    Write(file);
    for (const RecordReadOptions& options : BothWays()) {
      for (const bool from_file : {true, false}) {
        const std::string label = std::to_string(generation.record_size) +
                                  (from_file ? " file, map=" : " bytes, map=") +
                                  std::to_string(options.map_file);
        RankLists lists;
        ClearRankLists(lists, kFullLists);
        UserFileSummary summary;
        if (from_file) {
          std::string error;
          ASSERT_TRUE(ReadUserFile(path_, *layout, UserFilter{}, lists, &summary, &error, options))
              << label << ": " << error;
        } else {
          summary = OfferUserRecords(file, lists, *layout);
        }
        EXPECT_EQ(NamesOf(lists, 1), by_upload_k) << label;
        EXPECT_EQ(NamesOf(lists, 3), by_files) << label;
        EXPECT_EQ(NamesOf(lists, 6), by_calls) << label;
        EXPECT_EQ(NamesOf(lists, 7), by_ratio) << label;
        EXPECT_EQ(ValueAt(lists[0], 1).numerator, 1048576) << label;
        EXPECT_EQ(ValueAt(lists[2], 1).numerator, big) << label;
        EXPECT_EQ(summary.size, file.size()) << label;
        // The summary counts all seven whole records, including the deleted one and the two that
        // never rank.
        EXPECT_EQ(summary.records, users.size()) << label;
        EXPECT_TRUE(summary.sysop_name_plausible) << label;
      }
    }

    // Read at another generation's record size, the records are out of step and the sysop
    // record holds no name where the layout looks for one.
    for (const Generation& other : kGenerations) {
      if (other.record_size == generation.record_size) continue;
      // These records are zero apart from the name, because junk could by chance look like a name
      // at the wrong offset. Reading 512-byte records as 528, for example, looks for the sysop at
      // byte 528, which is 16 bytes into the real record and past its nine-letter name, so the
      // length byte there is 0.
      const std::vector<GenerationUser> zeroed = {{"NEW USER"}, {"THE SYSOP"}, {"A CALLER"}};
      std::vector<std::uint8_t> bytes;
      for (const GenerationUser& user : zeroed) {
        std::vector<std::uint8_t> one(generation.record_size, 0);
        one[0] = static_cast<std::uint8_t>(user.name.size());
        std::copy(user.name.begin(), user.name.end(), one.begin() + 1);
        bytes.insert(bytes.end(), one.begin(), one.end());
      }
      RankLists lists;
      ClearRankLists(lists, kFullLists);
      const UserFileSummary summary =
          OfferUserRecords(bytes, lists, *UserRecordLayoutOfSize(other.record_size));
      // Three short records may not fill two long ones: 3 * 512 = 1536 bytes is not even one
      // record of 1567. The flag is then false for lack of a sysop record, which says nothing
      // about the wrong size, so the check is skipped.
      if (summary.records >= 2) {
        EXPECT_FALSE(summary.sysop_name_plausible)
            << generation.record_size << " read as " << other.record_size;
      }
    }
  }
}

// The counters past the six, typed from the BBS's own record declarations of each generation:
// where each is and how it is stored (none: the generation keeps no such counter).
enum class Stored { kWord, kInteger, kLongint, kNone };
struct MoreCounter {
  std::size_t offset;
  Stored stored;
};
struct MoreCounters {
  std::size_t record_size;
  MoreCounter time_online, email_sent, feedback, file_points;
};
constexpr MoreCounters kMoreCounters[] = {
    {1567,
     {405, Stored::kLongint},
     {431, Stored::kWord},
     {433, Stored::kWord},
     {421, Stored::kInteger}},
    {512, {395, Stored::kLongint}, {439, Stored::kWord}, {441, Stored::kWord}, {0, Stored::kNone}},
    {528,
     {426, Stored::kLongint},
     {486, Stored::kLongint},
     {490, Stored::kLongint},
     {0, Stored::kNone}},
    {562,
     {430, Stored::kLongint},
     {506, Stored::kLongint},
     {510, Stored::kLongint},
     {530, Stored::kLongint}},
};

// Each counter read from a record of junk with the counter's bytes written at its offset: a
// Word is unsigned, an Integer signed with a negative one read as 0, a Longint signed and past
// 65535; a counter the generation lacks reads 0 whatever the record holds.
TEST(MoreCountersTest, EveryGenerationReadsEachCounterAtItsPlace) {
  struct Case {
    std::int32_t written;  // the bytes written: its low 16 bits for a Word or an Integer
    std::int64_t word, integer, longint;
  };
  const Case cases[] = {
      {7, 7, 7, 7},
      {65535, 65535, 0, 65535},  // FF FF: -1 as an Integer
      {32767, 32767, 32767, 32767},
      {32768, 32768, 0, 32768},                      // 80 00: -32768 as an Integer
      {70000, 70000 - 65536, 70000 - 65536, 70000},  // 70 11 01 00: 4464 in 16 bits
      {-3, 65533, 0, -3},
      {2147483647, 65535, 0, 2147483647},
  };
  const Counter counters[] = {Counter::kTimeOnline, Counter::kEmailSent, Counter::kFeedback,
                              Counter::kFilePoints};
  for (const MoreCounters& generation : kMoreCounters) {
    const UserRecordLayout* layout = UserRecordLayoutOfSize(generation.record_size);
    ASSERT_NE(layout, nullptr) << generation.record_size;
    const MoreCounter fields[] = {generation.time_online, generation.email_sent,
                                  generation.feedback, generation.file_points};
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(LayoutHolds(*layout, counters[k]), fields[k].stored != Stored::kNone)
          << generation.record_size << " counter " << k;
      for (const Case& c : cases) {
        std::vector<std::uint8_t> record(generation.record_size, 0xA5);
        record[0] = 3;
        record[1] = record[2] = record[3] = 'X';
        std::int64_t expected = 0;
        switch (fields[k].stored) {
          case Stored::kWord:
            WriteWord(record, fields[k].offset, static_cast<std::uint16_t>(c.written));
            expected = c.word;
            break;
          case Stored::kInteger:
            WriteWord(record, fields[k].offset, static_cast<std::uint16_t>(c.written));
            expected = c.integer;
            break;
          case Stored::kLongint:
            WriteLongint(record, fields[k].offset, c.written);
            expected = c.longint;
            break;
          case Stored::kNone:
            break;
        }
        const UserStatistics user = DecodeUserRecord(record, *layout);
        EXPECT_EQ(CounterOf(user, counters[k]), expected)
            << generation.record_size << " counter " << k << " written " << c.written;
      }
    }
  }
}

// The real files of a 1.25 install: two 562-byte records, the sysop's with 11 calls and 8
// minutes online.
TEST(MoreCountersTest, TheRealSysopRecordReadsItsCallsAndMinutes) {
  std::string bytes;
  std::string error;
  ASSERT_EQ(ReadFileStart(std::string(ZARVINE_TEST_DATA) + "/renegade-1.25/DATA/USERS.DAT", 4096,
                          &bytes, &error),
            ReadOutcome::kRead)
      << error;
  ASSERT_EQ(bytes.size(), 2u * 562u);
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  const UserStatistics sysop =
      DecodeUserRecord(file.subspan(562, 562), *UserRecordLayoutOfSize(562));
  EXPECT_EQ(sysop.Name.Text(), "RENEGADE SYSOP");
  EXPECT_EQ(CounterOf(sysop, Counter::kCalls), 11);
  EXPECT_EQ(CounterOf(sysop, Counter::kTimeOnline), 8);
}

// The reader hands the visitor runs of records, checkpoints before a window and rolls back when
// one is cut short; each step here is one of those calls, made as the reader would make it.
TEST(SysopFirstVisitorTest, TheSysopRecordIsLookedAtAloneAndItsFlagFollowsTheCheckpoint) {
  // One call on the visitor under test. Checkpoints and rollbacks ignore first and count.
  struct Step {
    char call;                // 'v' visit, 'c' checkpoint, 'r' rollback
    std::uint64_t first = 0;  // 'v': the run's first record
    std::size_t count = 0;    // 'v': records in the run
  };
  struct {
    const char* label;
    std::string sysop;  // record 1's name
    std::vector<Step> steps;
    std::vector<std::string> inner;  // what the inner visitor was asked, in order
    bool plausible;                  // the flag after the steps
  } cases[] = {
      {"a run from the sysop on", "SYSOP", {{'v', 1, 5}}, {"U2 2+4"}, true},
      {"the sysop alone: the inner visitor is not asked", "SYSOP", {{'v', 1, 1}}, {}, true},
      {"a sysop with no name", "", {{'v', 1, 3}}, {"U2 2+2"}, false},
      {"runs after the sysop's", "SYSOP", {{'v', 1, 2}, {'v', 3, 3}}, {"U2 2+1", "U3 3+3"}, true},
      {"a later run alone says nothing of the sysop", "SYSOP", {{'v', 4, 2}}, {"U4 4+2"}, false},
      {"a rollback past the sysop forgets it",
       "SYSOP",
       {{'c'}, {'v', 1, 3}, {'r'}},
       {"checkpoint", "U2 2+2", "rollback"},
       false},
      {"seen again after the rollback",
       "SYSOP",
       {{'c'}, {'v', 1, 3}, {'r'}, {'v', 1, 2}},
       {"checkpoint", "U2 2+2", "rollback", "U2 2+1"},
       true},
      {"a checkpoint after the sysop keeps it",
       "SYSOP",
       {{'v', 1, 1}, {'c'}, {'v', 2, 2}, {'r'}},
       {"checkpoint", "U2 2+2", "rollback"},
       true},
  };
  for (const auto& c : cases) {
    // Six records cover the furthest run in the table, which ends at record 5. The 37 bytes
    // cleared next are record 1's name field, a length byte and 36 characters, so nothing of "U1"
    // is left behind a shorter sysop name.
    std::vector<std::uint8_t> file = Numbered(6);
    std::fill_n(file.begin() + kUserRecordSize, 37, 0);
    file[kUserRecordSize] = static_cast<std::uint8_t>(c.sysop.size());
    std::copy(c.sysop.begin(), c.sysop.end(), file.begin() + kUserRecordSize + 1);
    std::vector<std::string> asked;
    RecordVisitor inner;
    // Logs each run as the name in its first record, its first index and its count. A visit of
    // records 1 to 5 must arrive as "U2 2+4": record 1 is taken off and the pointer, the index and
    // the count all move by one. The name shows that the pointer moved too.
    inner.visit = [&](const std::uint8_t* records, std::size_t count, std::uint64_t first) {
      const std::span<const std::uint8_t> record(records, kUserRecordSize);
      asked.push_back(Str<36>::Decode(record, 0).Text() + " " + std::to_string(first) + "+" +
                      std::to_string(count));
    };
    inner.checkpoint = [&] { asked.push_back("checkpoint"); };
    inner.rollback = [&] { asked.push_back("rollback"); };
    SysopRecordSeen sysop;
    const RecordVisitor visitor = SysopFirstVisitor(inner, kUserRecordLayout, sysop);
    EXPECT_EQ(visitor.first_record, kSysopRecord) << c.label;
    EXPECT_EQ(visitor.record_size, kUserRecordSize) << c.label;
    for (const Step& step : c.steps) {
      if (step.call == 'c') visitor.checkpoint();
      if (step.call == 'r') visitor.rollback();
      if (step.call == 'v') {
        visitor.visit(file.data() + step.first * kUserRecordSize, step.count, step.first);
      }
    }
    // The log also proves that checkpoints and rollbacks are passed on to the inner visitor, in
    // the order they were made.
    EXPECT_EQ(asked, c.inner) << c.label;
    EXPECT_EQ(sysop.name_plausible, c.plausible) << c.label;
  }
  // An inner visitor that keeps nothing across windows needs no checkpoint of its own.
  SysopRecordSeen sysop;
  // Only visit is set. The outer visitor must still accept checkpoint and rollback, and keep its
  // own flag in step with them.
  RecordVisitor bare;
  bare.visit = [](const std::uint8_t*, std::size_t, std::uint64_t) {};
  const RecordVisitor visitor = SysopFirstVisitor(bare, kUserRecordLayout, sysop);
  const std::vector<std::uint8_t> file = Numbered(3);
  visitor.checkpoint();
  // The pointer starts at record 1 to match the run's first index. The flag becomes true here and
  // has to fall back to false on rollback, its value at the checkpoint.
  visitor.visit(file.data() + kUserRecordSize, 2, 1);
  EXPECT_TRUE(sysop.name_plausible);
  visitor.rollback();
  EXPECT_FALSE(sysop.name_plausible);
}

// UploadK falls from 90 to 40 in file order, so the expected names keep the order in which the
// records are listed and a filtered caller simply leaves the others to close up.
TEST_F(UserFileTest, ExcludedAndLockedOutCallersAreKeptOffWhenAsked) {
  const auto record = [](const std::string& name, std::uint8_t flags, std::int32_t upload_k) {
    return Record({name, flags, 0, upload_k});
  };
  std::vector<std::uint8_t> file = Numbered(2);
  std::vector<std::uint8_t> long_name = record(std::string(36, 'L'), 0, 60);
  long_name[0] = 200;  // a damaged length byte: the name is its 36 characters
  for (const std::vector<std::uint8_t>& one : {
           record("Zmodem Zack", 0, 90),
           record("EVIL|20", 0, 80),
           record("Locked Lou", kLockedOutFlag, 70),
           long_name,
           record("Pl\x84yer", 0, 50),  // a CP437 letter, not folded
           record("Plain", 0, 40),
       }) {
    file.insert(file.end(), one.begin(), one.end());
  }
  Write(file);
  // The filters below hold a pointer to this set, so it must outlive them. "evil|20" matches the
  // name as stored, although the list shows it as "EVIL?20". "PL\x8Eyer" matches nothing, because
  // only ASCII letters are folded and \x84 is a different byte.
  const ExclusionSet excluded =
      MakeExclusionSet({"ZMODEM ZACK", "evil|20", std::string(36, 'l'), "PL\x8Eyer", "Nobody"});
  const std::string l36(36, 'L');
  // Each filter gives the exclusion set, or null for none, and then whether locked-out callers are
  // skipped.
  struct {
    const char* label;
    UserFilter filter;
    std::vector<std::string> names;
  } cases[] = {
      {"no filter: the list shows the name made safe",
       {},
       {"Zmodem Zack", "EVIL?20", "Locked Lou", l36, "Pl\x84yer", "Plain"}},
      {"locked out skipped",
       {nullptr, true},
       {"Zmodem Zack", "EVIL?20", l36, "Pl\x84yer", "Plain"}},
      {"excluded by the stored name, ASCII letters folded",
       {&excluded, false},
       {"Locked Lou", "Pl\x84yer", "Plain"}},
      {"both", {&excluded, true}, {"Pl\x84yer", "Plain"}},
  };
  for (const auto& c : cases) {
    for (const RecordReadOptions& options : BothWays()) {
      RankLists lists;
      // Seven places for six candidates, so the last place is filler even with no filter. The
      // other six lists have no places.
      ClearRankLists(lists, {7, 0, 0, 0, 0, 0, 0});
      std::string error;
      ASSERT_TRUE(ReadUserFile(path_, kUserRecordLayout, c.filter, lists, nullptr, &error, options))
          << error;
      EXPECT_EQ(NamesOf(lists, 1), c.names) << c.label << " map=" << options.map_file;
      // The places left are "<Nobody>" filler, never removed.
      EXPECT_EQ(NameAt(lists[0], 7).Text(), "<Nobody>") << c.label;
    }
    // The same filter must give the same names when the records come from memory.
    RankLists lists;
    ClearRankLists(lists, {7, 0, 0, 0, 0, 0, 0});
    OfferUserRecords(file, lists, kUserRecordLayout, c.filter);
    EXPECT_EQ(NamesOf(lists, 1), c.names) << c.label << " from bytes";
  }
}

// A sysop name is plausible when record 1 is whole, its length byte is 1 to 36 and the characters
// within that length hold no control byte. The table walks these limits: \x24 is 36 and passes,
// \x25 is 37 and does not.
TEST_F(UserFileTest, TheSummaryTellsTheRecordsHeldAndWhetherTheSysopHasAName) {
  struct {
    const char* label;
    std::size_t length;  // bytes of Numbered(3) kept
    std::string sysop;   // record 1's name field: length byte and characters
    std::uint64_t records;
    bool plausible;
  } cases[] = {
      {"empty", 0, "\x09THE SYSOP", 0, false},
      {"the template alone", 1567, "\x09THE SYSOP", 1, false},
      {"a byte short of the sysop", 2 * 1567 - 1, "\x09THE SYSOP", 1, false},
      {"template and sysop", 2 * 1567, "\x09THE SYSOP", 2, true},
      {"three records", 3 * 1567, "\x09THE SYSOP", 3, true},
      {"a name of 36", 3 * 1567, "\x24" + std::string(36, 'S'), 3, true},
      {"an empty name", 3 * 1567, std::string(1, '\0'), 3, false},
      {"a length above 36", 3 * 1567, "\x25" + std::string(36, 'S'), 3, false},
      {"a control byte in the name", 3 * 1567, "\x03S\x01S", 3, false},
      {"a control byte past the name does not count", 3 * 1567, "\x02SS\x01", 3, true},
      {"bytes above 127 are letters", 3 * 1567, "\x03\x8E\xFF\x80", 3, true},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> file = Numbered(3);
    // The field is filled with control bytes before the name is copied in, so each short name also
    // checks that nothing beyond its length is looked at.
    std::fill_n(file.begin() + 1567, 37, 0x01);  // junk after the length byte
    std::copy(c.sysop.begin(), c.sysop.end(), file.begin() + 1567);
    // Cuts the file after the name is in place. At 3133 bytes the sysop's name is there in full,
    // but the record lacks its last byte, so one record is counted and the flag stays false. The
    // summary's size is still the full 3133.
    file.resize(c.length);
    const UserFileSummary from_bytes = [&] {
      RankLists lists;
      ClearRankLists(lists, kFullLists);
      return OfferUserRecords(file, lists);
    }();
    EXPECT_EQ(from_bytes.size, c.length) << c.label;
    EXPECT_EQ(from_bytes.records, c.records) << c.label;
    EXPECT_EQ(from_bytes.sysop_name_plausible, c.plausible) << c.label;
    Write(file);
    for (const RecordReadOptions& options : BothWays()) {
      RankLists lists;
      ClearRankLists(lists, kFullLists);
      UserFileSummary summary;
      std::string error;
      ASSERT_TRUE(
          ReadUserFile(path_, kUserRecordLayout, UserFilter{}, lists, &summary, &error, options));
      EXPECT_EQ(summary.size, c.length) << c.label << " map=" << options.map_file;
      EXPECT_EQ(summary.records, c.records) << c.label << " map=" << options.map_file;
      EXPECT_EQ(summary.sysop_name_plausible, c.plausible) << c.label;
    }
  }
  // A file cut to the template alone before it is read has no sysop record.
  for (RecordReadOptions options : BothWays()) {
    Write(Numbered(30));
    // Leaves 1667 bytes: the template and 100 bytes of the sysop record. Further calls truncate to
    // the same length and change nothing.
    options.before_read = [&](int, std::uint64_t, std::size_t) {
      ASSERT_EQ(::truncate(path_.c_str(), 1567 + 100), 0);
    };
    RankLists lists;
    ClearRankLists(lists, kFullLists);
    UserFileSummary summary;
    std::string error;
    ASSERT_TRUE(
        ReadUserFile(path_, kUserRecordLayout, UserFilter{}, lists, &summary, &error, options));
    // The count must reflect what could be read, not the 30 records the file held when it was
    // opened.
    EXPECT_EQ(summary.records, 1u) << "map=" << options.map_file;
    EXPECT_FALSE(summary.sysop_name_plausible) << "map=" << options.map_file;
  }
}

}  // namespace
}  // namespace zarvine
