#include "stats/snapshot_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "base/little_endian.h"
#include "base/message_text.h"

namespace zarvine {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'Z', 'A', 'R', 'V', 'S', 'N', 'P', 0x1A};

// Header offsets.
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kSlotCountOffset = 10;
constexpr std::size_t kRowsPerBlockOffset = 12;
constexpr std::size_t kSlotsOffset = 16;
constexpr std::size_t kSlotDescriptorSize = 6;
constexpr std::size_t kOldHeaderChecksumOffset = 40;  // versions 1 and 2
constexpr std::size_t kColumnsOffset = 40;
constexpr std::size_t kHeaderChecksumOffset = 56;
// Header and trailer start from different seeds, so one cannot simply be taken for the other.
// Blocks are seeded with their own number instead.
constexpr std::uint64_t kHeaderSeed = 0x534E5048;   // "HPNS"
constexpr std::uint64_t kTrailerSeed = 0x534E5054;  // "TPNS"
constexpr std::size_t kChecksumSize = 8;

// Trailer offsets.
constexpr std::size_t kRowCountOffset = 0;
// Four 32-bit counts, one for each possible baseline, fill bytes 4 to 19 whether or not the
// baseline is used.
constexpr std::size_t kRecordCountsOffset = 4;
// One bit for each baseline, bit 0 for the first; the three bytes after it, up to the checksum at
// 24, must be zero.
constexpr std::size_t kDroppedOffset = 20;
constexpr std::size_t kTrailerChecksumOffset = 24;

// The top bit of a 32-bit counter. In an entry's first counter it is the Deleted flag; in the
// other five it must be clear.
constexpr std::uint32_t kDeletedBit = 0x80000000U;

// The multiplier must be odd: only then can a multiplication modulo 2^64 be undone, which is what
// keeps ChecksumStep one-to-one. An even one would let different words end in the same state.
constexpr std::uint64_t kChecksumPrime = 0x9E3779B97F4A7C15ULL;

// One step of a checksum lane: for a fixed state a one-to-one function of the word, and for a
// fixed word a one-to-one function of the state, so a changed word always changes the end.
std::uint64_t ChecksumStep(std::uint64_t state, std::uint64_t word) {
  const std::uint64_t mixed = (state ^ word) * kChecksumPrime;
  // Rotates left by 31 bits. A multiplication carries changes only towards the higher bits, so the
  // rotation brings them down where the next multiplication can spread them again.
  return mixed << 31 | mixed >> 33;
}

// The four lanes of a checksum on their way through the bytes.
struct ChecksumLanes {
  std::uint64_t lane0 = 0;
  std::uint64_t lane1 = 0;
  std::uint64_t lane2 = 0;
  std::uint64_t lane3 = 0;
};

// Each lane starts from a different state. With the same start, four equal words in a group would
// leave four equal lanes; since a step is one-to-one in the state, these stay apart.
ChecksumLanes StartChecksum(std::uint64_t seed) {
  return ChecksumLanes{seed, seed ^ 0x1, seed ^ 0x2, seed ^ 0x3};
}

// Steps the lanes over `groups` whole groups of 32 bytes from `bytes`. With kCounterTopBits it
// also ORs each group's word 1 (UploadK | DownloadK << 32) into `*first_words` and words 2 and 3
// (the other four counters) into `*other_words`, in the same loop: where the groups are entries,
// the counters' top bits then show without a second walk over the bytes.
template <bool kCounterTopBits>
[[gnu::always_inline]] inline void StepChecksum(ChecksumLanes& lanes, const std::uint8_t* bytes,
                                                std::size_t groups, std::uint64_t* first_words,
                                                std::uint64_t* other_words,
                                                std::uint64_t* stale_words) {
  // The four lanes in locals, each step of one independent of the others'.
  std::uint64_t lane0 = lanes.lane0;
  std::uint64_t lane1 = lanes.lane1;
  std::uint64_t lane2 = lanes.lane2;
  std::uint64_t lane3 = lanes.lane3;
  std::uint64_t first = 0;
  std::uint64_t other = 0;
  std::uint64_t stale_marks = 0;
  for (std::size_t g = 0; g < groups; ++g, bytes += 32) {
    const std::uint64_t word0 = LoadQuadWord(bytes);
    const std::uint64_t word1 = LoadQuadWord(bytes + 8);
    const std::uint64_t word2 = LoadQuadWord(bytes + 16);
    const std::uint64_t word3 = LoadQuadWord(bytes + 24);
    lane0 = ChecksumStep(lane0, word0);
    lane1 = ChecksumStep(lane1, word1);
    lane2 = ChecksumStep(lane2, word2);
    lane3 = ChecksumStep(lane3, word3);
    if constexpr (kCounterTopBits) {
      first |= word1;
      other |= word2 | word3;
      // Version 3: whether some entry is Stale (bit 62 of word 0), for its Frozen bits to be
      // looked at then.
      stale_marks |= word0;
    }
  }
  lanes = ChecksumLanes{lane0, lane1, lane2, lane3};
  if constexpr (kCounterTopBits) {
    *first_words |= first;
    *other_words |= other;
    *stale_words |= stale_marks;
  }
}

// The checksum of `size` bytes whose whole groups of 32 the lanes have taken; `tail` is the
// rest, fewer than 32 bytes, taken zero-padded.
std::uint64_t FinishChecksum(ChecksumLanes lanes, std::span<const std::uint8_t> tail,
                             std::size_t size) {
  // Rows are whole groups and leave no tail. The header's 40 checked bytes make one group and a
  // tail of 8; the trailer's 24 are all tail.
  if (!tail.empty()) {
    std::array<std::uint8_t, 32> padded{};
    std::copy(tail.begin(), tail.end(), padded.begin());
    lanes.lane0 = ChecksumStep(lanes.lane0, LoadQuadWord(padded.data()));
    lanes.lane1 = ChecksumStep(lanes.lane1, LoadQuadWord(padded.data() + 8));
    lanes.lane2 = ChecksumStep(lanes.lane2, LoadQuadWord(padded.data() + 16));
    lanes.lane3 = ChecksumStep(lanes.lane3, LoadQuadWord(padded.data() + 24));
  }
  // The size goes in first because the tail is zero-padded: 33 bytes and the same bytes with one
  // more zero give equal lanes, and only the size tells them apart. The lanes are then folded in a
  // fixed order.
  std::uint64_t state = size;
  for (const std::uint64_t lane : {lanes.lane0, lanes.lane1, lanes.lane2, lanes.lane3}) {
    state = ChecksumStep(state, lane);
  }
  return FinishMix64(state);
}

