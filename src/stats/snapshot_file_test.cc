#include "stats/snapshot_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

using Bytes = std::vector<std::uint8_t>;

CivilDate D(int year, int month, int day) { return CivilDate{year, month, day}; }

// Shifts put the lowest byte first whatever the host's byte order: 70000 is 0x00011170 and becomes
// 70 11 01 00.
void PutLongWord(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Appends the 32 bytes of one entry: the hash in 8, then six counters of 4 each. The counters are
// raw words here, so a caller that wants a Deleted entry sets the top bit of the first one itself.
void PutEntry(Bytes& bytes, std::uint64_t hash, std::array<std::uint32_t, 6> counters) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
  for (const std::uint32_t counter : counters) PutLongWord(bytes, counter);
}

// Unlike PutEntry, this keeps the Deleted flag apart from the counters, as the writer's callers
// see it; merging the two into one word is the writer's work and is what the layout test checks.
PeriodRecord Entry(std::uint64_t hash, PeriodCounters counters, bool deleted = false) {
  return PeriodRecord{hash, deleted, counters};
}

// An entry's place in the list is its slot number, and std::nullopt leaves that slot not held
// while still using up its place. The list must not be longer than the row has slots.
SnapshotRow Row(std::initializer_list<std::optional<PeriodRecord>> entries) {
  SnapshotRow row;
  std::size_t s = 0;
  for (const auto& entry : entries) {
    if (entry) {
      row.entries[s] = *entry;
      row.held[s] = true;
    }
    // Advances for absent entries too; otherwise an entry after a std::nullopt would land in the
    // wrong slot.
    ++s;
  }
  return row;
}

// Writes the rows with the slots; fails the test if the writer refuses.
Bytes Write(const std::vector<SnapshotSlot>& slots, const std::vector<SnapshotRow>& rows,
            std::uint32_t rows_per_block, std::uint8_t dropped = 0) {
  Bytes bytes;
  SnapshotWriter writer;
  std::string error;
  // The EXPECT forms are needed because this function returns a value, and gtest's ASSERT macros
  // work only in functions returning void. A refusal is therefore reported, and the remaining
  // calls still run.
  EXPECT_TRUE(BeginSnapshot(SnapshotSinkToBytes(&bytes), slots, rows_per_block, &writer, &error))
      << error;
  for (const auto& row : rows) EXPECT_TRUE(AppendSnapshotRow(writer, row, &error)) << error;
  EXPECT_TRUE(FinishSnapshot(writer, dropped, &error)) << error;
  return bytes;
}

// Opens the bytes and reads every row up to `last_record`; the first status that is not kRead.
ReadOutcome ReadAll(const Bytes& bytes, std::uint64_t last_record, std::string* error) {
  SnapshotReader reader;
  ReadOutcome status = OpenSnapshot(SnapshotSourceFromBytes(bytes), &reader, error);
  for (std::uint64_t record = 2; status == ReadOutcome::kRead && record <= last_record; ++record) {
    SnapshotRow row;
    status = ReadSnapshotRow(reader, record, &row, error);
  }
  return status;
}

// The checksum as the format describes it, word by word, kept apart from the reader's.
std::uint64_t ReferenceChecksum(const Bytes& bytes, std::uint64_t seed) {
  Bytes padded = bytes;
  // Rounds up to whole 32-byte strides, one 8-byte word for each lane: 33 bytes become 64, 32 stay
  // 32, and none stay none.
  padded.resize((bytes.size() + 31) / 32 * 32, 0);
  // For a fixed word this maps different states to different results, and for a fixed state
  // different words to different results: XOR, multiplication by an odd number and rotation can
  // each be undone. A change in a single word therefore cannot cancel out later on.
  auto step = [](std::uint64_t state, std::uint64_t word) {
    const std::uint64_t mixed = (state ^ word) * 0x9E3779B97F4A7C15ULL;
    return (mixed << 31) | (mixed >> 33);
  };
  std::uint64_t lanes[4] = {seed ^ 0, seed ^ 1, seed ^ 2, seed ^ 3};
  for (std::size_t at = 0; at < padded.size(); at += 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{padded[at + i]} << (8 * i);
    // Words are dealt to the lanes in turn: the word at byte 40 is word 5 and goes to lane 1.
    lanes[(at / 8) % 4] = step(lanes[(at / 8) % 4], word);
  }
  // Starting from the unpadded length tells apart inputs that padding makes equal, such as 101
  // bytes and the same bytes with a zero after them, both padded to 128.
  std::uint64_t state = bytes.size();
  for (const std::uint64_t lane : lanes) state = step(state, lane);
  // The closing shifts and odd multiplications spread each bit over the whole result and can be
  // undone too, so two different states never end in the same checksum.
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDULL;
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ULL;
  state ^= state >> 33;
  return state;
}

void PutQuadWord(Bytes& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

TEST(SnapshotFileTest, ChecksumFindsEveryDamagedByte) {
  Bytes bytes;
  // Lengths from 0 to 100 cover the empty input, words that are only partly filled and exact
  // strides of 32, 64 and 96 bytes, where an error in padding would show.
  for (std::size_t length = 0; length <= 100; ++length) {
    EXPECT_EQ(SnapshotChecksum(bytes, 7), ReferenceChecksum(bytes, 7)) << "length " << length;
    EXPECT_NE(SnapshotChecksum(bytes, 7), SnapshotChecksum(bytes, 8)) << "length " << length;
    bytes.push_back(static_cast<std::uint8_t>(length * 37));
  }
  // Whatever a byte becomes, the checksum changes; a zero appended changes it too.
  const std::uint64_t whole = SnapshotChecksum(bytes, 0);
  // Exhaustive over single bytes: 101 positions with 255 other values each. This can be demanded
  // of every value, not just expected as likely, because each step of the checksum can be undone.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      if (value == bytes[at]) continue;
      Bytes damaged = bytes;
      damaged[at] = static_cast<std::uint8_t>(value);
      ASSERT_NE(SnapshotChecksum(damaged, 0), whole) << "byte " << at << " = " << value;
    }
  }
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_NE(SnapshotChecksum(longer, 0), whole);
}

