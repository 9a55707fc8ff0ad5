// ZARVINE.SNP: the baselines of period lists, kept from run to run beside ZARVINE.CFG. It is
// read beside USERS.DAT in the same pass (row k holds record k + 2 of every baseline) and a new
// one is written as the pass goes, so neither is ever held whole. All numbers little-endian.
//
// Header, 64 bytes (versions 1 and 2: 48, without Columns, HeaderSum at 40 over bytes 0..39):
// | offset | size | field        | meaning                                                 |
// |--------|------|--------------|---------------------------------------------------------|
// | 0      | 8    | Magic        | "ZARVSNP" and 0x1A                                      |
// | 8      | 2    | Version      | Word: 3, 2 or 1 (a reader takes every version up to its |
// |        |      |              | own; a writer writes its own)                           |
// | 10     | 1    | SlotCount    | baselines in each row, 0..4                             |
// | 11     | 1    | ColumnCount  | counter columns of an entry, 6..16 (versions 1, 2: 0)   |
// | 12     | 4    | RowsPerBlock | LongWord, 1..4096: rows checked by one block checksum   |
// | 16     | 24   | Slots        | four 6-byte slot descriptors, those past SlotCount zero |
// | 40     | 16   | Columns      | the counter of each column, one byte each (below),      |
// |        |      |              | those past ColumnCount zero                             |
// | 56     | 8    | HeaderSum    | Checksum of bytes 0..55, seed 0x534E5048                |
//
// Slot descriptor, 6 bytes: one baseline.
// | offset | size | field | meaning                                        |
// |--------|------|-------|------------------------------------------------|
// | 0      | 1    | Kind  | 1 week, 2 month                                |
// | 1      | 1    | Role  | 1 current, 2 previous (only beside a current)  |
// | 2      | 2    | Year  | Word: the day the baseline was taken, 1..9999  |
// | 4      | 1    | Month | 1..12                                          |
// | 5      | 1    | Day   | 1..31, a real day of that month                |
//
// Columns: 1 UploadK, 2 DownloadK, 3 UploadFiles, 4 DownloadFiles, 5 Posts, 6 Calls. The first
// six columns are these, in this order, in every file, and every baseline holds them; a further
// counter a list ranks is one more column after them, 4 bytes more an entry: the entry is 8 +
// 4 * ColumnCount bytes. A further column's byte names its counter in bits 0..3 (7 TimeOnline,
// 8 EmailSent, 9 Feedback, 10 FilePoints; the further columns in that order, none twice) and in
// bits 4..7 the baselines that hold it: bit 4 + s for slot s (at least one, none past
// SlotCount; a kind's previous baseline holds the columns of its current one). In a baseline
// that does not hold a column, its 4 bytes of every entry are zero and say nothing.
//
// Blocks, from the end of the header: block b holds rows b * RowsPerBlock up to the next
// block's first row (the last block fewer), each row SlotCount entries in slot order, then 8
// bytes: the Checksum of the block's row bytes with seed b. Row r holds user record r + 2 of
// every baseline; a slot's entries past its RecordCount are zero bytes (any other is an
// impossible entry, as is a Stale one without every Frozen bit).
//
// Entry, 8 + 4 * ColumnCount bytes (32 with the six columns): one user record in one baseline.
// | offset | size | field     | meaning                                                     |
// |--------|------|-----------|-------------------------------------------------------------|
// | 0      | 8    | NameMarks | bits 0..60: bits 0..60 of the word hash of the stored       |
// |        |      |           | name's min(length byte, 36) characters (HashNameChars in    |
// |        |      |           | stats/baselines.h); names are compared on these 61 bits;    |
// |        |      |           | bit 61: the record's Deleted flag;                          |
// |        |      |           | bit 62: Stale (the values say nothing of the period; every  |
// |        |      |           | counter's Frozen bit is then set);                          |
// |        |      |           | bit 63: Taken (a newcomer holds the Deleted caller's record |
// |        |      |           | whose name and values these are)                            |
// | 8 + 4c | 4    | column c  | LongWord: bits 0..30 the counter (a negative one stored as  |
// |        |      |           | 0); bit 31 Frozen (the counter was found below this value,  |
// |        |      |           | which is kept: it gains nothing for the rest of the period) |
// A Stale entry has the Frozen bit of every column its baseline holds.
//
// Trailer, the last 32 bytes: what is known only at the end of the pass.
// | offset | size | field       | meaning                                                   |
// |--------|------|-------------|-----------------------------------------------------------|
// | 0      | 4    | RowCount    | LongWord: rows in the blocks                              |
// | 4      | 16   | RecordCount | four LongWords: user records each slot's baseline holds,  |
// |        |      |             | at most RowCount, the largest equal to it; past SlotCount 0|
// | 20     | 1    | Dropped     | bit s set: slot s turned out unknown after all (a         |
// |        |      |             | previous baseline the start-over test threw away)         |
// | 21     | 3    | (zero)      |                                                           |
// | 24     | 8    | TrailerSum  | Checksum of the trailer's bytes 0..23, seed 0x534E5054    |
//
// The file is exactly HeaderSize + RowCount * SlotCount * EntrySize + 8 * blocks + 32 bytes.
//
// Versions 1 and 2: entries of 32 bytes, the six counters, no marks: bytes 0..7 the name hash
// (64 bits; version 1 FNV-1a 64 of the characters, version 2 the word hash), bytes 8..31 the
// six counters as LongWords, bit 31 of UploadK the Deleted flag and every other top bit zero; a
// counter found lowered was kept as 2147483647, its value lost. A reader turns each block it
// loads into version 3's entries: the hash's bits 0..60, the Deleted flag to bit 61, and a
// counter of 2147483647 frozen with the value 0 (so it gains nothing and counts 0 in the `last`
// lists too). The file it writes is version 3: every entry it copies from a version 1 file takes
// ConvertedNameHash (the word hash of the record's name now where the entry's FNV-1a hash is the
// name's now, otherwise one that keeps the entries' equalities), so every comparison a baseline
// is made for keeps its answer.
//
// Checksum (64 bits, as fast as reading the bytes): the bytes are taken as little-endian 64-bit
// words, the last 32 bytes zero-padded; word i of every 32 bytes goes to lane i (0..3), which
// starts at seed xor i and steps s = rotl64((s xor word) * 0x9E3779B97F4A7C15, 31). Then s
// starts at the byte count and steps with lanes 0..3 in turn, and is finished with s ^= s >> 33,
// s *= 0xFF51AFD7ED558CCD, s ^= s >> 33, s *= 0xC4CEB9FE1A85EC53, s ^= s >> 33. Every step is
// one-to-one in the word for a fixed state and in the state for a fixed word, so damage inside
// one 8-byte word (any one damaged byte) always changes the checksum.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "stats/baselines.h"
#include "stats/periods.h"

