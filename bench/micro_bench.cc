// Micro-benchmarks: offering records to the seven ranked lists in a cheap and a costly order,
// reading a user file that is in the page cache (through mapped windows and with read()), and the
// pipe-code writer on a full, busy image, and loading the blocks of a ZARVINE.SNP held in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/screen_image.h"
#include "screen/asc_writer.h"
#include "stats/rank_lists.h"
#include "stats/snapshot_file.h"
#include "stats/user_file.h"

namespace zarvine {
namespace {

constexpr int kUsers = 100000;
constexpr int kOrderedUsers = 60000;  // the values 1..60000 fit in every field

std::array<std::uint8_t, kListCount> FullLists() {
  std::array<std::uint8_t, kListCount> counts{};
  counts.fill(kRankPositions);
  return counts;
}

// A user whose every statistic, posts per call included, grows with `value` (1..60000).
UserStatistics UserWithValue(int value) {
  UserStatistics user;
  user.Name = MakeStr<36>("A CALLER WITH A LONG NAME OF 36 CHAR");
  CounterOf(user, Counter::kUploadK) = value;
  CounterOf(user, Counter::kDownloadK) = value;
  CounterOf(user, Counter::kUploadFiles) = static_cast<std::uint16_t>(value);
  CounterOf(user, Counter::kDownloadFiles) = static_cast<std::uint16_t>(value);
  CounterOf(user, Counter::kPosts) = static_cast<std::uint16_t>(value);
  CounterOf(user, Counter::kCalls) = 60000;  // the ratio grows with the posts
  return user;
}

// Offers the users in the order given, `kUsers` per iteration, into lists of 25 positions.
void OfferInOrder(benchmark::State& state, const std::vector<UserStatistics>& users) {
  RankLists lists;
  for (auto _ : state) {
    ClearRankLists(lists, FullLists());
    for (const UserStatistics& user : users) OfferUser(lists, user);
    benchmark::DoNotOptimize(lists);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(users.size()));
}

// The cheap order: values falling, so once the lists are full a record is compared with every
// position and enters none (no entry moves).
void BM_OfferUserDescending(benchmark::State& state) {
  std::vector<UserStatistics> users;
  for (int i = kOrderedUsers; i > 0; --i) users.push_back(UserWithValue(i));
  OfferInOrder(state, users);
}
BENCHMARK(BM_OfferUserDescending);

// The costly order: values rising, so every record enters every list at position 1 and moves the
// 24 entries below it.
void BM_OfferUserAscending(benchmark::State& state) {
  std::vector<UserStatistics> users;
  for (int i = 1; i <= kOrderedUsers; ++i) users.push_back(UserWithValue(i));
  OfferInOrder(state, users);
}
BENCHMARK(BM_OfferUserAscending);

// A plausible BBS: values spread at random.
void BM_OfferUserRandom(benchmark::State& state) {
  std::mt19937 random(1567);
  std::vector<UserStatistics> users;
  for (int i = 0; i < kUsers; ++i) {
    UserStatistics user = UserWithValue(0);
    CounterOf(user, Counter::kUploadK) = static_cast<std::int32_t>(random() % 1000000);
    CounterOf(user, Counter::kDownloadK) = static_cast<std::int32_t>(random() % 1000000);
    CounterOf(user, Counter::kUploadFiles) = static_cast<std::uint16_t>(random());
    CounterOf(user, Counter::kDownloadFiles) = static_cast<std::uint16_t>(random());
    CounterOf(user, Counter::kPosts) = static_cast<std::uint16_t>(random());
    CounterOf(user, Counter::kCalls) = static_cast<std::uint16_t>(random());
    users.push_back(user);
  }
  OfferInOrder(state, users);
}
BENCHMARK(BM_OfferUserRandom);

// The bytes of a user file of `records` records whose values rise with the record number (the
// costly order), or fall with it (the cheap one).
std::vector<std::uint8_t> UserFileBytes(std::size_t records, bool rising) {
  std::vector<std::uint8_t> file(kUserRecordSize * records, 0);
  for (std::size_t record = 0; record < records; ++record) {
    std::uint8_t* bytes = file.data() + record * kUserRecordSize;
    bytes[0] = 8;
    for (int i = 1; i <= 8; ++i) bytes[i] = static_cast<std::uint8_t>('A' + i);
    const std::uint32_t value = static_cast<std::uint32_t>(rising ? record + 1 : records - record);
    for (int i = 0; i < 4; ++i) {
      bytes[409 + i] = static_cast<std::uint8_t>(value >> (8 * i));
      bytes[413 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    for (const std::size_t offset : {423, 425, 427, 429}) {
      bytes[offset] = static_cast<std::uint8_t>(value);
      bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
  }
  return file;
}

// Decoding and offering whole records from the bytes of a user file, in the costly order.
void BM_OfferUserRecordsAscending(benchmark::State& state) {
  const std::vector<std::uint8_t> file = UserFileBytes(20000, true);
  RankLists lists;
  for (auto _ : state) {
    ClearRankLists(lists, FullLists());
    OfferUserRecords(file, lists);
    benchmark::DoNotOptimize(lists);
  }
  state.SetItemsProcessed(state.iterations() * 20000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_OfferUserRecordsAscending);

// ReadUserFile over a 31 MB file of 20,000 records in the page cache (it is read once before the
// timing starts): through the program's mapped windows (argument 1) or with read() into a bounded
// buffer (0). The cheap order, so that the time is mostly the reading.
void BM_ReadUserFile(benchmark::State& state) {
  char directory[] = "/tmp/zarvine-micro-bench-XXXXXX";
  if (::mkdtemp(directory) == nullptr) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
  const std::string path = std::string(directory) + "/USERS.DAT";
  const std::vector<std::uint8_t> bytes = UserFileBytes(20000, false);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  RecordReadOptions options;
  options.map_file = state.range(0) != 0;
  RankLists lists;
  UserFileSummary summary;
  std::string error;
  const auto read = [&] {
    return ReadUserFile(path, kUserRecordLayout, UserFilter{}, lists, &summary, &error, options);
  };
  bool ok = read();
  for (auto _ : state) {
    ClearRankLists(lists, FullLists());
    ok = ok && read();
    benchmark::DoNotOptimize(lists);
  }
  ::unlink(path.c_str());
  ::rmdir(directory);
  if (!ok) state.SkipWithError(("cannot read the user file: " + error).c_str());
  state.SetItemsProcessed(state.iterations() * 20000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadUserFile)->ArgName("mapped")->Arg(1)->Arg(0);

// Every cell holds a character and differs in colour from the one before it, so the writer emits
// a foreground and a background code for each of the 79 x 25 cells.
void BM_EncodeAscBulletinBusy(benchmark::State& state) {
  ScreenImage image;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int n = row * kScreenColumns + column;
      const auto foreground = static_cast<std::uint8_t>(n % 16);
      const auto background = static_cast<std::uint8_t>((n / 2 + row) % 8);
      image.Set(column, row,
                Cell{static_cast<std::uint8_t>('A' + n % 26),
                     static_cast<std::uint8_t>(foreground | background << 4)});
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string encoded = EncodeAscBulletin(image);
    bytes = encoded.size();
    benchmark::DoNotOptimize(encoded.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeAscBulletinBusy);

// A ZARVINE.SNP of 200,000 rows and two baselines (12.8 MB), as a period run over a BBS of
// 200,000 users reads it: the week's baseline holds every record, the month's ends 300 records
// short, inside the last block but one. Counters at random, some records Deleted.
constexpr std::size_t kSnapshotRows = 200000;
constexpr std::size_t kSnapshotShorterRows = kSnapshotRows - 300;

const std::vector<std::uint8_t>& SnapshotBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> file;
    const std::vector<SnapshotSlot> slots = {
        {PeriodKind::kWeek, BaselineRole::kCurrent, CivilDate{2027, 1, 11}},
        {PeriodKind::kMonth, BaselineRole::kCurrent, CivilDate{2027, 1, 1}}};
    SnapshotWriter writer;
    std::string error;
    if (!BeginSnapshot(SnapshotSinkToBytes(&file), slots, kSnapshotRowsPerBlock, &writer, &error)) {
      return std::vector<std::uint8_t>{};
    }
    std::mt19937 random(1567);
    for (std::size_t r = 0; r < kSnapshotRows; ++r) {
      SnapshotRow row;
      for (std::size_t s = 0; s < slots.size(); ++s) {
        if (s == 1 && r >= kSnapshotShorterRows) continue;
        PeriodRecord& entry = row.entries[s];
        entry.name_hash = (std::uint64_t{random()} << 32) | random();
        entry.deleted = random() % 16 == 0;
        for (std::uint32_t& counter : entry.counters) counter = random() % 2000000;
        row.held[s] = true;
      }
      if (!AppendSnapshotRow(writer, row, &error)) return std::vector<std::uint8_t>{};
    }
    if (!FinishSnapshot(writer, 0, &error)) return std::vector<std::uint8_t>{};
    return file;
  }();
  return bytes;
}

// Every block of the file loaded and checked, as the period pass does: one row read per block
// (argument 0: the loading alone) or every row in record order (1).
void BM_LoadSnapshotBlocks(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = SnapshotBytes();
  if (bytes.empty()) {
    state.SkipWithError("cannot write the snapshot file");
    return;
  }
  const std::uint64_t step = state.range(0) != 0 ? 1 : kSnapshotRowsPerBlock;
  std::string error;
  for (auto _ : state) {
    SnapshotReader reader;
    if (OpenSnapshot(SnapshotSourceFromBytes(bytes), &reader, &error) != ReadOutcome::kRead) {
      state.SkipWithError(("cannot open the snapshot file: " + error).c_str());
      return;
    }
    unsigned held = 0;
    for (std::uint64_t index = 0; index < kSnapshotRows; index += step) {
      SnapshotRowBytes row;
      if (ReadSnapshotRowBytes(reader, index + kFirstSnapshotRecord, &row, &error) !=
          ReadOutcome::kRead) {
        state.SkipWithError(("cannot read the snapshot file: " + error).c_str());
        return;
      }
      held += row.held;
    }
    benchmark::DoNotOptimize(held);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadSnapshotBlocks)->ArgName("every_row")->Arg(0)->Arg(1);

// What loading a block cannot go below: the checksum of the same bytes, and their copy alone.
void BM_SnapshotChecksumOfFile(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = SnapshotBytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SnapshotChecksum(bytes, 0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SnapshotChecksumOfFile);

void BM_CopySnapshotBlocks(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = SnapshotBytes();
  std::vector<std::uint8_t> block(kSnapshotRowsPerBlock * 2 * kSnapshotEntrySize + 8);
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += block.size()) {
      const std::size_t size = std::min(block.size(), bytes.size() - at);
      std::memcpy(block.data(), bytes.data() + at, size);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CopySnapshotBlocks);

}  // namespace
}  // namespace zarvine

BENCHMARK_MAIN();