// One week baseline of three records in blocks of two rows, byte by byte.
TEST(SnapshotFileTest, WritesTheLayoutFieldByField) {
  Bytes expected = {'Z', 'A', 'R',  'V',  'S', 'N', 'P', 0x1A,  // magic
                    3,   0,                                     // version 3
                    1,                                          // one baseline a row
                    6,                                          // six counter columns
                    2,   0,   0,    0,                          // two rows a block
                    1,   1,   0xEB, 0x07, 1,   4};              // week, current, 2027-01-04
  expected.resize(40, 0);                                       // three unused slot descriptors
  expected.insert(expected.end(), {1, 2, 3, 4, 5, 6});          // the columns, in their order
  expected.resize(56, 0);                                       // ten unused columns
  PutQuadWord(expected, ReferenceChecksum(expected, 0x534E5048));
  ASSERT_EQ(expected.size(), 64u);
  // Block 0: records 2 and 3. Record 2 plain; record 3 Deleted (bit 61), taken (bit 63), its
  // hash cut to bits 0..60, UploadK frozen (bit 31) beside a value past 65535.
  Bytes block0;
  PutEntry(block0, 0x0123456789ABCDEFULL, {100, 50, 3, 4, 5, 6});
  PutEntry(block0, 0xBFFFFFFFFFFFFFFFULL, {0x80000000U | 70000, 0x7FFFFFFF, 0, 0, 0, 65536});
  expected.insert(expected.end(), block0.begin(), block0.end());
  PutQuadWord(expected, ReferenceChecksum(block0, 0));  // seeded with the block number
  // Block 1: record 4 stale (bit 62), so every counter frozen.
  Bytes block1;
  PutEntry(block1, 0x4000000000000007ULL,
           {0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U, 0x80000001U});
  expected.insert(expected.end(), block1.begin(), block1.end());
  PutQuadWord(expected, ReferenceChecksum(block1, 1));
  Bytes trailer;
  PutLongWord(trailer, 3);  // rows
  PutLongWord(trailer, 3);  // records of slot 0
  PutLongWord(trailer, 0);
  PutLongWord(trailer, 0);
  PutLongWord(trailer, 0);
  trailer.insert(trailer.end(), {0, 0, 0, 0});  // nothing dropped, zero
  PutQuadWord(trailer, ReferenceChecksum(trailer, 0x534E5054));
  expected.insert(expected.end(), trailer.begin(), trailer.end());
  ASSERT_EQ(expected.size(), 64u + 3 * 32 + 2 * 8 + 32);

  const std::vector<SnapshotSlot> slots = {
      {PeriodKind::kWeek, BaselineRole::kCurrent, D(2027, 1, 4)}};
  PeriodRecord taken = Entry(0x1FFFFFFFFFFFFFFFULL, {70000, 0x7FFFFFFF, 0, 0, 0, 65536}, true);
  taken.frozen = 1;
  taken.taken = true;
  PeriodRecord stale = Entry(7, {0, 0, 0, 0, 0, 1});
  stale.frozen = kAllFrozen;
  stale.stale = true;
  const std::vector<SnapshotRow> rows = {
      Row({Entry(0x0123456789ABCDEFULL, {100, 50, 3, 4, 5, 6})}),
      Row({taken}),
      Row({stale}),
  };
  EXPECT_EQ(Write(slots, rows, 2), expected);

  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(expected), &reader, &error), ReadOutcome::kRead)
      << error;
  EXPECT_EQ(reader.info.version, 3);
  EXPECT_EQ(reader.info.slots, slots);
  EXPECT_EQ(reader.info.row_count, 3u);
  for (std::uint64_t record = 2; record <= 5; ++record) {
    SnapshotRow row;
    ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
    if (record <= 4) {
      EXPECT_TRUE(row.held[0]) << record;
      EXPECT_EQ(row.entries[0], rows[record - 2].entries[0]) << record;
    } else {
      EXPECT_FALSE(row.held[0]) << "past the last row, nothing is held";
    }
  }
  const KindBaselines week = KindBaselinesOf(reader.info, PeriodKind::kWeek);
  EXPECT_EQ(week, (KindBaselines{true, D(2027, 1, 4), 3, false, CivilDate{}}));
  EXPECT_FALSE(KindBaselinesOf(reader.info, PeriodKind::kMonth).has_current);
}