namespace zarvine {

inline constexpr char kSnapshotFileName[] = "ZARVINE.SNP";
inline constexpr std::uint16_t kSnapshotVersion = 3;
inline constexpr std::size_t kSnapshotHeaderSize = 64;     // version 3's
inline constexpr std::size_t kSnapshotOldHeaderSize = 48;  // versions 1 and 2
inline constexpr std::size_t kSnapshotColumnCount = 6;     // the counter columns kept
inline constexpr std::size_t kSnapshotMaxColumns = 16;
inline constexpr std::size_t kSnapshotTrailerSize = 32;
inline constexpr std::size_t kSnapshotEntrySize = 32;
inline constexpr std::size_t kSnapshotMaxSlots = 4;
static_assert(kSnapshotMaxSlots == 2 * kPeriodKindCount,
              "ZARVINE.SNP's header holds four baseline descriptors, a current and a previous "
              "baseline of each kind of period: another kind needs a new version of the file "
              "with room for its descriptors");
inline constexpr std::uint64_t kFirstSnapshotRecord = 2;     // row 0 holds user record 2
inline constexpr std::uint32_t kSnapshotRowsPerBlock = 512;  // what the writer uses
inline constexpr std::uint32_t kSnapshotMaxRowsPerBlock = 4096;

/// The file's checksum of the bytes with the seed, as the table above defines it.
std::uint64_t SnapshotChecksum(std::span<const std::uint8_t> bytes, std::uint64_t seed);

enum class BaselineRole { kCurrent, kPrevious };

/// One baseline of the file.
struct SnapshotSlot {
  PeriodKind kind = PeriodKind::kWeek;
  BaselineRole role = BaselineRole::kCurrent;
  CivilDate taken;
  /// The further counters' columns it holds, bit f for further counter f (FurtherWords).
  std::uint8_t further = 0;

