#include "stats/user_file.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "base/little_endian.h"

namespace zarvine {
namespace {

// How many records ahead the reader asks for the cache lines it will need.
constexpr std::size_t kPrefetchDistance = 8;

constexpr std::size_t kCacheLine = 64;

// The first and the last byte a record's reading waits for: the flags byte and the counters. The
// cache lines from one to the other are the ones to ask for early; in the later layouts the
// counters come before the flags, and the lowest of them can lie a line below both ends of the
// counters' span.
struct FieldBytes {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Only the first `count` counters are read (see DecodeCounters).
constexpr FieldBytes FieldBytesOf(const UserRecordLayout& layout, std::size_t count) {
  FieldBytes bytes{layout.flags_offset, layout.flags_offset};
  for (std::size_t c = 0; c < count; ++c) {
    const CounterField& field = layout.counters[c];
    if (field.width == CounterWidth::kNone) continue;
    bytes.first = std::min(bytes.first, field.offset);
    bytes.last = std::max(bytes.last, field.offset + CounterBytes(field.width) - 1);
  }
  return bytes;
}

// The counters of a whole record, the name left empty: it is decoded only for a user who enters
// a list.
[[gnu::always_inline]] inline UserStatistics DecodeCounters(std::span<const std::uint8_t> record,
                                                            const UserRecordLayout& layout) {
  UserStatistics user;
  // Unrolled, so that for a row of the table each counter is one load at a constant offset.
#pragma GCC unroll 10
  for (std::size_t c = 0; c < kCounterCount; ++c) {
    user.counters[c] = ReadCounterField(record, layout.counters[c]);
  }
  return user;
}

// The six counters a baseline keeps: all that lists of their letters' own statistics rank. They
// are a Word or a Longint in every layout (user_file.h checks it).
[[gnu::always_inline]] inline BaselineCounters DecodeBaselineCounters(
    std::span<const std::uint8_t> record, const UserRecordLayout& layout) {
  BaselineCounters counters;
#pragma GCC unroll 6
  for (std::size_t c = 0; c < kBaselineCounterCount; ++c) {
    const CounterField& field = layout.counters[c];
    counters[c] = field.width == CounterWidth::kWord ? ReadWord(record, field.offset)
                                                     : ReadLongint(record, field.offset);
  }
  return counters;
}

// A user of these counters, all but the six 0.
UserStatistics WithBaselineCounters(const BaselineCounters& counters) {
  UserStatistics user;
  std::copy(counters.begin(), counters.end(), user.counters.begin());
  return user;
}

// Offers a user who enters some list, its name decoded from the record, unless it is excluded.
[[gnu::always_inline]] inline void OfferEnteringUser(std::span<const std::uint8_t> record,
                                                     const UserRecordLayout& layout,
                                                     const UserFilter& filter, RankLists& lists,
                                                     UserStatistics& user) {
  user.Name = Str<36>::Decode(record, layout.name_offset);
  // Keeps the compiler from moving any read of the record past this point.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (filter.exclude != nullptr && IsExcluded(*filter.exclude, user.Name)) return;
  OfferUser(lists, user);
}

// Offers `count` whole records that start at `records`. Every byte a record gives is read into a
// local first, and only then does a list change: a fault while reading (a mapped file that
// shrank) never leaves a list half updated.
template <std::size_t kCount>
[[gnu::always_inline]] inline void OfferRecordsOf(const std::uint8_t* records, std::size_t count,
                                                  RankLists& lists, const UserRecordLayout& layout,
                                                  const FieldBytes fields,
                                                  const UserFilter& filter) {
  const std::size_t size = layout.record_size;
  // One test of the flags byte keeps both deleted and (when asked) locked-out callers out.
  const std::uint8_t skipped_flags =
      filter.skip_locked_out ? kDeletedFlag | kLockedOutFlag : kDeletedFlag;
  // Lists of other statistics are tested against a plan of what each needs, made again after a
  // user is offered.
  EntryPlan plan;
  if constexpr (kCount != kBaselineCounterCount) plan = MakeEntryPlan(lists);
  for (std::size_t i = 0; i < count; ++i) {
    // Reading a user costs the memory latency of its fields, spread over two or three cache
    // lines a record apart; asking for every one of a later user's lines early overlaps those
    // waits. One address a line from the first field byte on, and the last byte, reach each line
    // between them whatever the record's alignment.
    if (i + kPrefetchDistance < count) {
      const std::uint8_t* ahead = records + (i + kPrefetchDistance) * size;
#pragma GCC unroll 4
      for (std::size_t byte = fields.first; byte < fields.last; byte += kCacheLine) {
        __builtin_prefetch(ahead + byte);
      }
      __builtin_prefetch(ahead + fields.last);
    }
    const std::span<const std::uint8_t> record(records + i * size, size);
    if ((record[layout.flags_offset] & skipped_flags) != 0) continue;
    // The user is made only for one who enters a list: most records end at the test.
    if constexpr (kCount == kBaselineCounterCount) {
      const BaselineCounters counters = DecodeBaselineCounters(record, layout);
      if (!UserEntersAnyOwnList(lists, counters)) continue;
      UserStatistics user = WithBaselineCounters(counters);
      OfferEnteringUser(record, layout, filter, lists, user);
    } else {
      UserStatistics user = DecodeCounters(record, layout);
      if (!UserEntersPlan(plan, user.counters)) continue;
      OfferEnteringUser(record, layout, filter, lists, user);
      plan = MakeEntryPlan(lists);
    }
  }
}

// The same loop with each row of the table compiled in as constants (offsets folded into the
// loads, one width per counter); any other layout is read as data. Lists that rank their
// letters' own statistics read the six counters and test them with the table of lists folded
// in; others read every counter and test each list's statistic.
template <std::size_t kCount, std::size_t kRow = 0>
void OfferRecordsCounting(const std::uint8_t* records, std::size_t count, RankLists& lists,
                          const UserRecordLayout& layout, const UserFilter& filter) {
  if constexpr (kRow < kUserRecordLayouts.size()) {
    if (&layout == &kUserRecordLayouts[kRow]) {
      constexpr FieldBytes kFields = FieldBytesOf(kUserRecordLayouts[kRow], kCount);
      OfferRecordsOf<kCount>(records, count, lists, kUserRecordLayouts[kRow], kFields, filter);
    } else {
      OfferRecordsCounting<kCount, kRow + 1>(records, count, lists, layout, filter);
    }
  } else {
    OfferRecordsOf<kCount>(records, count, lists, layout, FieldBytesOf(layout, kCount), filter);
  }
}

void OfferRecords(const std::uint8_t* records, std::size_t count, RankLists& lists,
                  const UserRecordLayout& layout, const UserFilter& filter) {
  if (RanksOwnStatistics(lists)) {
    OfferRecordsCounting<kBaselineCounterCount>(records, count, lists, layout, filter);
  } else {
    OfferRecordsCounting<kCounterCount>(records, count, lists, layout, filter);
  }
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
        WriteWord(record, field.offset, static_cast<std::uint16_t>(user.counters[c]));
        break;
      case CounterWidth::kLongint:
        WriteLongint(record, field.offset, static_cast<std::int32_t>(user.counters[c]));
        break;
      case CounterWidth::kNone:
        break;
    }
  }
}

UserFileSummary OfferUserRecords(std::span<const std::uint8_t> file_bytes, RankLists& lists,
                                 const UserRecordLayout& layout, const UserFilter& filter) {
  UserFileSummary summary;
  summary.size = file_bytes.size();
  summary.records = file_bytes.size() / layout.record_size;
  if (summary.records > kSysopRecord) {
    summary.sysop_name_plausible =
        IsPlausibleName(file_bytes.subspan(kSysopRecord * layout.record_size + layout.name_offset));
  }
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
    sysop.name_plausible = sysop.name_plausible_at_checkpoint;
  };
  return visitor;
}

void FillUserFileSummary(std::uint64_t length, const UserRecordLayout& layout,
                         const SysopRecordSeen& sysop, UserFileSummary* summary) {
  if (summary == nullptr) return;
  summary->size = length;
  summary->records = length / layout.record_size;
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
  ranking.rollback = [&] { lists = before_window; };
  SysopRecordSeen sysop;
  std::uint64_t length = 0;
  if (!ReadRecordFile(path, SysopFirstVisitor(std::move(ranking), layout, sysop), options, error,
                      &length)) {
    return false;
  }
  FillUserFileSummary(length, layout, sysop, summary);
  return true;
}

}  // namespace zarvine