// Further columns, byte by byte: the week's baseline holds minutes online and feedback, the
// month's feedback alone; each column's byte names its counter and the baselines holding it.
// An entry is 8 + 4 * 8 bytes: the six, then minutes online and feedback, 0 in a baseline that
// does not hold the column whatever the writer was given; a Stale entry's columns frozen.
TEST(SnapshotFileTest, WritesFurtherColumnsFieldByField) {
  constexpr std::uint8_t kMinutes = 1U << 0;                    // TimeOnline, counter 7
  constexpr std::uint8_t kFeedback = 1U << 2;                   // Feedback, counter 9
  Bytes expected = {'Z', 'A', 'R',  'V',  'S', 'N', 'P', 0x1A,  // magic
                    3,   0,                                     // version 3
                    2,                                          // two baselines a row
                    8,                                          // eight counter columns
                    2,   0,   0,    0,                          // two rows a block
                    1,   1,   0xEB, 0x07, 1,   4,               // week, current, 2027-01-04
                    2,   1,   0xEB, 0x07, 1,   1};              // month, current, 2027-01-01
  expected.resize(40, 0);
  // The six; TimeOnline (7) held by slot 0 (bit 4); Feedback (9) by slots 0 and 1 (bits 4, 5).
  expected.insert(expected.end(), {1, 2, 3, 4, 5, 6, 0x17, 0x39});
  expected.resize(56, 0);
  PutQuadWord(expected, ReferenceChecksum(expected, 0x534E5048));
  Bytes block0;
  PutEntry(block0, 0x0123456789ABCDEFULL, {1, 2, 3, 4, 5, 6});
  PutLongWord(block0, 1000);  // minutes online
  PutLongWord(block0, 7);     // feedback
  PutEntry(block0, 5, {0, 0, 0, 0, 0, 0});
  PutLongWord(block0, 0);                  // minutes online: not the month's
  PutLongWord(block0, 0x80000003U);        // feedback 3, frozen
  PutEntry(block0, 0x4000000000000009ULL,  // Stale: every column frozen
           {0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U});
  PutLongWord(block0, 0x80000014U);
  PutLongWord(block0, 0x8000001EU);
  PutEntry(block0, 6, {0, 0, 0, 0, 0, 1});
  PutLongWord(block0, 0);
  PutLongWord(block0, 4);
  expected.insert(expected.end(), block0.begin(), block0.end());
  PutQuadWord(expected, ReferenceChecksum(block0, 0));
  Bytes block1;  // record 4: the month's baseline ended before it
  PutEntry(block1, 8, {0, 0, 0, 0, 0, 2});
  PutLongWord(block1, 5);
  PutLongWord(block1, 6);
  block1.resize(80, 0);
  expected.insert(expected.end(), block1.begin(), block1.end());
  PutQuadWord(expected, ReferenceChecksum(block1, 1));
  Bytes trailer;
  PutLongWord(trailer, 3);  // rows
  PutLongWord(trailer, 3);  // records of slot 0
  PutLongWord(trailer, 2);  // of slot 1
  trailer.resize(24, 0);
  PutQuadWord(trailer, ReferenceChecksum(trailer, 0x534E5054));
  expected.insert(expected.end(), trailer.begin(), trailer.end());
  ASSERT_EQ(expected.size(), 64u + 3 * 2 * 40 + 2 * 8 + 32);

  const std::vector<SnapshotSlot> slots = {
      {PeriodKind::kWeek, BaselineRole::kCurrent, D(2027, 1, 4), kMinutes | kFeedback},
      {PeriodKind::kMonth, BaselineRole::kCurrent, D(2027, 1, 1), kFeedback}};
  PeriodRecord stale = Entry(9, {0, 0, 0, 0, 0, 0});
  stale.frozen = kAllFrozen;
  stale.stale = true;
  std::vector<SnapshotRow> rows = {
      Row({Entry(0x0123456789ABCDEFULL, {1, 2, 3, 4, 5, 6}), Entry(5, {0, 0, 0, 0, 0, 0})}),
      Row({stale, Entry(6, {0, 0, 0, 0, 0, 1})}),
      Row({Entry(8, {0, 0, 0, 0, 0, 2}), std::nullopt}),
  };
  // Index f of FurtherWords: 0 minutes online, 2 feedback. The month is given minutes too.
  rows[0].further[0] = {1000, 11, 7, 12};
  rows[0].further[1] = {99, 0, 0x80000003U, 0};
  rows[1].further[0] = {20, 0, 30, 0};
  rows[1].further[1] = {0, 0, 4, 0};
  rows[2].further[0] = {5, 0, 6, 0};
  EXPECT_EQ(Write(slots, rows, 2), expected);

  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(expected), &reader, &error), ReadOutcome::kRead)
      << error;
  EXPECT_EQ(reader.info.slots, slots);
  EXPECT_EQ(reader.info.entry_size, 40u);
  const std::array<std::array<FurtherWords, 2>, 3> further = {{
      {FurtherWords{1000, 0, 7, 0}, FurtherWords{0, 0, 0x80000003U, 0}},
      {FurtherWords{0x80000014U, 0, 0x8000001EU, 0}, FurtherWords{0, 0, 4, 0}},
      {FurtherWords{5, 0, 6, 0}, FurtherWords{}},
  }};
  // Read twice, in and out of order: a block's columns are moved out of its entries once.
  for (const std::uint64_t record : {2ULL, 3ULL, 4ULL, 2ULL, 4ULL, 3ULL}) {
    SCOPED_TRACE(record);
    SnapshotRow row;
    ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ(row.held[s], rows[record - 2].held[s]) << s;
      EXPECT_EQ(row.entries[s], rows[record - 2].entries[s]) << s;
      EXPECT_EQ(row.further[s], further[record - 2][s]) << s;
    }
  }
}