  friend bool operator==(const SnapshotSlot&, const SnapshotSlot&) = default;
};

/// What the header and trailer say.
struct SnapshotInfo {
  int version = 0;
  std::size_t header_size = kSnapshotHeaderSize;
  std::uint32_t rows_per_block = 0;
  std::vector<SnapshotSlot> slots;  // at most kSnapshotMaxSlots
  std::uint64_t row_count = 0;
  std::array<std::uint64_t, kSnapshotMaxSlots> record_counts{};
  std::uint8_t dropped = 0;  // bit s: slot s is unknown
  std::uint8_t further = 0;  // the further columns of the file: those some slot holds
  std::size_t entry_size = kSnapshotEntrySize;  // 8 + 4 * ColumnCount
};

/// The size of an entry with the six columns and those of `further`.
constexpr std::size_t SnapshotEntrySize(std::uint8_t further) {
  return kSnapshotEntrySize + 4 * static_cast<std::size_t>(std::popcount(further));
}

/// How the file's name hashes were made: FNV-1a in version 1, the word hash from version 2 (and
/// for no file at all, version 0).
inline NameHashKind SnapshotNameHash(const SnapshotInfo& info) {
  return info.version == 1 ? NameHashKind::kFnv1a : NameHashKind::kWords;
}

/// The slot holding the kind's baseline in that role: -1 when there is none, or it was dropped,
/// or (for a previous one) its kind's current baseline is none.
int FindSnapshotSlot(const SnapshotInfo& info, PeriodKind kind, BaselineRole role);

/// The kind's baselines as the file holds them.
KindBaselines KindBaselinesOf(const SnapshotInfo& info, PeriodKind kind);

/// Every slot's entry for one user record. `held[s]` is false where slot s's baseline holds no
/// such record (it ended before it); the entry is then all zero.
struct SnapshotRow {
  std::array<PeriodRecord, kSnapshotMaxSlots> entries{};
  std::array<bool, kSnapshotMaxSlots> held{};
  /// Each entry's further columns, those its baseline holds (the others 0).
  std::array<FurtherWords, kSnapshotMaxSlots> further{};
};

/// Bytes to read from, at any offset: a file descriptor or bytes in memory. `read_at` fills all
/// of `into` from `offset` or fails with the reason.
struct SnapshotSource {
  std::uint64_t size = 0;
  std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into, std::string* error)>
      read_at;
};

/// Reads `bytes`, which must outlive every use of the source.
SnapshotSource SnapshotSourceFromBytes(std::span<const std::uint8_t> bytes);

/// About how many bytes of whole blocks a reader reads at a time (at least one block).
inline constexpr std::size_t kSnapshotReadBytes = std::size_t{1} << 17;

/// A streaming reader: the header and trailer are checked when it is opened, each block's
/// checksum when a row of it is first read. Blocks are read about kSnapshotReadBytes at a time
/// (one read where the file is walked in record order): memory is that much, whatever the
/// file's size.
struct SnapshotReader {
  SnapshotSource source;
  SnapshotInfo info;
  std::vector<std::uint8_t> block;     // the blocks read last, each with its checksum
  std::uint64_t read_first_block = 0;  // the first of them,
  std::uint64_t read_blocks = 0;       // how many
  std::vector<bool> converted;         // of those, the ones turned into version 3's entries
  std::size_t loaded_at = 0;           // the block in use: its first row's place in `block`,
  std::uint64_t loaded_first_row = 0;  // its rows: from this one,
  std::uint64_t loaded_rows = 0;       // this many (0 while none is loaded)
  std::uint64_t all_held_rows = 0;     // rows every slot holds (the fewest records of any)
  std::uint8_t all_held = 0;           // a bit for each slot
  // A file with further columns: each entry's 32 bytes of the six are moved together in its
  // block when the block is loaded (read as those of a file of six), and its further columns
  // go here, SlotCount entries a row, rows_per_block rows a block read; the loaded block's rows
  // from `loaded_further_at` on.
  std::vector<FurtherWords> further;
  std::size_t loaded_further_at = 0;
};