std::size_t RowSize(std::size_t slot_count, std::size_t entry_size = kSnapshotEntrySize) {
  return slot_count * entry_size;
}

// A row's size in the file.
std::size_t FileRowSize(const SnapshotInfo& info) {
  return RowSize(info.slots.size(), info.entry_size);
}

// The block number is the seed, so a block that stands in another block's place is checked with a
// seed it was not written with.
std::uint64_t BlockChecksum(std::uint64_t block_number, std::span<const std::uint8_t> rows) {
  return SnapshotChecksum(rows, block_number);
}

// A loaded block's checksum, and whether an entry among its first rows (those every slot holds)
// sets a counter's top bit other than the Deleted flag.
struct BlockScan {
  std::uint64_t checksum = 0;
  bool held_top_bit = false;
  bool held_stale = false;  // version 3: a held entry is Stale
};

// BlockChecksum of the rows in one pass over them, which also looks at the top bits of the
// entries in the first `held_bytes` bytes (a whole number of rows: entries then start at every
// 32 bytes, one checksum group each).
BlockScan ScanBlock(std::uint64_t block_number, std::span<const std::uint8_t> rows,
                    std::size_t held_bytes) {
  ChecksumLanes lanes = StartChecksum(block_number);
  std::uint64_t first_words = 0;
  std::uint64_t other_words = 0;
  std::uint64_t stale_words = 0;
  const std::size_t held_groups = held_bytes / 32;
  const std::size_t groups = rows.size() / 32;
  StepChecksum<true>(lanes, rows.data(), held_groups, &first_words, &other_words, &stale_words);
  StepChecksum<false>(lanes, rows.data() + 32 * held_groups, groups - held_groups, nullptr, nullptr,
                      nullptr);
  BlockScan scan;
  scan.checksum = FinishChecksum(lanes, rows.subspan(32 * groups), rows.size());
  // DownloadK's top bit is bit 63 of word 1; every other counter's is bit 31 or 63 of word 2 or 3.
  scan.held_top_bit = ((first_words | other_words) & 0x8000000000000000ULL) != 0 ||
                      (other_words & 0x80000000ULL) != 0;
  scan.held_stale = (stale_words & kEntryStaleBit) != 0;
  return scan;
}

std::uint64_t BlockCount(std::uint64_t rows, std::uint32_t rows_per_block) {
  // Rounds up, so a short last block counts: 250 rows at 100 per block give 349 / 100 = 3, and no
  // rows give 0. rows_per_block must not be zero, which both DecodeHeader and BeginSnapshot make
  // sure of.
  return (rows + rows_per_block - 1) / rows_per_block;
}

// Bytes from the start of the file to block `block`; every block before it is whole.
std::uint64_t BlockOffset(const SnapshotInfo& info, std::uint64_t block) {
  return info.header_size +
         block * (std::uint64_t{info.rows_per_block} * FileRowSize(info) + kChecksumSize);
}

std::uint64_t ExpectedSize(const SnapshotInfo& info) {
  return info.header_size + info.row_count * FileRowSize(info) +
         kChecksumSize * BlockCount(info.row_count, info.rows_per_block) + kSnapshotTrailerSize;
}

// Empty when the slots may stand in one file; else what is wrong with them.
std::string SlotProblem(std::span<const SnapshotSlot> slots) {
  if (slots.size() > kSnapshotMaxSlots) return "more than four baselines";
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (!IsRealDay(slots[s].taken)) return "baseline " + std::to_string(s) + " has no real day";
    if ((slots[s].further & ~kEveryFurtherColumn) != 0) {
      return "baseline " + std::to_string(s) + " holds a column of no further counter";
    }
    bool has_current = false;
    for (std::size_t t = 0; t < slots.size(); ++t) {
      if (t != s && slots[t].kind == slots[s].kind && slots[t].role == slots[s].role) {
        return "two " + std::string(PeriodKindName(slots[s].kind)) + " baselines in one role";
      }
      if (slots[t].kind == slots[s].kind && slots[t].role == BaselineRole::kCurrent) {
        has_current = true;
        if (slots[t].further != slots[s].further) {
          return "the previous " + std::string(PeriodKindName(slots[s].kind)) +
                 " baseline holds other columns than the current one";
        }
      }
    }
    if (!has_current) {
      return "a previous " + std::string(PeriodKindName(slots[s].kind)) +
             " baseline without a current one";
    }
  }
  return {};
}

}  // namespace

