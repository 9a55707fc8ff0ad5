/*
 * Decodes, checks and writes user records, and feeds the ranked ones to the lists.
 * OfferUserRecords works on bytes in memory, ReadUserFile on a file through ReadRecordFile; both
 * judge the sysop's name and leave the ranking to OfferRecords. For a file, SysopFirstVisitor
 * wraps the ranking visitor, takes record 1 off the front and passes on the rest. Checkpoint and
 * rollback must cover the lists and the sysop flag together, because records after a checkpoint
 * can be visited again.
 */
#include "stats/user_file.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "base/little_endian.h"
#include "stats/ranking_loop.h"

namespace zarvine {
namespace {

// The counters of a whole record; the name is decoded only for a user who enters a list.
[[gnu::always_inline]] inline UserStatistics DecodeCounters(std::span<const std::uint8_t> record,
                                                            const UserRecordLayout& layout) {
  UserStatistics user;
  // Unrolled, so that for a row of the table each counter is one load at a constant offset.
#pragma GCC unroll 10
  for (std::size_t c = 0; c < kCounterCount; ++c) {
    // The field's width decides the reading: bytes FF FF give 65535 as a Word but 0 as an Integer,
    // since -1 is negative.
    user.counters[c] = ReadCounterField(record, layout.counters[c]);
  }
  return user;
}

// Offers `count` whole records that start at `records`: the ranking loop with no baselines,
// every list all-time.
[[gnu::always_inline]] inline void OfferRecordsOf(const std::uint8_t* records, std::size_t count,
                                                  RankLists& lists, const UserRecordLayout& layout,
                                                  const UserFilter& filter) {
  PeriodRanking ranking;
  ranking.lists = &lists;
  ranking.filter = filter;
  bool further_lists = false;
  for (int s = 1; s <= kListCount; ++s) {
    const Statistic& row = StatisticOfList(lists, s);
    // One list is enough to set the flag: one that is not a ratio list and ranks by a counter the
    // baselines do not keep. It only selects the type of the last argument below.
    further_lists |=
        row.unit != ListUnit::kRatio && CounterIndex(row.counter) >= kBaselineCounterCount;
  }
  if (further_lists) {
    RankRecords(records, count, 0, layout, &ranking, false, NoBaselinesWithFurtherLists{});
  } else {
    RankRecords(records, count, 0, layout, &ranking, false, NoBaselines{});
  }
}

// The same loop with each row of the table compiled in as constants (offsets folded into the
// loads, one width per counter); any other layout is read as data.
void OfferRecords(const std::uint8_t* records, std::size_t count, RankLists& lists,
                  const UserRecordLayout& layout, const UserFilter& filter) {
  WithLayoutRow(
      layout, [&](const UserRecordLayout& row) __attribute__((always_inline)) {
        // The lambda and OfferRecordsOf are both forced inline so that the row's constants reach
        // the loads; with a real call in between, the offsets could become run-time reads.
        OfferRecordsOf(records, count, lists, row, filter);
      });
}

}  // namespace

const UserRecordLayout* UserRecordLayoutOfSize(std::size_t record_size) {
  for (const UserRecordLayout& layout : kUserRecordLayouts) {
    if (layout.record_size == record_size) return &layout;
  }
  return nullptr;
}

bool IsPlausibleName(std::span<const std::uint8_t> field) {
  if (field.size() < Str<36>::kSize) return false;
  const std::size_t length = field[0];
  if (length < 1 || length > Str<36>::kCapacity) return false;
  // Only the counted characters are examined: with length 3, field[1] to field[3]; what follows
  // may be leftovers. The bytes are compared unsigned, so characters from 128 up pass.
  return std::none_of(field.begin() + 1, field.begin() + 1 + static_cast<std::ptrdiff_t>(length),
                      [](std::uint8_t byte) { return byte < 32; });
}

bool UserIsDeleted(std::span<const std::uint8_t> record, const UserRecordLayout& layout) {
  return record.size() > layout.flags_offset && (record[layout.flags_offset] & kDeletedFlag) != 0;
}

bool UserIsLockedOut(std::span<const std::uint8_t> record, const UserRecordLayout& layout) {
  return record.size() > layout.flags_offset && (record[layout.flags_offset] & kLockedOutFlag) != 0;
}

UserStatistics DecodeUserRecord(std::span<const std::uint8_t> record,
                                const UserRecordLayout& layout) {
  if (record.size() < layout.record_size) return UserStatistics{};  // not a record: nothing read
  UserStatistics user = DecodeCounters(record, layout);
  user.Name = Str<36>::Decode(record, layout.name_offset);
  return user;
}

void EncodeUserRecord(const UserStatistics& user, std::uint16_t user_flags,
                      std::span<std::uint8_t> record, const UserRecordLayout& layout) {
  user.Name.Encode(record, layout.name_offset);
  WriteWord(record, layout.flags_offset, user_flags);
  for (std::size_t c = 0; c < kCounterCount; ++c) {
    const CounterField& field = layout.counters[c];
    switch (field.width) {
      case CounterWidth::kWord:
      case CounterWidth::kInteger:
        // Nothing is clamped: 65541 is stored as 5. In an Integer field -1 is stored as FF FF and
        // reads back as 0.
        WriteWord(record, field.offset, static_cast<std::uint16_t>(user.counters[c]));
        break;
      case CounterWidth::kLongint:
        WriteLongint(record, field.offset, static_cast<std::int32_t>(user.counters[c]));
        break;
      case CounterWidth::kNone:
        // A missing counter has offset 0 in the table, so writing it would overwrite the name's
        // length byte.
        break;
    }
  }
}

UserFileSummary OfferUserRecords(std::span<const std::uint8_t> file_bytes, RankLists& lists,
                                 const UserRecordLayout& layout, const UserFilter& filter) {
  UserFileSummary summary;
  summary.size = file_bytes.size();
  // The division drops a partial record at the end: 1300 bytes of 512-byte records are 2 records,
  // and the last 276 bytes are ignored.
  summary.records = file_bytes.size() / layout.record_size;
  if (summary.records > kSysopRecord) {
    summary.sysop_name_plausible =
        IsPlausibleName(file_bytes.subspan(kSysopRecord * layout.record_size + layout.name_offset));
  }
  // Besides leaving nothing to rank, a file of 0 or 1 records would make the unsigned subtraction
  // below wrap to a huge count.
  if (summary.records <= kFirstRankedRecord) return summary;
  OfferRecords(file_bytes.data() + kFirstRankedRecord * layout.record_size,
               static_cast<std::size_t>(summary.records - kFirstRankedRecord), lists, layout,
               filter);
  return summary;
}

bool ReadUserFile(const std::string& path, RankLists& lists, std::string* error) {
  return ReadUserFile(path, kUserRecordLayout, UserFilter{}, lists, nullptr, error);
}

RecordVisitor SysopFirstVisitor(RecordVisitor inner, const UserRecordLayout& layout,
                                SysopRecordSeen& sysop) {
  RecordVisitor visitor;
  visitor.record_size = layout.record_size;
  visitor.first_record = kSysopRecord;
  visitor.file_kind = inner.file_kind;
  visitor.visit = [visit = std::move(inner.visit), &layout, &sysop](
                      const std::uint8_t* records, std::size_t count, std::uint64_t first_index) {
    // The pass starts at record 1, so that record can only head a run. Of 100 records starting
    // there, the inner visitor gets 99, from record 2 on; for a run of record 1 alone it is not
    // called.
    if (first_index == kSysopRecord && count > 0) {
      const bool plausible = IsPlausibleName(
          std::span<const std::uint8_t>(records + layout.name_offset, Str<36>::kSize));
      // The name is read whole before the flag changes: a fault in the read leaves it as it was.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      sysop.name_plausible = plausible;
      records += layout.record_size;
      --count;
      ++first_index;
    }
    if (count > 0) visit(records, count, first_index);
  };
  visitor.checkpoint = [checkpoint = std::move(inner.checkpoint), &sysop] {
    if (checkpoint) checkpoint();
    sysop.name_plausible_at_checkpoint = sysop.name_plausible;
  };
  visitor.rollback = [rollback = std::move(inner.rollback), &sysop] {
    if (rollback) rollback();
    // If record 1 was first seen after the checkpoint, this returns the flag to false, and
    // visiting the record again sets it anew.
    sysop.name_plausible = sysop.name_plausible_at_checkpoint;
  };
  return visitor;
}

void FillUserFileSummary(std::uint64_t length, const UserRecordLayout& layout,
                         const SysopRecordSeen& sysop, UserFileSummary* summary) {
  if (summary == nullptr) return;
  summary->size = length;
  summary->records = length / layout.record_size;
  // The flag alone is not enough: a record 1 seen during the pass may lie beyond the final length.
  // With 562-byte records, 1000 bytes hold only record 0, so the answer is false.
  summary->sysop_name_plausible = summary->records > kSysopRecord && sysop.name_plausible;
}

bool ReadUserFile(const std::string& path, const UserRecordLayout& layout, const UserFilter& filter,
                  RankLists& lists, UserFileSummary* summary, std::string* error,
                  const RecordReadOptions& options) {
  // Ranking starts after the sysop record; the lists are kept with each checkpoint.
  RankLists before_window;
  RecordVisitor ranking;
  ranking.file_kind = "user file";
  ranking.visit = [&](const std::uint8_t* records, std::size_t count, std::uint64_t) {
    OfferRecords(records, count, lists, layout, filter);
  };
  ranking.checkpoint = [&] { before_window = lists; };
  // Users offered since the checkpoint are taken out again; otherwise a window visited twice would
  // offer them twice.
  ranking.rollback = [&] { lists = before_window; };
  SysopRecordSeen sysop;
  std::uint64_t length = 0;
  if (!ReadRecordFile(path, SysopFirstVisitor(std::move(ranking), layout, sysop), options, error,
                      &length)) {
    return false;
  }
  // Reached only after a successful pass; a failed one leaves `summary` as the caller had it.
  FillUserFileSummary(length, layout, sysop, summary);
  return true;
}

}  // namespace zarvine