/// Checks the header and trailer of the source. kDamaged names what is wrong ("too short: 20
/// bytes, a snapshot file has at least 80", "bad magic", "version 3 is newer than this Zarvine
/// reads (2)", "header checksum failed", ...); the caller adds the file's name and the remedy.
ReadOutcome OpenSnapshot(SnapshotSource source, SnapshotReader* reader, std::string* error);

/// OpenSnapshot over the file at `path`, which the reader keeps open until it is destroyed.
/// kMissing for no such file; kFailed for a directory, no permission or anything that is no
/// regular file, with the reason.
ReadOutcome OpenSnapshotFile(const std::string& path, SnapshotReader* reader, std::string* error,
                             const FileSystem& files = {});

/// The entries for user record `record` (2, 3, ...; rows are read in any order, but in record
/// order each block is read once). Past the last row every slot holds nothing. kDamaged when
/// the block's checksum fails ("checksum failed at block 3 (records 1538 to 2049)") or an
/// entry of the block is impossible ("impossible entry for record 1600", the first such record:
/// every entry of a block is checked when it is loaded); kFailed when the bytes cannot be
/// read.
ReadOutcome ReadSnapshotRow(SnapshotReader& reader, std::uint64_t record, SnapshotRow* row,
                            std::string* error);

/// A row as the file holds it, for a pass that reads every row in record order: `entries`
/// points at its SlotCount entries of 32 bytes (valid until the next call), bit s of `held` set
/// where slot s's baseline holds the record. Past the last row `entries` is null and `held` 0.
/// Checks as ReadSnapshotRow does (the block's checksum once, the row's entries each time), so
/// DecodeSnapshotEntry may then be used on a held entry.
struct SnapshotRowBytes {
  const std::uint8_t* entries = nullptr;
  std::uint8_t held = 0;
};

/// ReadSnapshotRowBytes for a row outside the loaded block (or past the last row): the block
/// that holds it loaded and checked.
ReadOutcome LoadSnapshotRowBytes(SnapshotReader& reader, std::uint64_t record,
                                 SnapshotRowBytes* row, std::string* error);

[[gnu::always_inline]] inline ReadOutcome ReadSnapshotRowBytes(SnapshotReader& reader,
                                                               std::uint64_t record,
                                                               SnapshotRowBytes* row,
                                                               std::string* error) {
  // Below record 2 the index wraps past every block.
  const std::uint64_t index = record - kFirstSnapshotRecord;
  const std::uint64_t in_block = index - reader.loaded_first_row;
  if (in_block >= reader.loaded_rows) [[unlikely]] {
    return LoadSnapshotRowBytes(reader, record, row, error);
  }
  const std::size_t slot_count = reader.info.slots.size();
  row->entries = reader.block.data() + reader.loaded_at +
                 static_cast<std::size_t>(in_block) * slot_count * kSnapshotEntrySize;
  if (index < reader.all_held_rows) [[likely]] {
    row->held = reader.all_held;
    return ReadOutcome::kRead;
  }
  std::uint8_t held = 0;
  // Past SlotCount a record count is 0: no slot there holds the record.
#pragma GCC unroll 4
  for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
    held = static_cast<std::uint8_t>(held | (index < reader.info.record_counts[s] ? 1U : 0U) << s);
  }
  row->held = held;
  return ReadOutcome::kRead;
}

/// The further columns of row `record`'s entries after ReadSnapshotRowBytes read it (a row it
/// held): SlotCount FurtherWords in slot order, those a slot does not hold (or whose record it
/// does not hold) 0. All 0 in a file without further columns.
[[gnu::always_inline]] inline const FurtherWords* SnapshotRowFurther(const SnapshotReader& reader,
                                                                     std::uint64_t record) {
  static constexpr std::array<FurtherWords, kSnapshotMaxSlots> kNone{};
  const std::uint64_t in_block = record - kFirstSnapshotRecord - reader.loaded_first_row;
  if (reader.info.further == 0 || record < kFirstSnapshotRecord || in_block >= reader.loaded_rows)
      [[unlikely]] {
    return kNone.data();
  }
  return reader.further.data() + reader.loaded_further_at +
         static_cast<std::size_t>(in_block) * reader.info.slots.size();
}