namespace {

// The kind whose descriptors carry the Kind byte `byte`; null for none.
const PeriodKindRow* SnapshotKindRow(std::uint8_t byte) {
  for (const PeriodKindRow& row : kPeriodKinds) {
    if (row.snapshot_kind == byte) return &row;
  }
  return nullptr;
}

// Rows count from 0 and records from kFirstSnapshotRecord. `end_row` is one past the last row, so
// the range must hold at least one row.
std::string RecordRange(std::uint64_t first_row, std::uint64_t end_row) {
  return "records " + std::to_string(first_row + kFirstSnapshotRecord) + " to " +
         std::to_string(end_row - 1 + kFirstSnapshotRecord);
}

ReadOutcome Damaged(std::string* error, std::string what) {
  *error = std::move(what);
  return ReadOutcome::kDamaged;
}

// The version word of a header that passed the magic.
std::uint16_t HeaderVersion(std::span<const std::uint8_t> header) {
  return ReadWord(header, kVersionOffset);
}

// The header's size for its version (a newer one than this Zarvine reads: 0).
std::size_t HeaderSizeOf(std::uint16_t version) {
  if (version == 1 || version == 2) return kSnapshotOldHeaderSize;
  return version == kSnapshotVersion ? kSnapshotHeaderSize : 0;
}

ReadOutcome NewerVersion(std::string* error, std::uint16_t version) {
  return Damaged(error, "version " + std::to_string(version) +
                            " is newer than this Zarvine reads (" +
                            std::to_string(kSnapshotVersion) + ")");
}

// `header` holds the header's bytes for its version (HeaderSizeOf).
ReadOutcome DecodeHeader(std::span<const std::uint8_t> header, SnapshotInfo* info,
                         std::string* error) {
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) {
    return Damaged(error, "bad magic: not a Zarvine snapshot file");
  }
  const std::uint16_t version = HeaderVersion(header);
  if (version > kSnapshotVersion) return NewerVersion(error, version);
  if (version < 1) return Damaged(error, "version 0 does not exist");
  const std::size_t sum_at =
      version < kSnapshotVersion ? kOldHeaderChecksumOffset : kHeaderChecksumOffset;
  if (SnapshotChecksum(header.first(sum_at), kHeaderSeed) != ReadQuadWord(header, sum_at)) {
    return Damaged(error, "header checksum failed");
  }
  info->version = version;
  info->header_size = HeaderSizeOf(version);
  // Versions 1 and 2 share the layout; they differ in how NameHash is made (SnapshotNameHash).
  const std::size_t slot_count = header[kSlotCountOffset];
  const std::size_t column_count = header[kSlotCountOffset + 1];
  info->rows_per_block = ReadLongWord(header, kRowsPerBlockOffset);
  if (slot_count > kSnapshotMaxSlots || info->rows_per_block < 1 ||
      info->rows_per_block > kSnapshotMaxRowsPerBlock) {
    return Damaged(error, "impossible header");
  }
  if (version < kSnapshotVersion && column_count != 0) return Damaged(error, "impossible header");
  if (version == kSnapshotVersion &&
      (column_count < kSnapshotColumnCount || column_count > kSnapshotMaxColumns)) {
    return Damaged(error, "impossible header: " + std::to_string(column_count) + " columns");
  }
  info->slots.clear();
  for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
    const std::size_t at = kSlotsOffset + s * kSlotDescriptorSize;
    const std::uint8_t kind = header[at];
    const std::uint8_t role = header[at + 1];
    if (s >= slot_count) {
      if (std::any_of(header.begin() + static_cast<std::ptrdiff_t>(at),
                      header.begin() + static_cast<std::ptrdiff_t>(at + kSlotDescriptorSize),
                      [](std::uint8_t b) { return b != 0; })) {
        return Damaged(error, "impossible header: an unused baseline is not zero");
      }
      continue;
    }
    const PeriodKindRow* kind_row = SnapshotKindRow(kind);
    if (kind_row == nullptr || role < 1 || role > 2) {
      return Damaged(error, "impossible header: baseline " + std::to_string(s) + " has kind " +
                                std::to_string(kind) + " and role " + std::to_string(role));
    }
    info->slots.push_back(
        SnapshotSlot{kind_row->kind, role == 1 ? BaselineRole::kCurrent : BaselineRole::kPrevious,
                     CivilDate{ReadWord(header, at + 2), header[at + 4], header[at + 5]}});
  }
  if (version == kSnapshotVersion) {
    // The six in their order, then the further columns in theirs, each held by some baseline.
    const auto used_slots = static_cast<unsigned>((1U << slot_count) - 1);
    unsigned last_counter = kSnapshotColumnCount;
    for (std::size_t c = 0; c < kSnapshotMaxColumns; ++c) {
      const std::uint8_t column = header[kColumnsOffset + c];
      const unsigned counter = column & 0x0FU;
      const unsigned holders = column >> 4;
      bool good = false;
      if (c < kSnapshotColumnCount) {
        good = column == c + 1;
      } else if (c >= column_count) {
        good = column == 0;
      } else {
        good = counter > last_counter && counter <= static_cast<unsigned>(kCounterCount) &&
               holders != 0 && (holders & ~used_slots) == 0;
        last_counter = counter;
        if (good) {
          const auto bit = static_cast<std::uint8_t>(1U << (counter - kSnapshotColumnCount - 1));
          for (std::size_t s = 0; s < slot_count; ++s) {
            if ((holders >> s & 1U) != 0) info->slots[s].further |= bit;
          }
          info->further |= bit;
        }
      }
      if (!good) {
        return Damaged(error, "impossible header: column " + std::to_string(c) + " is " +
                                  std::to_string(column));
      }
    }
    info->entry_size = SnapshotEntrySize(info->further);
  }
  const std::string problem = SlotProblem(info->slots);
  if (!problem.empty()) return Damaged(error, "impossible header: " + problem);
  return ReadOutcome::kRead;
}

ReadOutcome DecodeTrailer(std::span<const std::uint8_t> trailer, SnapshotInfo* info,
                          std::string* error) {
  if (SnapshotChecksum(trailer.first(kTrailerChecksumOffset), kTrailerSeed) !=
      ReadQuadWord(trailer, kTrailerChecksumOffset)) {
    return Damaged(error, "trailer checksum failed");
  }
  info->row_count = ReadLongWord(trailer, kRowCountOffset);
  std::uint64_t largest = 0;
  for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
    info->record_counts[s] = ReadLongWord(trailer, kRecordCountsOffset + 4 * s);
    if (s >= info->slots.size() && info->record_counts[s] != 0) {
      return Damaged(error, "impossible trailer: an unused baseline holds records");
    }
    largest = std::max(largest, info->record_counts[s]);
  }
  info->dropped = trailer[kDroppedOffset];
  const auto used_bits = static_cast<std::uint8_t>((1U << info->slots.size()) - 1);
  if (largest != info->row_count || (info->dropped & ~used_bits) != 0 ||
      trailer[kDroppedOffset + 1] != 0 || trailer[kDroppedOffset + 2] != 0 ||
      trailer[kDroppedOffset + 3] != 0) {
    return Damaged(error, "impossible trailer");
  }
  return ReadOutcome::kRead;
}

// Every write of the file goes through here. After a failure the output may end in the middle of a
// block, so the writer stays failed and later calls do not reach the sink.
bool WriteAll(SnapshotWriter& writer, std::span<const std::uint8_t> bytes, std::string* error) {
  if (writer.failed) {
    *error = "an earlier write failed";
    return false;
  }
  if (!writer.sink.write(bytes, error)) {
    writer.failed = true;
    return false;
  }
  return true;
}

// The block's rows as the file lays them out: each entry's 32 bytes of the six, then the further
// columns the file has, those its slot does not hold zero; into `writer.wide`, with room for
// the checksum after them.
std::span<std::uint8_t> WideRows(SnapshotWriter& writer) {
  const std::size_t slot_count = writer.slots.size();
  const std::size_t entry_size = SnapshotEntrySize(writer.further);
  const std::size_t rows = writer.block_used / RowSize(slot_count);
  writer.wide.assign(rows * RowSize(slot_count, entry_size) + kChecksumSize, 0);
  std::uint8_t* out = writer.wide.data();
  const std::uint8_t* six = writer.block.data();
  const FurtherWords* further = writer.further_block.data();
  for (std::size_t e = 0; e < rows * slot_count; ++e) {
    std::memcpy(out, six, kSnapshotEntrySize);
    std::size_t at = kSnapshotEntrySize;
    for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
      if ((writer.further >> f & 1U) == 0) continue;
      WriteLongWord(std::span(out, entry_size), at, (*further)[f]);
      at += 4;
    }
    out += entry_size;
    six += kSnapshotEntrySize;
    ++further;
  }
  return std::span(writer.wide).first(writer.wide.size() - kChecksumSize);
}