// A block with further columns is refused for any entry the writer cannot have written: a
// column its baseline does not hold not zero, a Stale entry's column not frozen.
TEST(SnapshotFileTest, ImpossibleFurtherColumnsAreRefused) {
  const std::vector<SnapshotSlot> slots = {
      {PeriodKind::kWeek, BaselineRole::kCurrent, D(2027, 1, 4), 1U << 1},
      {PeriodKind::kMonth, BaselineRole::kCurrent, D(2027, 1, 1), 0}};
  PeriodRecord stale = Entry(9, {0, 0, 0, 0, 0, 0});
  stale.frozen = kAllFrozen;
  stale.stale = true;
  std::vector<SnapshotRow> rows = {Row({Entry(1, {1, 0, 0, 0, 0, 0}), Entry(2, {})}),
                                   Row({stale, Entry(3, {})})};
  rows[0].further[0] = {0, 40, 0, 0};
  rows[1].further[0] = {0, 50, 0, 0};
  const Bytes good = Write(slots, rows, 512);
  // Entries of 36 bytes: the week's column of e-mail at 32, the month's (none held) zero.
  const std::size_t row_at = 64;
  auto with_word = [&](std::size_t at, std::uint32_t value) {
    Bytes bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    const Bytes block(bytes.begin() + 64, bytes.begin() + 64 + 2 * 72);
    const std::uint64_t sum = ReferenceChecksum(block, 0);
    for (int i = 0; i < 8; ++i) bytes[64 + 2 * 72 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    return bytes;
  };
  std::string error;
  ASSERT_EQ(ReadAll(good, 3, &error), ReadOutcome::kRead) << error;
  const struct {
    const char* label;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"the month's e-mail, a column it does not hold", with_word(row_at + 36 + 32, 1),
       "impossible entry for record 2"},
      {"a Stale entry's e-mail not frozen", with_word(row_at + 72 + 32, 50),
       "impossible entry for record 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, 3, &error), ReadOutcome::kDamaged) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
}

// A file of an older version as it was written, byte by byte (48-byte header, no columns, the
// Deleted flag in UploadK's top bit, a lowered counter kept as 2147483647), read as version 3's
// entries: the hash's low 61 bits, the flag, and that counter frozen with the value 0.
TEST(SnapshotFileTest, ReadsVersionsOneAndTwo) {
  for (const std::uint8_t version : {1, 2}) {
    Bytes bytes = {'Z', 'A', 'R', 'V', 'S', 'N', 'P',  0x1A, version, 0, 1, 0,
                   0,   2,   0,   0,   1,   1,   0xEB, 0x07, 1,       4};  // one week baseline, 512
                                                                           // rows a block
    bytes.resize(40, 0);
    PutQuadWord(bytes, ReferenceChecksum(bytes, 0x534E5048));
    Bytes block;
    PutEntry(block, 0xFFFFFFFFFFFFFFFFULL, {0x80000000U | 70000, 0x7FFFFFFF, 0, 0, 0, 65536});
    PutEntry(block, 0x0123456789ABCDEFULL, {100, 50, 3, 4, 5, 0x7FFFFFFF});
    bytes.insert(bytes.end(), block.begin(), block.end());
    PutQuadWord(bytes, ReferenceChecksum(block, 0));
    Bytes trailer;
    PutLongWord(trailer, 2);
    PutLongWord(trailer, 2);
    trailer.resize(24, 0);
    PutQuadWord(trailer, ReferenceChecksum(trailer, 0x534E5054));
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());

    SnapshotReader reader;
    std::string error;
    ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(bytes), &reader, &error), ReadOutcome::kRead)
        << error;
    EXPECT_EQ(reader.info.version, version);
    PeriodRecord first = Entry(0x1FFFFFFFFFFFFFFFULL, {70000, 0, 0, 0, 0, 65536}, true);
    first.frozen = 1U << 1;
    PeriodRecord second = Entry(0x0123456789ABCDEFULL, {100, 50, 3, 4, 5, 0});
    second.frozen = 1U << 5;
    // Read twice, in and out of order: a block is turned into version 3's entries once.
    for (const std::uint64_t record : {2ULL, 3ULL, 2ULL, 3ULL}) {
      SnapshotRow row;
      ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
      EXPECT_EQ(row.entries[0], record == 2 ? first : second) << int{version} << " " << record;
    }
    SnapshotReader again;
    ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(bytes), &again, &error), ReadOutcome::kRead);
    for (const std::uint64_t record : {3ULL, 2ULL, 3ULL}) {
      SnapshotRow row;
      ASSERT_EQ(ReadSnapshotRow(again, record, &row, &error), ReadOutcome::kRead) << error;
      EXPECT_EQ(row.entries[0], record == 2 ? first : second) << int{version} << " " << record;
    }
  }
}

// Four baselines of different lengths, many blocks, one dropped: every row comes back.
std::vector<SnapshotSlot> FourSlots() {
  return {{PeriodKind::kWeek, BaselineRole::kCurrent, D(2027, 1, 11)},
          {PeriodKind::kWeek, BaselineRole::kPrevious, D(2027, 1, 4)},
          {PeriodKind::kMonth, BaselineRole::kCurrent, D(2027, 1, 1)},
          {PeriodKind::kMonth, BaselineRole::kPrevious, D(2026, 12, 1)}};
}

std::vector<SnapshotRow> FourRows(std::size_t count) {
  const std::size_t lengths[] = {count, count - 3, count / 2, 1};
  std::vector<SnapshotRow> rows(count);
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t s = 0; s < 4; ++s) {
      if (r >= lengths[s]) continue;
      const auto v = static_cast<std::uint32_t>(r * 10 + s);
      rows[r].entries[s] = Entry((r * 0x9E3779B97F4A7C15ULL + s) & kNameHashBits,
                                 {v, v + 1, v + 2, 0, 0x7FFFFFFF, v}, (r + s) % 3 == 0);
      rows[r].entries[s].frozen = static_cast<std::uint8_t>(r % 64);
      rows[r].held[s] = true;
    }
  }
  return rows;
}

TEST(SnapshotFileTest, RoundTripsManyBlocksAndDroppedBaselines) {
  for (const std::uint32_t rows_per_block : {1u, 3u, 7u, 512u}) {
    const std::vector<SnapshotRow> rows = FourRows(20);
    const Bytes bytes = Write(FourSlots(), rows, rows_per_block, 0x08);  // month previous dropped
    SnapshotReader reader;
    std::string error;
    ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(bytes), &reader, &error), ReadOutcome::kRead)
        << error;
    EXPECT_EQ(reader.info.record_counts, (std::array<std::uint64_t, 4>{20, 17, 10, 1}));
    EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kWeek),
              (KindBaselines{true, D(2027, 1, 11), 20, true, D(2027, 1, 4)}));
    EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kMonth),
              (KindBaselines{true, D(2027, 1, 1), 10, false, CivilDate{}}));
    // Read out of order too: a block is fetched again when needed.
    for (const std::uint64_t record : {21ULL, 2ULL, 13ULL, 12ULL, 3ULL, 20ULL}) {
      SnapshotRow row;
      ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
      EXPECT_EQ(row.held, rows[record - 2].held) << record;
      EXPECT_EQ(row.entries, rows[record - 2].entries) << record;
    }
  }
  // A dropped current baseline takes its previous one with it.
  const Bytes bytes = Write(FourSlots(), FourRows(5), 2, 0x01);
  SnapshotReader reader;
  std::string error;
  ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(bytes), &reader, &error), ReadOutcome::kRead);
  EXPECT_EQ(KindBaselinesOf(reader.info, PeriodKind::kWeek), KindBaselines{});
}

