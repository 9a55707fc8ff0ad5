#include "stats/user_file.h"

#include <algorithm>
#include <atomic>

#include "base/little_endian.h"
#include "base/str.h"

namespace zarvine {
namespace {

constexpr std::uint8_t kDeletedFlag = 0x02;  // flag 1: bit 1 of the first UserFlags byte

// How many records ahead the reader asks for the cache lines it will need.
constexpr std::size_t kPrefetchDistance = 8;

constexpr std::size_t FieldSize(CounterWidth width) { return width == CounterWidth::kWord ? 2 : 4; }

// The last byte of the counters in a record: with the flags, the cache lines a record's reading
// waits for.
[[gnu::always_inline]] inline std::size_t LastCounterByte(const UserRecordLayout& layout) {
  std::size_t last = 0;
  for (const CounterField& field : layout.counters) {
    last = std::max(last, field.offset + FieldSize(field.width) - 1);
  }
  return last;
}

// The counters of a whole record; the name is decoded only for a user who enters a list.
[[gnu::always_inline]] inline UserStatistics DecodeCounters(std::span<const std::uint8_t> record,
                                                            const UserRecordLayout& layout) {
  UserStatistics user;
  // Unrolled, so that for a row of the table each counter is one load at a constant offset.
#pragma GCC unroll 6
  for (std::size_t c = 0; c < kCounterCount; ++c) {
    const CounterField& field = layout.counters[c];
    user.counters[c] = field.width == CounterWidth::kWord ? ReadWord(record, field.offset)
                                                          : ReadLongint(record, field.offset);
  }
  return user;
}

// Offers `count` whole records that start at `records`. Every byte a record gives is read into a
// local first, and only then does a list change: a fault while reading (a mapped file that
// shrank) never leaves a list half updated.
[[gnu::always_inline]] inline void OfferRecordsOf(const std::uint8_t* records, std::size_t count,
                                                  RankLists& lists,
                                                  const UserRecordLayout& layout) {
  const std::size_t size = layout.record_size;
  const std::size_t last_counter_byte = LastCounterByte(layout);
  for (std::size_t i = 0; i < count; ++i) {
    // Reading a user costs the memory latency of its fields, spread over two or three cache
    // lines a record apart; asking for later users' lines early overlaps those waits.
    if (i + kPrefetchDistance < count) {
      const std::uint8_t* ahead = records + (i + kPrefetchDistance) * size;
      __builtin_prefetch(ahead + layout.flags_offset);
      __builtin_prefetch(ahead + last_counter_byte);
    }
    const std::span<const std::uint8_t> record(records + i * size, size);
    if ((record[layout.flags_offset] & kDeletedFlag) != 0) continue;
    UserStatistics user = DecodeCounters(record, layout);
    if (!UserEntersAnyList(lists, user)) continue;
    user.Name = Str<36>::Decode(record, layout.name_offset);
    // Keeps the compiler from moving any read of the record past this point.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    OfferUser(lists, user);
  }
}

// The same loop, with each row of the table compiled in as constants (offsets folded into the
// loads, one width per counter) and any other layout read as data.
template <std::size_t kRow = 0>
void OfferRecords(const std::uint8_t* records, std::size_t count, RankLists& lists,
                  const UserRecordLayout& layout) {
  if constexpr (kRow < kUserRecordLayouts.size()) {
    if (&layout == &kUserRecordLayouts[kRow]) {
      OfferRecordsOf(records, count, lists, kUserRecordLayouts[kRow]);
    } else {
      OfferRecords<kRow + 1>(records, count, lists, layout);
    }
  } else {
    OfferRecordsOf(records, count, lists, layout);
  }
}

}  // namespace

bool UserIsDeleted(std::span<const std::uint8_t> record, const UserRecordLayout& layout) {
  return record.size() > layout.flags_offset && (record[layout.flags_offset] & kDeletedFlag) != 0;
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
    if (field.width == CounterWidth::kWord) {
      WriteWord(record, field.offset, static_cast<std::uint16_t>(user.counters[c]));
    } else {
      WriteLongint(record, field.offset, static_cast<std::int32_t>(user.counters[c]));
    }
  }
}

void OfferUserRecords(std::span<const std::uint8_t> file_bytes, RankLists& lists,
                      const UserRecordLayout& layout) {
  const std::size_t count = file_bytes.size() / layout.record_size;
  if (count <= kFirstRankedRecord) return;
  OfferRecords(file_bytes.data() + kFirstRankedRecord * layout.record_size,
               count - kFirstRankedRecord, lists, layout);
}

bool ReadUserFile(const std::string& path, RankLists& lists, std::string* error) {
  return ReadUserFile(path, RecordReadOptions{}, lists, error);
}

bool ReadUserFile(const std::string& path, const RecordReadOptions& options, RankLists& lists,
                  std::string* error, const UserRecordLayout& layout) {
  RankLists before_window;
  RecordVisitor visitor;
  visitor.record_size = layout.record_size;
  visitor.first_record = kFirstRankedRecord;
  visitor.file_kind = "user file";
  visitor.visit = [&](const std::uint8_t* records, std::size_t count, std::uint64_t) {
    OfferRecords(records, count, lists, layout);
  };
  visitor.checkpoint = [&] { before_window = lists; };
  visitor.rollback = [&] { lists = before_window; };
  return ReadRecordFile(path, visitor, options, error);
}

}  // namespace zarvine