bool FlushBlock(SnapshotWriter& writer, std::string* error) {
  if (writer.block_used == 0) return true;
  if (writer.further != 0) {
    const std::span<std::uint8_t> wide = WideRows(writer);
    WriteQuadWord(writer.wide, wide.size(), BlockChecksum(writer.block_number, wide));
    if (!WriteAll(writer, writer.wide, error)) return false;
    writer.block_used = 0;
    ++writer.block_number;
    return true;
  }
  const std::span<std::uint8_t> rows = std::span(writer.block).first(writer.block_used);
  // The rows and their checksum in one write.
  WriteQuadWord(writer.block, writer.block_used, BlockChecksum(writer.block_number, rows));
  if (!WriteAll(writer, std::span(writer.block).first(writer.block_used + kChecksumSize), error)) {
    return false;
  }
  writer.block_used = 0;
  ++writer.block_number;
  return true;
}

}  // namespace

std::uint64_t SnapshotChecksum(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  ChecksumLanes lanes = StartChecksum(seed);
  const std::size_t groups = bytes.size() / 32;
  StepChecksum<false>(lanes, bytes.data(), groups, nullptr, nullptr, nullptr);
  return FinishChecksum(lanes, bytes.subspan(32 * groups), bytes.size());
}

// Returns the slot's index, or -1. A dropped slot is passed over as if it were not in the file.
int FindSnapshotSlot(const SnapshotInfo& info, PeriodKind kind, BaselineRole role) {
  int found = -1;
  int current = -1;
  for (std::size_t s = 0; s < info.slots.size(); ++s) {
    if (info.slots[s].kind != kind || (info.dropped & (1U << s)) != 0) continue;
    if (info.slots[s].role == role) found = static_cast<int>(s);
    if (info.slots[s].role == BaselineRole::kCurrent) current = static_cast<int>(s);
  }
  // A previous baseline is of no use without its current one: with week current in slot 0, week
  // previous in slot 1 and dropped = 1, asking for the previous one gives -1 although slot 1 is
  // not dropped.
  return current < 0 ? -1 : found;
}

KindBaselines KindBaselinesOf(const SnapshotInfo& info, PeriodKind kind) {
  KindBaselines baselines;
  const int current = FindSnapshotSlot(info, kind, BaselineRole::kCurrent);
  const int previous = FindSnapshotSlot(info, kind, BaselineRole::kPrevious);
  if (current >= 0) {
    baselines.has_current = true;
    baselines.current_taken = info.slots[static_cast<std::size_t>(current)].taken;
    baselines.current_records = info.record_counts[static_cast<std::size_t>(current)];
  }
  // A previous baseline is found only where the current one was too, so has_previous implies
  // has_current.
  if (previous >= 0) {
    baselines.has_previous = true;
    baselines.previous_taken = info.slots[static_cast<std::size_t>(previous)].taken;
  }
  return baselines;
}

// Keeps a view, not a copy: the bytes must outlive the source and any reader opened on it.
SnapshotSource SnapshotSourceFromBytes(std::span<const std::uint8_t> bytes) {
  SnapshotSource source;
  source.size = bytes.size();
  source.read_at = [bytes](std::uint64_t offset, std::span<std::uint8_t> into, std::string* error) {
    // The offset is compared first, so the subtraction cannot wrap, and no sum of offset and
    // length is made that could overflow.
    if (offset > bytes.size() || into.size() > bytes.size() - offset) {
      *error = "the bytes end at " + std::to_string(bytes.size());
      return false;
    }
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
  return source;
}

ReadOutcome OpenSnapshot(SnapshotSource source, SnapshotReader* reader, std::string* error) {
  *reader = SnapshotReader{};
  std::array<std::uint8_t, kSnapshotHeaderSize> header{};
  const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, 8));
  // The magic first, so that a short file of another kind says so rather than "too short".
  if (!source.read_at(0, std::span(header).first(first), error)) {
    return ReadOutcome::kFailed;
  }
  if (!std::equal(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(first),
                  kMagic.begin())) {
    return Damaged(error, "bad magic: not a Zarvine snapshot file");
  }
  // The version word, then the header of its size.
  std::size_t header_size = kSnapshotOldHeaderSize;
  if (source.size >= 10) {
    if (!source.read_at(0, std::span(header).first(10), error)) return ReadOutcome::kFailed;
    const std::uint16_t version = HeaderVersion(header);
    if (version > kSnapshotVersion) return NewerVersion(error, version);
    if (HeaderSizeOf(version) != 0) header_size = HeaderSizeOf(version);
  }
  const std::size_t smallest = header_size + kSnapshotTrailerSize;
  if (source.size < smallest) {
    return Damaged(error, "too short: " + std::to_string(source.size) +
                              " bytes, a snapshot file has at least " + std::to_string(smallest));
  }
  if (!source.read_at(0, std::span(header).first(header_size), error)) {
    return ReadOutcome::kFailed;
  }
  SnapshotInfo info;
  if (const ReadOutcome status = DecodeHeader(std::span(header).first(header_size), &info, error);
      status != ReadOutcome::kRead) {
    return status;
  }
  std::array<std::uint8_t, kSnapshotTrailerSize> trailer{};
  if (!source.read_at(source.size - kSnapshotTrailerSize, trailer, error)) {
    return ReadOutcome::kFailed;
  }
  if (const ReadOutcome status = DecodeTrailer(trailer, &info, error);
      status != ReadOutcome::kRead) {
    return status;
  }
  if (info.slots.empty() && info.row_count != 0) return Damaged(error, "impossible trailer");
  const std::uint64_t expected = ExpectedSize(info);
  if (source.size != expected) {
    return Damaged(error, (source.size < expected ? "too short: " : "too long: ") +
                              std::to_string(source.size) + " bytes, its trailer gives " +
                              std::to_string(expected));
  }
  reader->source = std::move(source);
  reader->info = std::move(info);
  reader->all_held_rows = reader->info.row_count;
  for (std::size_t s = 0; s < reader->info.slots.size(); ++s) {
    reader->all_held_rows = std::min(reader->all_held_rows, reader->info.record_counts[s]);
  }
  reader->all_held = static_cast<std::uint8_t>((1U << reader->info.slots.size()) - 1);
  return ReadOutcome::kRead;
}