// A writer put back at a checkpoint (its sink cut back to the bytes it had then) and fed the
// real rows writes what a writer that never took the others writes: across blocks, from the
// start, and after rows that ended every baseline.
TEST(SnapshotFileTest, AWriterRolledBackWritesAsIfTheRowsSinceWereNeverTaken) {
  const std::vector<SnapshotRow> rows = FourRows(20);
  const std::vector<SnapshotRow> others = FourRows(30);
  for (const std::uint32_t rows_per_block : {3u, 512u}) {
    for (const std::size_t at : {0u, 4u, 10u}) {
      SCOPED_TRACE(std::to_string(rows_per_block) + " rows per block, checkpoint at row " +
                   std::to_string(at));
      Bytes bytes;
      SnapshotWriter writer;
      std::string error;
      ASSERT_TRUE(
          BeginSnapshot(SnapshotSinkToBytes(&bytes), FourSlots(), rows_per_block, &writer, &error));
      for (std::size_t r = 0; r < at; ++r) ASSERT_TRUE(AppendSnapshotRow(writer, rows[r], &error));
      SnapshotCheckpoint checkpoint;
      CheckpointSnapshot(writer, &checkpoint);
      const std::size_t size = bytes.size();
      for (std::size_t r = at; r < at + 7; ++r) {
        ASSERT_TRUE(AppendSnapshotRow(writer, others[r], &error)) << error;
      }
      ASSERT_TRUE(AppendSnapshotRow(writer, Row({}), &error));  // every baseline ended
      RollBackSnapshot(writer, checkpoint);
      bytes.resize(size);
      for (std::size_t r = at; r < rows.size(); ++r) {
        ASSERT_TRUE(AppendSnapshotRow(writer, rows[r], &error)) << error;
      }
      ASSERT_TRUE(FinishSnapshot(writer, 0, &error)) << error;
      EXPECT_EQ(bytes, Write(FourSlots(), rows, rows_per_block));
    }
  }
}

TEST(SnapshotFileTest, MemoryIsAFewBlocksWhateverTheSize) {
  const std::vector<SnapshotRow> rows = FourRows(5000);
  Bytes bytes;
  SnapshotWriter writer;
  std::string error;
  ASSERT_TRUE(BeginSnapshot(SnapshotSinkToBytes(&bytes), FourSlots(), kSnapshotRowsPerBlock,
                            &writer, &error));
  std::size_t largest_block = 0;
  for (const auto& row : rows) {
    ASSERT_TRUE(AppendSnapshotRow(writer, row, &error));
    largest_block = std::max(largest_block, writer.block.capacity());
  }
  ASSERT_TRUE(FinishSnapshot(writer, 0, &error));
  // One block's rows and its checksum.
  EXPECT_LE(largest_block, kSnapshotRowsPerBlock * 4 * kSnapshotEntrySize + 8);
  EXPECT_EQ(bytes.size(), 64u + 5000 * 128 + 10 * 8 + 32);  // ten blocks of 512 rows

  SnapshotReader reader;
  ASSERT_EQ(OpenSnapshot(SnapshotSourceFromBytes(bytes), &reader, &error), ReadOutcome::kRead);
  for (std::uint64_t record = 2; record < 5002; ++record) {
    SnapshotRow row;
    ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
    ASSERT_EQ(row.entries, rows[record - 2].entries);
  }
  // Walked backwards, every block is read again, as few as there are bytes of them in one read.
  for (std::uint64_t record = 5001; record >= 2; --record) {
    SnapshotRow row;
    ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
    ASSERT_EQ(row.entries, rows[record - 2].entries) << record;
  }
  // The blocks of one read, each with its checksum.
  EXPECT_LE(reader.block.capacity(), kSnapshotReadBytes);
}