/// The bits of an entry's NameMarks field (as PeriodLanes holds them).
inline constexpr std::uint64_t kEntryDeletedBit = kMarkDeleted;
inline constexpr std::uint64_t kEntryStaleBit = kMarkStale;
inline constexpr std::uint64_t kEntryTakenBit = kMarkTaken;

/// One entry of a row ReadSnapshotRowBytes checked, with the counters side by side, straight
/// from the entry's bytes (version 3's, as the reader hands every version).
[[gnu::always_inline]] inline PeriodLanes DecodeSnapshotLanes(const std::uint8_t* bytes) {
  PeriodLanes lanes;
  std::uint64_t marks;
  std::memcpy(&marks, bytes, sizeof marks);
  std::memcpy(&lanes.counters.low, bytes + 8, sizeof lanes.counters.low);
  lanes.counters.high = TwoLanesAt(bytes + 24);
  if constexpr (std::endian::native == std::endian::big) {
    marks = __builtin_bswap64(marks);
    for (int lane = 0; lane < 4; ++lane) {
      lanes.counters.low[lane] = __builtin_bswap32(lanes.counters.low[lane]);
      lanes.counters.high[lane] = __builtin_bswap32(lanes.counters.high[lane]);
    }
  }
  lanes.marks = marks;
  // (A Stale entry has every counter's Frozen bit: the reader refuses one that has not.)
  lanes.frozen.low =
      reinterpret_cast<CounterLane4>(reinterpret_cast<SignedLane4>(lanes.counters.low) >> 31);
  lanes.frozen.high =
      reinterpret_cast<CounterLane4>(reinterpret_cast<SignedLane4>(lanes.counters.high) >> 31);
  const CounterLane4 counter_bits{0x7FFFFFFFU, 0x7FFFFFFFU, 0x7FFFFFFFU, 0x7FFFFFFFU};
  lanes.counters.low &= counter_bits;
  lanes.counters.high &= counter_bits;
  return lanes;
}

/// One entry of a row ReadSnapshotRowBytes checked.
[[gnu::always_inline]] inline PeriodRecord DecodeSnapshotEntry(const std::uint8_t* bytes) {
  return RecordOf(DecodeSnapshotLanes(bytes));
}

/// Encodes one entry (32 bytes at `bytes`, version 3) from a record's lanes: its name hash
/// (bits 0..60), Deleted, Stale and Taken, and its counters (bits 0..30) with their Frozen bits.
[[gnu::always_inline]] inline void EncodeSnapshotLanes(const PeriodLanes& lanes,
                                                       std::uint8_t* bytes) {
  std::uint64_t marks = lanes.marks;
  const CounterLane4 counter_bits{0x7FFFFFFFU, 0x7FFFFFFFU, 0x7FFFFFFFU, 0x7FFFFFFFU};
  const CounterLane4 frozen_bit{0x80000000U, 0x80000000U, 0x80000000U, 0x80000000U};
  CounterLane4 low = (lanes.counters.low & counter_bits) | (lanes.frozen.low & frozen_bit);
  CounterLane4 high = (lanes.counters.high & counter_bits) | (lanes.frozen.high & frozen_bit);
  if ((marks & kEntryStaleBit) != 0) {
    low |= frozen_bit;
    high |= frozen_bit;
  }
  if constexpr (std::endian::native == std::endian::big) {
    marks = __builtin_bswap64(marks);
    for (int lane = 0; lane < 4; ++lane) {
      low[lane] = __builtin_bswap32(low[lane]);
      high[lane] = __builtin_bswap32(high[lane]);
    }
  }
  std::memcpy(bytes, &marks, sizeof marks);
  std::memcpy(bytes + 8, &low, sizeof low);
  std::memcpy(bytes + 24, &high, 8);
}

/// Encodes one entry (32 bytes, version 3).
[[gnu::always_inline]] inline void EncodeSnapshotEntry(const PeriodRecord& record,
                                                       std::span<std::uint8_t> bytes) {
  EncodeSnapshotLanes(LanesOf(record), bytes.first(kSnapshotEntrySize).data());
}