ReadOutcome OpenSnapshotFile(const std::string& path, SnapshotReader* reader, std::string* error,
                             const FileSystem& files) {
  *reader = SnapshotReader{};
  auto owner = std::make_shared<ReadableFile>();
  if (const int failed = OpenForReading(path, owner.get(), error, files); failed != 0) {
    return failed == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  }
  FileStatus status;
  if (const int failed = OpenStatusOf(*owner, &status); failed != 0) {
    *error = ErrnoText(failed);
    return ReadOutcome::kFailed;
  }
  if (status.type == FileType::kDirectory) {
    *error = ErrnoText(EISDIR);
    return ReadOutcome::kFailed;
  }
  if (status.type != FileType::kRegular) {
    *error = "not a regular file";
    return ReadOutcome::kFailed;
  }
  SnapshotSource source;
  source.size = status.size;
  source.read_at = [owner](std::uint64_t offset, std::span<std::uint8_t> into,
                           std::string* read_error) {
    std::size_t done = 0;
    while (done < into.size()) {
      int error_number = 0;
      const std::int64_t got = ReadAt(*owner, offset + done, into.subspan(done), &error_number);
      if (got < 0) {
        *read_error = "cannot read: " + ErrnoText(error_number);
        return false;
      }
      if (got == 0) {
        FileStatus now;
        const std::string size = OpenStatusOf(*owner, &now) == 0 ? std::to_string(now.size)
                                                                 : std::to_string(offset + done);
        *read_error = "cannot read: the file was cut to " + size + " bytes while it was read";
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  return OpenSnapshot(std::move(source), reader, error);
}

namespace {

// The first row of the block's rows (the first of them row `first_row`) with an impossible
// entry, or ~0: past its baseline's end an entry is zero, as the writer leaves it, and within it
// only the first counter's top bit (the Deleted flag) may be set.
std::uint64_t FirstImpossibleRow(const SnapshotInfo& info, std::uint64_t first_row,
                                 std::span<const std::uint8_t> rows) {
  const std::size_t slot_count = info.slots.size();
  const std::size_t row_size = FileRowSize(info);
  const std::size_t row_total = rows.size() / row_size;
  for (std::size_t r = 0; r < row_total; ++r) {
    const std::uint64_t index = first_row + r;
    bool impossible = false;
    for (std::size_t s = 0; s < slot_count; ++s) {
      const std::span<const std::uint8_t> entry =
          rows.subspan(r * row_size + s * info.entry_size, info.entry_size);
      const std::span<const std::uint8_t> bytes = entry.first(kSnapshotEntrySize);
      if (index >= info.record_counts[s]) {
        impossible = impossible || std::any_of(entry.begin(), entry.end(),
                                               [](std::uint8_t byte) { return byte != 0; });
      } else {
        // Further columns: zero where the baseline holds none, frozen where it holds one and
        // the entry is Stale.
        const bool stale = (ReadQuadWord(bytes, 0) & kEntryStaleBit) != 0;
        std::size_t at = kSnapshotEntrySize;
        for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
          if ((info.further >> f & 1U) == 0) continue;
          const std::uint32_t word = ReadLongWord(entry, at);
          at += 4;
          impossible = impossible || ((info.slots[s].further >> f & 1U) == 0
                                          ? word != 0
                                          : stale && (word & kDeletedBit) == 0);
        }
        const std::uint32_t top_bits = ReadLongWord(bytes, 12) | ReadLongWord(bytes, 16) |
                                       ReadLongWord(bytes, 20) | ReadLongWord(bytes, 24) |
                                       ReadLongWord(bytes, 28);
        if (info.version < kSnapshotVersion) {
          impossible = impossible || (top_bits & kDeletedBit) != 0;
        } else {
          // Stale has every counter frozen.
          const std::uint32_t frozen = ReadLongWord(bytes, 8) & ReadLongWord(bytes, 12) &
                                       ReadLongWord(bytes, 16) & ReadLongWord(bytes, 20) &
                                       ReadLongWord(bytes, 24) & ReadLongWord(bytes, 28);
          impossible = impossible || ((ReadQuadWord(bytes, 0) & kEntryStaleBit) != 0 &&
                                      (frozen & kDeletedBit) == 0);
        }
      }
    }
    if (impossible) return index;
  }
  return ~std::uint64_t{0};
}

// Turns the held entries of a version 1 or 2 block (checked) into version 3's: the hash's bits
// 0..60, the Deleted flag from UploadK's top bit to bit 61, and a counter kept as 2147483647
// (frozen, its value lost) frozen with the value 0.
void ConvertOldEntries(const SnapshotInfo& info, std::uint64_t first_row,
                       std::span<std::uint8_t> rows) {
  const std::size_t slot_count = info.slots.size();
  const std::size_t row_size = RowSize(slot_count);
  const std::size_t row_total = rows.size() / row_size;
  for (std::size_t r = 0; r < row_total; ++r) {
    for (std::size_t s = 0; s < slot_count; ++s) {
      if (first_row + r >= info.record_counts[s]) continue;
      const std::span<std::uint8_t> bytes =
          rows.subspan(r * row_size + s * kSnapshotEntrySize, kSnapshotEntrySize);
      const std::uint32_t upload = ReadLongWord(bytes, 8);
      std::uint64_t marks = ReadQuadWord(bytes, 0) & kNameHashBits;
      if ((upload & kDeletedBit) != 0) marks |= kEntryDeletedBit;
      WriteQuadWord(bytes, 0, marks);
      WriteLongWord(bytes, 8, upload & ~kDeletedBit);
      for (std::size_t c = 0; c < kPeriodCounterCount; ++c) {
        if (ReadLongWord(bytes, 8 + 4 * c) == kLostFrozenCounter) {
          WriteLongWord(bytes, 8 + 4 * c, 0x80000000U);
        }
      }
    }
  }
}

// Moves the further columns of a block's entries (its checksum checked) to `further` (one
// FurtherWords an entry, each column at its counter's place, 0 where the slot does not hold it
// or the record) and the entries' 32 bytes of the six together at the start of `rows`, as a
// file of six lays them out; the rows start at row `first_row`. Each entry is checked on the
// way, as FirstImpossibleRow does and for its columns: zero past its baseline's end, zero in a
// column its baseline does not hold, and when Stale, every counter and held column frozen. The
// first row with an impossible entry, or ~0.
std::uint64_t SplitFurtherColumns(const SnapshotInfo& info, std::uint64_t first_row,
                                  std::span<std::uint8_t> rows, FurtherWords* further) {
  const std::size_t slot_count = info.slots.size();
  const std::size_t entry_size = info.entry_size;
  const std::size_t row_total = rows.size() / FileRowSize(info);
  // The file's further columns in its order.
  std::array<std::size_t, kFurtherCounterCount> columns{};
  std::size_t column_count = 0;
  for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
    if ((info.further >> f & 1U) != 0) columns[column_count++] = f;
  }
  std::uint64_t bad = ~std::uint64_t{0};
  std::uint8_t* six = rows.data();
  const std::uint8_t* entry = rows.data();
  for (std::size_t r = 0; r < row_total; ++r) {
    const std::uint64_t index = first_row + r;
    bool impossible = false;
    for (std::size_t s = 0; s < slot_count; ++s, entry += entry_size, ++further) {
      *further = FurtherWords{};
      const auto word_at = [entry](std::size_t at) {
        std::uint32_t word;
        std::memcpy(&word, entry + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        return word;
      };
      if (index >= info.record_counts[s]) [[unlikely]] {
        std::uint32_t any = 0;
        for (std::size_t at = 0; at < entry_size; at += 4) any |= word_at(at);
        impossible = impossible || any != 0;
      } else {
        const bool stale = (LoadQuadWord(entry) & kEntryStaleBit) != 0;
        std::uint32_t frozen =
            word_at(8) & word_at(12) & word_at(16) & word_at(20) & word_at(24) & word_at(28);
        std::uint32_t lacking = 0;
        const std::uint8_t held = info.slots[s].further;
        for (std::size_t c = 0; c < column_count; ++c) {
          const std::uint32_t word = word_at(kSnapshotEntrySize + 4 * c);
          if ((held >> columns[c] & 1U) != 0) {
            (*further)[columns[c]] = word;
            frozen &= word;
          } else {
            lacking |= word;
          }
        }
        impossible = impossible || lacking != 0 || (stale && (frozen & kDeletedBit) == 0);
      }
      // Never ahead of the entry it is taken from, but it may overlap it.
      std::array<std::uint8_t, kSnapshotEntrySize> moved;
      std::memcpy(moved.data(), entry, kSnapshotEntrySize);
      std::memcpy(six, moved.data(), kSnapshotEntrySize);
      six += kSnapshotEntrySize;
    }
    if (impossible && bad == ~std::uint64_t{0}) bad = index;
  }
  return bad;
}

}  // namespace

ReadOutcome LoadSnapshotRowBytes(SnapshotReader& reader, std::uint64_t record,
                                 SnapshotRowBytes* row, std::string* error) {
  row->entries = nullptr;
  row->held = 0;
  const SnapshotInfo& info = reader.info;
  if (record < kFirstSnapshotRecord || record - kFirstSnapshotRecord >= info.row_count) {
    return ReadOutcome::kRead;
  }
  const std::uint64_t index = record - kFirstSnapshotRecord;
  const std::size_t slot_count = info.slots.size();
  // A row in the file; in `block` once loaded, the entries' 32 bytes of the six alone.
  const std::size_t row_size = FileRowSize(info);
  // The inline reader comes here only for a row outside the loaded block: its block is loaded.
  const std::uint64_t block = index / info.rows_per_block;
  const std::uint64_t first_row = block * info.rows_per_block;
  const std::uint64_t end_row = std::min(info.row_count, first_row + info.rows_per_block);
  reader.loaded_at = 0;
  reader.loaded_first_row = 0;
  reader.loaded_rows = 0;
  const std::uint64_t block_bytes = std::uint64_t{info.rows_per_block} * row_size + kChecksumSize;
  if (block < reader.read_first_block || block - reader.read_first_block >= reader.read_blocks) {
    // This block and the next few in one read; the last block of the file may be short.
    const std::uint64_t blocks =
        std::min<std::uint64_t>(std::max<std::uint64_t>(1, kSnapshotReadBytes / block_bytes),
                                BlockCount(info.row_count, info.rows_per_block) - block);
    const std::uint64_t last_rows = std::min<std::uint64_t>(
        info.rows_per_block, info.row_count - first_row - (blocks - 1) * info.rows_per_block);
    reader.read_blocks = 0;
    reader.block.resize(static_cast<std::size_t>((blocks - 1) * block_bytes + last_rows * row_size +
                                                 kChecksumSize));
    if (!reader.source.read_at(BlockOffset(info, block), reader.block, error)) {
      return ReadOutcome::kFailed;
    }
    reader.read_first_block = block;
    reader.read_blocks = blocks;
    reader.converted.assign(static_cast<std::size_t>(blocks), false);
    if (info.further != 0) {
      reader.further.assign(static_cast<std::size_t>(blocks) * info.rows_per_block * slot_count,
                            FurtherWords{});
    }
  }
  const auto in_read = static_cast<std::size_t>(block - reader.read_first_block);
  const std::span<std::uint8_t> read_bytes =
      std::span<std::uint8_t>(reader.block)
          .subspan(static_cast<std::size_t>(in_read * block_bytes),
                   static_cast<std::size_t>(end_row - first_row) * row_size + kChecksumSize);
  const std::span<std::uint8_t> rows = read_bytes.first(read_bytes.size() - kChecksumSize);
  reader.loaded_further_at = in_read * info.rows_per_block * slot_count;
  // An old version's block is checked once, before its entries are turned into version 3's; a
  // block of further columns before they are moved out of its entries.
  if (reader.converted[in_read]) {
    reader.loaded_at = static_cast<std::size_t>(rows.data() - reader.block.data());
    reader.loaded_first_row = first_row;
    reader.loaded_rows = end_row - first_row;
    return ReadSnapshotRowBytes(reader, record, row, error);
  }
  // Rows every slot holds: the checksum's own pass looks at their entries' top bits.
  // (Entries of further columns lie at other strides than the scan's: every one is checked.)
  const std::uint64_t held_end =
      info.further != 0 ? first_row : std::clamp(reader.all_held_rows, first_row, end_row);
  const BlockScan scan =
      ScanBlock(block, rows, static_cast<std::size_t>(held_end - first_row) * row_size);
  if (scan.checksum != ReadQuadWord(read_bytes, rows.size())) {
    return Damaged(error, "checksum failed at block " + std::to_string(block) + " (" +
                              RecordRange(first_row, end_row) + ")");
  }
  // Every entry of the block is checked once, here: an impossible one fails the block. Rows
  // past some slot's end are checked entry by entry, and so is the whole block when a held
  // entry's top bit was found (to name the first impossible record).
  // (From version 3 on a counter's top bit is its Frozen mark: only rows past an end are checked.)
  // (A block of further columns is checked as its columns are moved out of its entries.)
  const bool held_suspect = info.version < kSnapshotVersion ? scan.held_top_bit : scan.held_stale;
  const std::uint64_t check_from = info.further != 0 ? end_row
                                   : held_suspect    ? first_row
                                                     : held_end;
  if (const std::uint64_t bad = FirstImpossibleRow(
          info, check_from,
          rows.subspan(static_cast<std::size_t>(check_from - first_row) * row_size));
      bad != ~std::uint64_t{0}) {
    return Damaged(error,
                   "impossible entry for record " + std::to_string(bad + kFirstSnapshotRecord));
  }
  if (info.version < kSnapshotVersion) {
    ConvertOldEntries(info, first_row, rows);
    reader.converted[in_read] = true;
  }
  if (info.further != 0) {
    if (const std::uint64_t bad = SplitFurtherColumns(
            info, first_row, rows, reader.further.data() + reader.loaded_further_at);
        bad != ~std::uint64_t{0}) {
      return Damaged(error,
                     "impossible entry for record " + std::to_string(bad + kFirstSnapshotRecord));
    }
    reader.converted[in_read] = true;
  }
  reader.loaded_at = static_cast<std::size_t>(rows.data() - reader.block.data());
  reader.loaded_first_row = first_row;
  reader.loaded_rows = end_row - first_row;
  // The row's block is the one loaded now.
  return ReadSnapshotRowBytes(reader, record, row, error);
}

ReadOutcome ReadSnapshotRow(SnapshotReader& reader, std::uint64_t record, SnapshotRow* row,
                            std::string* error) {
  *row = SnapshotRow{};
  SnapshotRowBytes bytes;
  const ReadOutcome status = ReadSnapshotRowBytes(reader, record, &bytes, error);
  if (status != ReadOutcome::kRead) return status;
  for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
    if ((bytes.held & (1U << s)) == 0) continue;
    row->entries[s] = DecodeSnapshotEntry(bytes.entries + s * kSnapshotEntrySize);
    row->held[s] = true;
  }
  if (reader.info.further != 0 && bytes.entries != nullptr) {
    const FurtherWords* further = SnapshotRowFurther(reader, record);
    for (std::size_t s = 0; s < reader.info.slots.size(); ++s) row->further[s] = further[s];
  }
  return ReadOutcome::kRead;
}

SnapshotSink SnapshotSinkToReplacement(ReplacementFile* file) {
  SnapshotSink sink;
  sink.write = [file](std::span<const std::uint8_t> bytes, std::string* error) {
    return WriteReplacement(*file, bytes, error);
  };
  sink.finish = [file](std::string* error) { return FlushReplacement(*file, error); };
  return sink;
}

// Appends to whatever the vector already holds, and the vector must outlive the sink. It has no
// `finish`, which FinishSnapshot allows for.
SnapshotSink SnapshotSinkToBytes(std::vector<std::uint8_t>* bytes) {
  SnapshotSink sink;
  sink.write = [bytes](std::span<const std::uint8_t> more, std::string*) {
    bytes->insert(bytes->end(), more.begin(), more.end());
    return true;
  };
  return sink;
}

bool BeginSnapshot(SnapshotSink sink, std::span<const SnapshotSlot> slots,
                   std::uint32_t rows_per_block, SnapshotWriter* writer, std::string* error) {
  *writer = SnapshotWriter{};
  const std::string problem = SlotProblem(slots);
  if (!problem.empty()) {
    *error = "cannot keep these baselines: " + problem;
    return false;
  }
  if (rows_per_block < 1 || rows_per_block > kSnapshotMaxRowsPerBlock) {
    *error = "cannot keep these baselines: " + std::to_string(rows_per_block) + " rows per block";
    return false;
  }
  writer->sink = std::move(sink);
  writer->slots.assign(slots.begin(), slots.end());
  for (const SnapshotSlot& slot : slots) writer->further |= slot.further;
  for (std::size_t s = 0; s < slots.size(); ++s) {
    for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
      writer->further_masks[s][f] = (slots[s].further >> f & 1U) != 0 ? ~0U : 0U;
    }
  }
  NoteRowsWhole(*writer);
  writer->rows_per_block = rows_per_block;
  writer->block.resize(std::size_t{rows_per_block} * RowSize(slots.size()) + kChecksumSize);
  if (writer->further != 0) {
    writer->further_block.assign(std::size_t{rows_per_block} * slots.size(), FurtherWords{});
  }

  std::array<std::uint8_t, kSnapshotHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  WriteWord(header, kVersionOffset, kSnapshotVersion);
  header[kSlotCountOffset] = static_cast<std::uint8_t>(slots.size());
  std::size_t column = 0;
  for (; column < kSnapshotColumnCount; ++column) {
    header[kColumnsOffset + column] = static_cast<std::uint8_t>(column + 1);
  }
  // A further column names its counter and the baselines that hold it.
  for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
    if ((writer->further >> f & 1U) == 0) continue;
    unsigned holders = 0;
    for (std::size_t s = 0; s < slots.size(); ++s) holders |= (slots[s].further >> f & 1U) << s;
    header[kColumnsOffset + column++] =
        static_cast<std::uint8_t>((kSnapshotColumnCount + 1 + f) | holders << 4);
  }
  header[kSlotCountOffset + 1] = static_cast<std::uint8_t>(column);
  WriteLongWord(header, kRowsPerBlockOffset, rows_per_block);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const std::size_t at = kSlotsOffset + s * kSlotDescriptorSize;
    header[at] = PeriodKindOf(slots[s].kind).snapshot_kind;
    header[at + 1] = slots[s].role == BaselineRole::kCurrent ? 1 : 2;
    WriteWord(header, at + 2, static_cast<std::uint16_t>(slots[s].taken.year));
    header[at + 4] = static_cast<std::uint8_t>(slots[s].taken.month);
    header[at + 5] = static_cast<std::uint8_t>(slots[s].taken.day);
  }
  WriteQuadWord(header, kHeaderChecksumOffset,
                SnapshotChecksum(std::span(header).first(kHeaderChecksumOffset), kHeaderSeed));
  return WriteAll(*writer, header, error);
}