TEST(SnapshotFileTest, DamageIsFoundAndNamed) {
  const Bytes good = Write(FourSlots(), FourRows(9), 4);  // blocks of 4, 4 and 1 rows
  ASSERT_EQ(good.size(), 64u + 9 * 128 + 3 * 8 + 32);

  // Every length short of the whole file, and one byte more.
  for (std::size_t length = 0; length <= good.size(); ++length) {
    if (length == good.size()) continue;
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    std::string error;
    EXPECT_EQ(ReadAll(cut, 10, &error), ReadOutcome::kDamaged) << "length " << length;
  }
  Bytes longer = good;
  longer.push_back(0);
  std::string error;
  EXPECT_EQ(ReadAll(longer, 10, &error), ReadOutcome::kDamaged);

  // Every byte flipped, each bit in turn: found when opened or when its block is reached.
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes flipped = good;
      flipped[at] ^= static_cast<std::uint8_t>(1 << bit);
      ASSERT_EQ(ReadAll(flipped, 10, &error), ReadOutcome::kDamaged)
          << "byte " << at << " bit " << bit;
    }
  }

  // Each way it is damaged, by name.
  auto with_header = [&](std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes,
                         bool fix_crc) {
    Bytes bytes = good;
    for (const auto& [at, value] : changes) bytes[at] = value;
    if (fix_crc) {
      const std::uint64_t sum =
          ReferenceChecksum(Bytes(bytes.begin(), bytes.begin() + 56), 0x534E5048);
      for (int i = 0; i < 8; ++i) bytes[56 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    return bytes;
  };
  Bytes block_flipped = good;
  block_flipped[64 + 4 * 128 + 8 + 200] ^= 0x10;  // in block 1
  struct {
    const char* label;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"empty", {}, "too short: 0 bytes, a snapshot file has at least 80"},
      {"another file", Bytes{'M', 'Z', 0x90, 0}, "bad magic: not a Zarvine snapshot file"},
      {"the magic alone", Bytes(good.begin(), good.begin() + 8),
       "too short: 8 bytes, a snapshot file has at least 80"},
      {"the magic and version 3 alone", Bytes(good.begin(), good.begin() + 10),
       "too short: 10 bytes, a snapshot file has at least 96"},
      {"cut after the header", Bytes(good.begin(), good.begin() + 100), "trailer checksum failed"},
      {"the last block cut",
       [&] {
         Bytes bytes(good.begin(), good.end() - 32 - 8);
         bytes.insert(bytes.end(), good.end() - 32, good.end());
         return bytes;
       }(),
       "too short: 1264 bytes, its trailer gives 1272"},
      {"a newer version", with_header({{8, 4}}, true),
       "version 4 is newer than this Zarvine reads (3)"},
      {"a newer version, another header", with_header({{8, 9}}, false),
       "version 9 is newer than this Zarvine reads (3)"},
      {"version 0", with_header({{8, 0}}, true), "version 0 does not exist"},
      {"a header byte flipped", with_header({{10, 3}}, false), "header checksum failed"},
      {"five baselines", with_header({{10, 5}}, true), "impossible header"},
      // Baseline 0's Kind byte (offset 16): 1 is a week, 2 a month, no other is a kind.
      {"a baseline of kind 0", with_header({{16, 0}}, true),
       "impossible header: baseline 0 has kind 0 and role 1"},
      {"a baseline of kind 3", with_header({{16, 3}}, true),
       "impossible header: baseline 0 has kind 3 and role 1"},
      {"the current week's baseline read as a month's", with_header({{16, 2}}, true),
       "impossible header: two month baselines in one role"},
      {"five columns", with_header({{11, 5}, {44, 0}}, true), "impossible header: 5 columns"},
      {"the six columns out of their order", with_header({{41, 3}, {42, 2}}, true),
       "impossible header: column 1 is 3"},
      {"a seventh column not named", with_header({{11, 7}}, true),
       "impossible header: column 6 is 0"},
      {"a seventh column named one of the six", with_header({{11, 7}, {46, 2}}, true),
       "impossible header: column 6 is 2"},
      {"seventeen columns", with_header({{11, 17}}, true), "impossible header: 17 columns"},
      // A further column's byte: its counter (7..10) in bits 0..3, the slots holding it above.
      {"a further column no baseline holds", with_header({{11, 7}, {46, 7}}, true),
       "impossible header: column 6 is 7"},
      {"a further column of no counter this Zarvine knows",
       with_header({{11, 7}, {46, 0xFB}}, true), "impossible header: column 6 is 251"},
      {"a further column twice", with_header({{11, 8}, {46, 0xF7}, {47, 0xF7}}, true),
       "impossible header: column 7 is 247"},
      {"the further columns out of their order",
       with_header({{11, 8}, {46, 0xF8}, {47, 0xF7}}, true), "impossible header: column 7 is 247"},
      {"a previous baseline without its current one's column",
       with_header({{11, 7}, {46, 0xD7}}, true),
       "impossible header: the previous week baseline holds other columns than the current one"},
      {"a column named past ColumnCount", with_header({{50, 7}}, true),
       "impossible header: column 10 is 7"},
      {"a block byte flipped", block_flipped, "checksum failed at block 1 (records 6 to 9)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, 10, &error), ReadOutcome::kDamaged) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
}

// Four baselines of 12, 11, 12 and 10 records in blocks of four rows: blocks 0 (records 2 to 5)
// and 1 (6 to 9) are held by every slot; in block 2 (10 to 13) slot 3 ends after record 11 and
// slot 1 after record 12. Every name hash sets its words' top bits, every other counter is
// 0x7FFFFFFF and a third of the entries are Deleted: all that a held entry may hold.
constexpr std::uint32_t kMixedRowsPerBlock = 4;

Bytes MixedLengths() {
  const std::size_t lengths[] = {12, 11, 12, 10};
  std::vector<SnapshotRow> rows(12);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t s = 0; s < 4; ++s) {
      if (r >= lengths[s]) continue;
      const auto v = static_cast<std::uint32_t>(r * 10 + s);
      // Complementing a small number sets all the high bits, and r * 4 + s differs for each cell,
      // so the hashes stay distinct: row 0, slot 0 gets all ones.
      rows[r].entries[s] = Entry(~std::uint64_t{r * 4 + s},
                                 {v, 0x7FFFFFFF, v, 0x7FFFFFFF, v, 0x7FFFFFFF}, (r + s) % 3 == 0);
      rows[r].held[s] = true;
    }
  }
  return Write(FourSlots(), rows, kMixedRowsPerBlock);
}

// MixedLengths' file as version 2 laid it out: the same blocks after a 48-byte header with no
// columns (the entries' bytes as they are: a version 2 reader sees only hashes and counters).
Bytes AsVersionTwo(const Bytes& bytes) {
  Bytes old(bytes.begin(), bytes.begin() + 40);
  old[8] = 2;
  old[11] = 0;
  PutQuadWord(old, ReferenceChecksum(old, 0x534E5048));
  old.insert(old.end(), bytes.begin() + 64, bytes.end());
  return old;
}

// Where byte `at` of row `row`'s entry for slot `slot` is in MixedLengths' file (its header
// `header` bytes).
std::size_t MixedEntryByte(std::size_t row, std::size_t slot, std::size_t at,
                           std::size_t header = 64) {
  const std::size_t block = row / kMixedRowsPerBlock;
  return header + block * (kMixedRowsPerBlock * 128 + 8) + (row % kMixedRowsPerBlock) * 128 +
         slot * 32 + at;
}