/// Where a writer's bytes go. `finish` makes them durable (fsync) and may be empty.
struct SnapshotSink {
  std::function<bool(std::span<const std::uint8_t> bytes, std::string* error)> write;
  std::function<bool(std::string* error)> finish;
};

/// Writes to the new file that is to replace ZARVINE.SNP, at its tracked size (so that a rollback
/// can cut it back), and flushes it at the end. The caller commits it over the old file.
SnapshotSink SnapshotSinkToReplacement(ReplacementFile* file);

/// Appends bytes to `bytes`.
SnapshotSink SnapshotSinkToBytes(std::vector<std::uint8_t>* bytes);

/// A streaming writer: rows are appended as the pass goes; one block is held at a time.
struct SnapshotWriter {
  SnapshotSink sink;
  std::vector<SnapshotSlot> slots;
  std::uint32_t rows_per_block = kSnapshotRowsPerBlock;
  std::vector<std::uint8_t> block;  // room for one block's rows and its checksum,
  std::size_t block_used = 0;       // the rows of the block being filled
  std::uint64_t row_count = 0;
  std::uint64_t block_number = 0;
  std::array<std::uint64_t, kSnapshotMaxSlots> record_counts{};
  bool past_end = false;    // a row held no baseline's record: every baseline has ended
  bool failed = false;      // a write failed: nothing more is written
  bool rows_whole = false;  // SnapshotRowsWhole, as the writer last worked it out
  // With further columns (some slot holds one): `block` holds each entry's 32 bytes of the six,
  // `further_block` its further columns (one FurtherWords an entry), and a block is
  // laid out as the file has it, in `wide`, when it is written.
  std::uint8_t further = 0;
  std::vector<FurtherWords> further_block;
  std::vector<std::uint8_t> wide;
  std::array<FurtherWords, kSnapshotMaxSlots> further_masks{};  // all ones where slot s holds it
  bool rows_whole_further = false;  // as `rows_whole`, for a writer of further columns
};

/// True when the writer has baselines, none has ended and every row so far held all of them:
/// the next row may then be a plain one (PlainSnapshotRow, or PlainSnapshotRowWithFurther for a
/// writer of further columns). The writer keeps the answer in `rows_whole` or
/// `rows_whole_further` (NoteRowsWhole); whoever puts its counts back (a rollback) works it out
/// again.
[[gnu::always_inline]] inline bool SnapshotRowsWhole(const SnapshotWriter& writer) {
  bool whole = !writer.slots.empty() && !writer.past_end;
  for (std::size_t s = 0; s < writer.slots.size(); ++s) {
    whole = whole && writer.record_counts[s] == writer.row_count;
  }
  return whole;
}

/// Keeps SnapshotRowsWhole in the writer: a row of further columns never takes PlainSnapshotRow.
[[gnu::always_inline]] inline void NoteRowsWhole(SnapshotWriter& writer) {
  const bool whole = SnapshotRowsWhole(writer);
  writer.rows_whole = whole && writer.further == 0;
  writer.rows_whole_further = whole && writer.further != 0;
}

/// Writes the header for these baselines (at most four, each kind and role once, a previous
/// one only beside its kind's current, real days). False with the reason when the slots are
/// not such or the sink fails.
bool BeginSnapshot(SnapshotSink sink, std::span<const SnapshotSlot> slots,
                   std::uint32_t rows_per_block, SnapshotWriter* writer, std::string* error);

/// Appends the row of the next user record (2, 3, ...). A baseline's records are the first
/// ones in a row: once a slot's entry is not held, no later row may hold one for that slot. A
/// row that holds no slot's record writes nothing: every baseline has ended.
bool AppendSnapshotRow(SnapshotWriter& writer, const SnapshotRow& row, std::string* error);

/// AppendSnapshotEntries for every row, with every check; `further` (null: every column 0) the
/// further columns of each slot's entry, `further[s]` null where `entries[s]` is (those the slot
/// does not hold are left out, and a Stale entry's are frozen).
bool AppendSnapshotEntriesChecked(SnapshotWriter& writer, const std::uint8_t* const* entries,
                                  std::string* error, const FurtherWords* const* further = nullptr);