bool AppendSnapshotEntriesChecked(SnapshotWriter& writer, const std::uint8_t* const* entries,
                                  std::string* error, const FurtherWords* const* further) {
  // Whole again only once this row is appended with every baseline's entry.
  writer.rows_whole = false;
  writer.rows_whole_further = false;
  if (writer.failed) {
    *error = "an earlier write failed";
    return false;
  }
  const std::size_t slot_count = writer.slots.size();
  if (slot_count == 0) {
    *error = "no baselines to append a row to";
    return false;
  }
  if (writer.row_count >= 0xFFFFFFFFULL) {
    *error = "too many records for a snapshot file";
    return false;
  }
  bool any = false;
  for (std::size_t s = 0; s < slot_count; ++s) {
    if (entries[s] == nullptr) continue;
    any = true;
    if (writer.past_end || writer.record_counts[s] != writer.row_count) {
      *error = "record " + std::to_string(writer.row_count + kFirstSnapshotRecord) +
               " follows the end of its baseline";
      return false;
    }
  }
  if (!any) {
    writer.past_end = true;
    return true;
  }
  // Appended to the block; the entries of baselines that ended are zero bytes.
  const std::size_t row_size = RowSize(slot_count);
  static constexpr std::array<std::uint8_t, kSnapshotEntrySize> kNone{};
  std::uint8_t* row = writer.block.data() + writer.block_used;
  for (std::size_t s = 0; s < slot_count; ++s) {
    const std::uint8_t* entry = entries[s] != nullptr ? entries[s] : kNone.data();
    std::memcpy(row + s * kSnapshotEntrySize, entry, kSnapshotEntrySize);
    if (entries[s] != nullptr) ++writer.record_counts[s];
  }
  if (writer.further != 0) {
    FurtherWords* words = writer.further_block.data() + writer.block_used / kSnapshotEntrySize;
    for (std::size_t s = 0; s < slot_count; ++s, ++words) {
      const bool stale = entries[s] != nullptr && (LoadQuadWord(entries[s]) & kEntryStaleBit) != 0;
      for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
        std::uint32_t word = 0;
        if (entries[s] != nullptr && (writer.slots[s].further >> f & 1U) != 0) {
          if (further != nullptr && further[s] != nullptr) word = (*further[s])[f];
          if (stale) word |= kFurtherFrozenBit;
        }
        (*words)[f] = word;
      }
    }
  }
  writer.block_used += row_size;
  ++writer.row_count;
  if (writer.block_used == std::size_t{writer.rows_per_block} * row_size &&
      !FlushBlock(writer, error)) {
    return false;
  }
  NoteRowsWhole(writer);
  return true;
}

