// Fuzz target: the ZARVINE.SNP reader over arbitrary bytes, and the writer's output read back.
//
// The input is read as a whole snapshot file, ZARVINE.SNP in a tree in memory read as the program
// reads it (the file reader's pread over the tree): opened, then every row read. It must never
// crash or read outside its bytes, and a file that reads whole must be exactly what the writer
// makes of its contents (a file of an older version: what the writer makes of it reads back as the
// same rows). The same bytes then drive the writer:
//
// | offset | size | field  | meaning                                                       |
// |--------|------|--------|---------------------------------------------------------------|
// | 0      | 1    | shape  | bits 0..3: which of the four baselines; bits 4..7: rows per   |
// |        |      |        | block - 1; the same byte is the dropped mask                  |
// | 1      | ...  | rows   | per row one byte (bit s: slot s holds the record, kept only   |
// |        |      |        | while it held the row before; in the first row's, bits 4..7:  |
// |        |      |        | the further columns every baseline holds) and then the        |
// |        |      |        | entries' bytes: 8 of the hash, one a counter, one a column    |
//
// and what it writes, into a new file beside ZARVINE.SNP in the tree that then replaces it, must
// read back (from the tree) as the rows that went in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/file_system.h"
#include "stats/snapshot_file.h"

namespace {

using namespace zarvine;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "snapshot_fuzz: %s\n", what);
    std::abort();
  }
}

constexpr char kSnapshot[] = "/ZARVINE.SNP";

void ReadAsFile(std::span<const std::uint8_t> input) {
  MemoryTree tree;
  PutMemoryFile(tree, kSnapshot, input);
  SnapshotReader reader;
  std::string error;
  if (OpenSnapshotFile(kSnapshot, &reader, &error, FileSystem{&tree}) != ReadOutcome::kRead) {
    Check(!error.empty(), "a refused file gives no reason");
    return;
  }
  const SnapshotInfo info = reader.info;
  std::vector<SnapshotRow> rows;
  for (std::uint64_t record = kFirstSnapshotRecord;
       record < kFirstSnapshotRecord + info.row_count + 1; ++record) {
    SnapshotRow row;
    const ReadOutcome status = ReadSnapshotRow(reader, record, &row, &error);
    if (status != ReadOutcome::kRead) {
      Check(status == ReadOutcome::kDamaged && !error.empty(), "a bad block is not damaged");
      return;
    }
    for (std::size_t s = 0; s < kSnapshotMaxSlots; ++s) {
      Check(row.held[s] == (record - kFirstSnapshotRecord < info.record_counts[s]),
            "a row holds records its baseline does not");
    }
    if (record - kFirstSnapshotRecord < info.row_count) rows.push_back(row);
  }
  // Read whole: the writer makes exactly these bytes of it.
  std::vector<std::uint8_t> again;
  SnapshotWriter writer;
  Check(
      BeginSnapshot(SnapshotSinkToBytes(&again), info.slots, info.rows_per_block, &writer, &error),
      "the writer refuses baselines the reader took");
  for (const auto& row : rows) Check(AppendSnapshotRow(writer, row, &error), "a row is refused");
  Check(FinishSnapshot(writer, info.dropped, &error), "the writer cannot finish");
  if (info.version == kSnapshotVersion) {
    Check(std::equal(input.begin(), input.end(), again.begin(), again.end()),
          "a file that reads whole is not what the writer makes of it");
    return;
  }
  // A file of an older version is written in this one's, with its entries as read: it reads
  // back as the same rows.
  SnapshotReader written;
  Check(OpenSnapshot(SnapshotSourceFromBytes(again), &written, &error) == ReadOutcome::kRead,
        "an older file written again does not open");
  Check(written.info.slots == info.slots && written.info.record_counts == info.record_counts &&
            written.info.dropped == info.dropped,
        "an older file written again holds other baselines");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SnapshotRow row;
    Check(ReadSnapshotRow(written, r + kFirstSnapshotRecord, &row, &error) == ReadOutcome::kRead,
          "a row of an older file written again cannot be read");
    Check(row.held == rows[r].held && row.entries == rows[r].entries &&
              row.further == rows[r].further,
          "an older file written again reads back otherwise");
  }
}