// Gives block `block` of MixedLengths' file (of `rows` rows) the checksum its bytes now have.
void FixMixedBlockChecksum(Bytes& bytes, std::size_t block, std::size_t rows, std::size_t header) {
  const std::size_t first = MixedEntryByte(block * kMixedRowsPerBlock, 0, 0, header);
  const std::size_t end = first + rows * 128;
  const std::uint64_t sum =
      ReferenceChecksum(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                        block);
  for (int i = 0; i < 8; ++i) bytes[end + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// In a version 1 or 2 file, a held entry's counter may not set its top bit but for UploadK's
// (the Deleted flag).
TEST(SnapshotFileTest, ImpossibleEntriesAreFoundWhereverTheBlockEnds) {
  const Bytes good = AsVersionTwo(MixedLengths());
  ASSERT_EQ(good.size(), 48u + 12 * 128 + 3 * 8 + 32);
  struct Damage {
    std::size_t row;
    std::size_t slot;
    std::size_t at;     // byte of the entry
    std::uint8_t bits;  // OR-ed into it
  };
  struct {
    const char* label;
    std::vector<Damage> damages;
    bool fix_checksum;
    std::string error;  // empty: the file reads
  } cases[] = {
      {"all that a held entry may hold", {}, true, ""},
      {"a Deleted flag set in a held entry", {{5, 0, 11, 0x80}}, true, ""},
      // Top bits of the counters, in blocks every slot holds.
      {"DownloadK, first row of block 0, slot 0",
       {{0, 0, 15, 0x80}},
       true,
       "impossible entry for record 2"},
      {"DownloadFiles, last row of block 0, slot 0",
       {{3, 0, 23, 0x80}},
       true,
       "impossible entry for record 5"},
      {"UploadFiles, first row of block 1, slot 3",
       {{4, 3, 19, 0x80}},
       true,
       "impossible entry for record 6"},
      {"Calls, last row of block 1, slot 3",
       {{7, 3, 31, 0x80}},
       true,
       "impossible entry for record 9"},
      {"Posts, a middle row of block 1, slot 1",
       {{5, 1, 27, 0x80}},
       true,
       "impossible entry for record 7"},
      {"two in one block: the first record is named",
       {{6, 2, 15, 0x80}, {5, 0, 31, 0x80}},
       true,
       "impossible entry for record 7"},
      // Block 2, where slots end.
      {"DownloadK, a row of block 2 every slot holds",
       {{8, 2, 15, 0x80}},
       true,
       "impossible entry for record 10"},
      {"Calls, in slot 1's last record",
       {{10, 1, 31, 0x80}},
       true,
       "impossible entry for record 12"},
      {"a name byte past slot 3's end", {{10, 3, 0, 0x01}}, true, "impossible entry for record 12"},
      {"a Deleted flag past slot 1's end",
       {{11, 1, 11, 0x80}},
       true,
       "impossible entry for record 13"},
      {"held and past the end: the first record is named",
       {{11, 3, 31, 0x80}, {9, 0, 27, 0x80}},
       true,
       "impossible entry for record 11"},
      // The checksum is checked first.
      {"a bad checksum and an impossible held entry",
       {{6, 0, 15, 0x80}},
       false,
       "checksum failed at block 1 (records 6 to 9)"},
      {"a bad checksum and an entry past its end",
       {{11, 3, 8, 0x01}},
       false,
       "checksum failed at block 2 (records 10 to 13)"},
  };
  for (const auto& c : cases) {
    Bytes bytes = good;
    for (const Damage& damage : c.damages) {
      bytes[MixedEntryByte(damage.row, damage.slot, damage.at, 48)] |= damage.bits;
    }
    if (c.fix_checksum) {
      for (std::size_t block = 0; block < 3; ++block) FixMixedBlockChecksum(bytes, block, 4, 48);
    }
    std::string error;
    const ReadOutcome status = ReadAll(bytes, 13, &error);
    if (c.error.empty()) {
      EXPECT_EQ(status, ReadOutcome::kRead) << c.label << ": " << error;
      continue;
    }
    EXPECT_EQ(status, ReadOutcome::kDamaged) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
}

// From version 3 on a counter's top bit is its Frozen mark and the name field's top bits the
// entry's marks: only an entry past its baseline's end that is not zero is impossible.
TEST(SnapshotFileTest, ImpossibleEntriesOfVersionThreeArePastAnEnd) {
  const Bytes good = MixedLengths();
  ASSERT_EQ(good.size(), 64u + 12 * 128 + 3 * 8 + 32);
  struct {
    const char* label;
    std::size_t row, slot, at;
    std::uint8_t bits;
    std::string error;  // empty: the file reads
  } cases[] = {
      {"Deleted and Taken in a held entry", 5, 0, 7, 0xA0, ""},
      {"DownloadK frozen in a held entry", 0, 0, 15, 0x80, ""},
      {"Calls frozen in slot 1's last record", 10, 1, 31, 0x80, ""},
      {"a name byte past slot 3's end", 10, 3, 0, 0x01, "impossible entry for record 12"},
      {"a mark past slot 1's end", 11, 1, 7, 0x40, "impossible entry for record 13"},
      {"a Frozen bit past slot 1's end", 11, 1, 11, 0x80, "impossible entry for record 13"},
      {"Stale without every counter frozen", 6, 2, 7, 0x40, "impossible entry for record 8"},
  };
  for (const auto& c : cases) {
    Bytes bytes = good;
    bytes[MixedEntryByte(c.row, c.slot, c.at)] |= c.bits;
    for (std::size_t block = 0; block < 3; ++block) FixMixedBlockChecksum(bytes, block, 4, 64);
    std::string error;
    const ReadOutcome status = ReadAll(bytes, 13, &error);
    if (c.error.empty()) {
      EXPECT_EQ(status, ReadOutcome::kRead) << c.label << ": " << error;
      continue;
    }
    EXPECT_EQ(status, ReadOutcome::kDamaged) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
}

TEST(SnapshotFileTest, WriterRefusesWhatNoReaderCouldRead) {
  const SnapshotSlot week{PeriodKind::kWeek, BaselineRole::kCurrent, D(2027, 1, 4)};
  const SnapshotSlot last_week{PeriodKind::kWeek, BaselineRole::kPrevious, D(2026, 12, 28)};
  const SnapshotSlot last_month{PeriodKind::kMonth, BaselineRole::kPrevious, D(2026, 12, 1)};
  // Each set of slots breaks a rule that BeginSnapshot checks before it writes. 2027 is no leap
  // year, so 29 February is no real day. The five slots also repeat roles, yet the message is
  // about their number, so the count is checked first.
  struct {
    const char* label;
    std::vector<SnapshotSlot> slots;
    std::string error;
  } cases[] = {
      {"a previous baseline alone",
       {last_week},
       "cannot keep these baselines: a previous week baseline without a current one"},
      {"a previous month beside a current week",
       {week, last_month},
       "cannot keep these baselines: a previous month baseline without a current one"},
      {"the same baseline twice",
       {week, week},
       "cannot keep these baselines: two week baselines in one role"},
      {"no real day",
       {SnapshotSlot{PeriodKind::kWeek, BaselineRole::kCurrent, D(2027, 2, 29)}},
       "cannot keep these baselines: baseline 0 has no real day"},
      {"five baselines",
       {week, last_week, week, last_week, week},
       "cannot keep these baselines: more than four baselines"},
  };
  for (const auto& c : cases) {
    Bytes bytes;
    SnapshotWriter writer;
    std::string error;
    EXPECT_FALSE(BeginSnapshot(SnapshotSinkToBytes(&bytes), c.slots, 512, &writer, &error))
        << c.label;
    EXPECT_EQ(error, c.error) << c.label;
    // A refusal must come before the first byte goes to the sink, or the caller would be left with
    // the start of a file.
    EXPECT_TRUE(bytes.empty()) << c.label;
  }

  // A baseline's records are a run from record 2: a hole is refused.
  Bytes bytes;
  SnapshotWriter writer;
  std::string error;
  const std::vector<SnapshotSlot> two = {week, last_week};
  ASSERT_TRUE(BeginSnapshot(SnapshotSinkToBytes(&bytes), two, 512, &writer, &error));
  // Slot 1 holds record 2, ends at record 3 and tries to come back at record 4. The trailer keeps
  // just a count for each slot, so a gap could not be told from an entry that is really there.
  ASSERT_TRUE(AppendSnapshotRow(writer, Row({Entry(1, {}), Entry(2, {})}), &error));
  ASSERT_TRUE(AppendSnapshotRow(writer, Row({Entry(1, {}), std::nullopt}), &error));
  EXPECT_FALSE(AppendSnapshotRow(writer, Row({Entry(1, {}), Entry(2, {})}), &error));
  EXPECT_EQ(error, "record 4 follows the end of its baseline");

  // A sink that fails stops the writer.
  SnapshotSink failing;
  failing.write = [](std::span<const std::uint8_t>, std::string* why) {
    *why = "cannot write: No space left on device";
    return false;
  };
  // BeginSnapshot already writes to the sink, so the failure shows here, with the sink's own
  // message passed on unchanged.
  EXPECT_FALSE(BeginSnapshot(failing, two, 512, &writer, &error));
  EXPECT_EQ(error, "cannot write: No space left on device");
  // One row does not fill a block of 512, so this refusal comes from the failure the writer
  // remembers and not from another attempt to write.
  EXPECT_FALSE(AppendSnapshotRow(writer, Row({Entry(1, {}), Entry(2, {})}), &error));
  EXPECT_EQ(error, "an earlier write failed");
  EXPECT_FALSE(FinishSnapshot(writer, 0, &error));
}

TEST(SnapshotFileTest, FilesMissingUnreadableOrWritten) {
  TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  SnapshotReader reader;
  std::string error;
  EXPECT_EQ(OpenSnapshotFile(directory.PathOf("ZARVINE.SNP"), &reader, &error),
            ReadOutcome::kMissing);

  EXPECT_EQ(OpenSnapshotFile(directory.path, &reader, &error), ReadOutcome::kFailed);
  EXPECT_EQ(error, "not a regular file");

  // Written into a new file beside it, as a run writes it, put in its place, then read back.
  const std::string path = directory.PathOf("ZARVINE.SNP");
  ReplaceTarget target;
  ASSERT_TRUE(FindReplaceTarget(path, &target, &error)) << error;
  ReplacementFile file;
  ASSERT_TRUE(CreateReplacement(target, ".ZARVINE.SNP-", &file, &error)) << error;
  const std::vector<SnapshotRow> rows = FourRows(700);
  SnapshotWriter writer;
  ASSERT_TRUE(BeginSnapshot(SnapshotSinkToReplacement(&file), FourSlots(), kSnapshotRowsPerBlock,
                            &writer, &error));
  for (const auto& row : rows) ASSERT_TRUE(AppendSnapshotRow(writer, row, &error));
  ASSERT_TRUE(FinishSnapshot(writer, 0, &error)) << error;
  ASSERT_TRUE(CommitReplacement(file, target.path, &error)) << error;

  ASSERT_EQ(OpenSnapshotFile(path, &reader, &error), ReadOutcome::kRead) << error;
  for (std::uint64_t record = 2; record < 702; ++record) {
    SnapshotRow row;
    ASSERT_EQ(ReadSnapshotRow(reader, record, &row, &error), ReadOutcome::kRead) << error;
    ASSERT_EQ(row.entries, rows[record - 2].entries) << record;
  }

  // Cut after it was opened: the block that is gone cannot be read.
  SnapshotReader cut_reader;
  ASSERT_EQ(OpenSnapshotFile(path, &cut_reader, &error), ReadOutcome::kRead);
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  SnapshotRow row;
  EXPECT_EQ(ReadSnapshotRow(cut_reader, 600, &row, &error), ReadOutcome::kFailed);
  EXPECT_EQ(error, "cannot read: the file was cut to 1000 bytes while it was read");

  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(OpenSnapshotFile(path, &reader, &error), ReadOutcome::kFailed);
    EXPECT_EQ(error, "Permission denied");
  }
}

}  // namespace
}  // namespace zarvine