bool AppendSnapshotRow(SnapshotWriter& writer, const SnapshotRow& row, std::string* error) {
  std::array<std::array<std::uint8_t, kSnapshotEntrySize>, kSnapshotMaxSlots> encoded{};
  std::array<const std::uint8_t*, kSnapshotMaxSlots> entries{};
  std::array<const FurtherWords*, kSnapshotMaxSlots> further{};
  for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
    if (!row.held[s]) continue;
    EncodeSnapshotEntry(row.entries[s], encoded[s]);
    entries[s] = encoded[s].data();
    further[s] = &row.further[s];
  }
  if (writer.further != 0) {
    return AppendSnapshotEntriesChecked(writer, entries.data(), error, further.data());
  }
  return AppendSnapshotEntries(writer, entries.data(), error);
}

void CheckpointSnapshot(const SnapshotWriter& writer, SnapshotCheckpoint* checkpoint) {
  checkpoint->row_count = writer.row_count;
  checkpoint->block_number = writer.block_number;
  checkpoint->record_counts = writer.record_counts;
  checkpoint->past_end = writer.past_end;
  checkpoint->block.assign(writer.block.begin(),
                           writer.block.begin() + static_cast<std::ptrdiff_t>(writer.block_used));
  checkpoint->further_block.assign(
      writer.further_block.begin(),
      writer.further_block.begin() +
          static_cast<std::ptrdiff_t>(writer.further != 0 ? writer.block_used / kSnapshotEntrySize
                                                          : 0));
}