/// Where the next row's SlotCount entries are to be written when it is a plain one: every
/// baseline holds it, as every baseline held every row before, and it is not the last of its
/// block. The caller writes them there and then calls CommitPlainSnapshotRow. Null for any other
/// row, which AppendSnapshotEntries takes with every check.
[[gnu::always_inline]] inline std::uint8_t* PlainSnapshotRow(SnapshotWriter& writer) {
  const std::size_t row_size = writer.slots.size() * kSnapshotEntrySize;
  const bool plain = writer.rows_whole && !writer.failed && writer.row_count < 0xFFFFFFFEULL &&
                     writer.block_used + row_size < std::size_t{writer.rows_per_block} * row_size;
  return plain ? writer.block.data() + writer.block_used : nullptr;
}

/// PlainSnapshotRow for a writer of further columns: `*further` is where the row's SlotCount
/// FurtherWords go, each slot's masked with its `further_masks` (a Stale entry's held columns
/// frozen already, as the reader hands them).
[[gnu::always_inline]] inline std::uint8_t* PlainSnapshotRowWithFurther(SnapshotWriter& writer,
                                                                        FurtherWords** further) {
  const std::size_t row_size = writer.slots.size() * kSnapshotEntrySize;
  const bool plain = writer.rows_whole_further && !writer.failed &&
                     writer.row_count < 0xFFFFFFFEULL &&
                     writer.block_used + row_size < std::size_t{writer.rows_per_block} * row_size;
  *further = writer.further_block.data() + writer.block_used / kSnapshotEntrySize;
  return plain ? writer.block.data() + writer.block_used : nullptr;
}

/// Takes the plain row written where PlainSnapshotRow said.
[[gnu::always_inline]] inline void CommitPlainSnapshotRow(SnapshotWriter& writer) {
  const std::size_t slot_count = writer.slots.size();
  for (std::size_t s = 0; s < slot_count; ++s) ++writer.record_counts[s];
  writer.block_used += slot_count * kSnapshotEntrySize;
  ++writer.row_count;
}

/// AppendSnapshotRow with the row's entries encoded already: `entries[s]` the 32 bytes of
/// slot s, null where the slot holds no record (one pointer for each of the writer's slots).
[[gnu::always_inline]] inline bool AppendSnapshotEntries(SnapshotWriter& writer,
                                                         const std::uint8_t* const* entries,
                                                         std::string* error) {
  std::uint8_t* const row = PlainSnapshotRow(writer);
  bool every = row != nullptr;
  for (std::size_t s = 0; s < writer.slots.size(); ++s) every = every && entries[s] != nullptr;
  if (!every) [[unlikely]] {
    return AppendSnapshotEntriesChecked(writer, entries, error);
  }
  for (std::size_t s = 0; s < writer.slots.size(); ++s) {
    std::memcpy(row + s * kSnapshotEntrySize, entries[s], kSnapshotEntrySize);
  }
  CommitPlainSnapshotRow(writer);
  return true;
}

/// What a writer has taken so far, to go back to: its counts and the rows of the block it is
/// filling (the blocks before are the sink's: the caller cuts the sink back with it).
struct SnapshotCheckpoint {
  std::uint64_t row_count = 0;
  std::uint64_t block_number = 0;
  std::array<std::uint64_t, kSnapshotMaxSlots> record_counts{};
  bool past_end = false;
  std::vector<std::uint8_t> block;
  std::vector<FurtherWords> further_block;
};

/// Remembers where the writer is (reusing the checkpoint's room for the block).
void CheckpointSnapshot(const SnapshotWriter& writer, SnapshotCheckpoint* checkpoint);

/// Puts the writer back where the checkpoint was taken: the rows appended since are taken back.
void RollBackSnapshot(SnapshotWriter& writer, const SnapshotCheckpoint& checkpoint);

/// Writes the last block and the trailer, with `dropped` (bit s: slot s turned out unknown),
/// and finishes the sink.
bool FinishSnapshot(SnapshotWriter& writer, std::uint8_t dropped, std::string* error);

}  // namespace zarvine