void WriteFromBytes(std::span<const std::uint8_t> input) {
  if (input.empty()) return;
  const std::uint8_t shape = input[0];
  const SnapshotSlot all[] = {
      {PeriodKind::kWeek, BaselineRole::kCurrent, CivilDate{2027, 1, 11}},
      {PeriodKind::kWeek, BaselineRole::kPrevious, CivilDate{2027, 1, 4}},
      {PeriodKind::kMonth, BaselineRole::kCurrent, CivilDate{2028, 2, 29}},
      {PeriodKind::kMonth, BaselineRole::kPrevious, CivilDate{2028, 1, 1}},
  };
  std::vector<SnapshotSlot> slots;
  for (std::size_t s = 0; s < 4; ++s) {
    // A previous baseline only beside its current one.
    const bool wanted = (shape & (1U << s)) != 0 && (s % 2 == 0 || (shape & (1U << (s - 1))) != 0);
    if (wanted) slots.push_back(all[s]);
  }
  if (slots.empty()) return;
  const std::uint32_t rows_per_block = (shape >> 4) + 1U;
  const auto further = static_cast<std::uint8_t>(input.size() > 1 ? input[1] >> 4 : 0);
  for (SnapshotSlot& slot : slots) slot.further = further;

  std::vector<SnapshotRow> rows;
  std::array<bool, kSnapshotMaxSlots> open{true, true, true, true};
  std::size_t at = 1;
  while (at < input.size()) {
    const std::uint8_t holds = input[at++];
    SnapshotRow row;
    bool any = false;
    for (std::size_t s = 0; s < slots.size(); ++s) {
      open[s] = open[s] && (holds & (1U << s)) != 0;
      if (!open[s]) continue;
      PeriodRecord& entry = row.entries[s];
      for (int i = 0; i < 8; ++i) {
        entry.name_hash = entry.name_hash << 8 | (at < input.size() ? input[at++] : 0);
      }
      // The marks from the top bits, the hash as a baseline compares it; Stale has every
      // counter frozen.
      entry.deleted = (entry.name_hash & 1) != 0;
      entry.taken = (entry.name_hash >> 63 & 1) != 0;
      entry.stale = (entry.name_hash >> 62 & 1) != 0;
      entry.frozen =
          entry.stale ? kAllFrozen : static_cast<std::uint8_t>(entry.name_hash >> 8 & kAllFrozen);
      entry.name_hash &= kNameHashBits;
      for (auto& counter : entry.counters) {
        counter = at < input.size() ? static_cast<std::uint32_t>(input[at++]) << 23 : 0;
      }
      // A column's byte: its value above bit 23, the byte's top bit its Frozen mark (set for a
      // Stale entry, as the writer sets it).
      for (std::size_t f = 0; f < kFurtherCounterCount; ++f) {
        if ((further >> f & 1U) == 0) continue;
        const std::uint32_t byte = at < input.size() ? input[at++] : 0;
        row.further[s][f] = (byte & 0x7F) << 23 | (entry.stale || byte >= 0x80 ? 0x80000000U : 0);
      }
      row.held[s] = true;
      any = true;
    }
    if (!any) break;
    rows.push_back(row);
  }

  // Written as a run writes ZARVINE.SNP: a new file beside it, flushed, renamed over it.
  MemoryTree tree;
  const FileSystem files{&tree};
  PutMemoryFile(tree, kSnapshot, std::string_view("old"));
  ReplaceTarget target;
  std::string error;
  Check(FindReplaceTarget(kSnapshot, &target, &error, files), "no ZARVINE.SNP to replace");
  ReplacementFile file;
  Check(CreateReplacement(target, ".ZARVINE.SNP-", &file, &error, files), "no new file");
  SnapshotWriter writer;
  Check(BeginSnapshot(SnapshotSinkToReplacement(&file), slots, rows_per_block, &writer, &error),
        "the writer refuses good baselines");
  for (const auto& row : rows) Check(AppendSnapshotRow(writer, row, &error), "a row is refused");
  Check(FinishSnapshot(writer, shape, &error), "the writer cannot finish");
  Check(CommitReplacement(file, target.path, &error), "the new file does not replace the old");

  SnapshotReader reader;
  Check(OpenSnapshotFile(kSnapshot, &reader, &error, files) == ReadOutcome::kRead,
        "the writer's file does not open");
  Check(reader.info.slots == slots && reader.info.row_count == rows.size(),
        "the writer's file holds other baselines");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SnapshotRow row;
    Check(ReadSnapshotRow(reader, r + kFirstSnapshotRecord, &row, &error) == ReadOutcome::kRead,
          "a row of the writer's file cannot be read");
    Check(row.held == rows[r].held && row.entries == rows[r].entries &&
              row.further == rows[r].further,
          "a row reads back otherwise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  ReadAsFile(input);
  WriteFromBytes(input);
  return 0;
}