void RollBackSnapshot(SnapshotWriter& writer, const SnapshotCheckpoint& checkpoint) {
  writer.row_count = checkpoint.row_count;
  writer.block_number = checkpoint.block_number;
  writer.record_counts = checkpoint.record_counts;
  writer.past_end = checkpoint.past_end;
  NoteRowsWhole(writer);
  std::copy(checkpoint.block.begin(), checkpoint.block.end(), writer.block.begin());
  std::copy(checkpoint.further_block.begin(), checkpoint.further_block.end(),
            writer.further_block.begin());
  writer.block_used = checkpoint.block.size();
}

// The last block goes first, then the trailer, then the sink's own finish; until the trailer is
// written the file cannot be opened. It does not close or rename anything.
bool FinishSnapshot(SnapshotWriter& writer, std::uint8_t dropped, std::string* error) {
  if (!FlushBlock(writer, error)) return false;
  std::array<std::uint8_t, kSnapshotTrailerSize> trailer{};
  std::uint64_t largest = 0;
  for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
    largest = std::max(largest, writer.record_counts[s]);
    WriteLongWord(trailer, kRecordCountsOffset + 4 * s,
                  static_cast<std::uint32_t>(writer.record_counts[s]));
  }
  // Rows past every baseline's end hold nothing; a reader finds none there either.
  if (largest != writer.row_count) {
    *error = "the last rows hold no baseline's record";
    return false;
  }
  WriteLongWord(trailer, kRowCountOffset, static_cast<std::uint32_t>(writer.row_count));
  // Bits for baselines that do not exist are cleared, since DecodeTrailer refuses a file that has
  // them.
  trailer[kDroppedOffset] = static_cast<std::uint8_t>(dropped & ((1U << writer.slots.size()) - 1));
  WriteQuadWord(trailer, kTrailerChecksumOffset,
                SnapshotChecksum(std::span(trailer).first(kTrailerChecksumOffset), kTrailerSeed));
  if (!WriteAll(writer, trailer, error)) return false;
  // `finish` is optional. Its failure marks the writer too, although all the bytes were handed
  // over, because they may not have reached the disk.
  if (writer.sink.finish && !writer.sink.finish(error)) {
    writer.failed = true;
    return false;
  }
  return true;
}

}  // namespace zarvine
