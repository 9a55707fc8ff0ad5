// USERS.DAT, the BBS's user file: fixed-size records, numbered from 0. Records 0 (the new-user
// template) and 1 (the sysop) are never ranked. Where a record keeps the fields ranking reads is
// its layout, a row of kUserRecordLayouts; today's BBS writes the 1567-byte layout:
//
// | offset | size | field         | meaning                                        |
// |--------|------|---------------|------------------------------------------------|
// | 0      | 37   | Name          | Str[36]                                        |
// | 373    | 2    | UserFlags     | flag k is bit k mod 8 of byte 373 + k div 8;   |
// |        |      |               | flag 1 (0x02 of byte 373) set: deleted, skipped |
// | 409    | 4    | UploadK       | Longint                                        |
// | 413    | 4    | DownloadK     | Longint                                        |
// | 423    | 2    | UploadFiles   | Word                                           |
// | 425    | 2    | DownloadFiles | Word                                           |
// | 427    | 2    | Calls         | Word                                           |
// | 429    | 2    | Posts         | Word                                           |
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/top_lists.h"
#include "stats/rank_lists.h"
#include "stats/record_reader.h"

namespace zarvine {

inline constexpr std::size_t kFirstRankedRecord = 2;

/// How a counter is stored: a Word (16-bit unsigned) or a Longint (32-bit signed).
enum class CounterWidth { kWord, kLongint };

struct CounterField {
  std::size_t offset = 0;
  CounterWidth width = CounterWidth::kWord;
};

/// Where a user record keeps the fields ranking reads.
struct UserRecordLayout {
  std::size_t record_size = 0;
  std::size_t name_offset = 0;   // Str[36]
  std::size_t flags_offset = 0;  // UserFlags; flag 1, bit 0x02 of its first byte: deleted
  std::array<CounterField, kCounterCount> counters{};  // indexed by CounterIndex(Counter)
};

/// The layouts of user records Zarvine reads. To read another, add its row (every offset and
/// width checked against a record the BBS wrote) and choose it where the file is read.
inline constexpr std::array<UserRecordLayout, 1> kUserRecordLayouts = {{
    {1567,
     0,
     373,
     {{
         {409, CounterWidth::kLongint},  // UploadK
         {413, CounterWidth::kLongint},  // DownloadK
         {423, CounterWidth::kWord},     // UploadFiles
         {425, CounterWidth::kWord},     // DownloadFiles
         {429, CounterWidth::kWord},     // Posts
         {427, CounterWidth::kWord},     // Calls
     }}},
}};

/// Today's layout, 1567 bytes a record.
inline constexpr const UserRecordLayout& kUserRecordLayout = kUserRecordLayouts[0];
inline constexpr std::size_t kUserRecordSize = kUserRecordLayout.record_size;

static_assert(
    [] {
      for (const UserRecordLayout& layout : kUserRecordLayouts) {
        if (layout.name_offset + 37 > layout.record_size) return false;
        if (layout.flags_offset + 2 > layout.record_size) return false;
        for (const CounterField& field : layout.counters) {
          const std::size_t size = field.width == CounterWidth::kWord ? 2 : 4;
          if (field.offset + size > layout.record_size) return false;
        }
      }
      return true;
    }(),
    "every field of a layout lies inside its record");

/// True when flag 1 of the record's UserFlags is set; `record` is one whole record.
bool UserIsDeleted(std::span<const std::uint8_t> record,
                   const UserRecordLayout& layout = kUserRecordLayout);

/// The ranked fields of one whole record; nothing (a zero user) from a shorter span.
UserStatistics DecodeUserRecord(std::span<const std::uint8_t> record,
                                const UserRecordLayout& layout = kUserRecordLayout);

/// Writes the name (its length byte as stored), UserFlags and counters at the layout's offsets
/// into one record of at least layout.record_size bytes; a counter is stored in its field's
/// width (its low 16 bits for a Word). Every other byte is left as it was.
void EncodeUserRecord(const UserStatistics& user, std::uint16_t user_flags,
                      std::span<std::uint8_t> record,
                      const UserRecordLayout& layout = kUserRecordLayout);

/// Offers every whole record of the file's bytes, from record 2 on, whose flag 1 is clear. A
/// trailing partial record is ignored.
void OfferUserRecords(std::span<const std::uint8_t> file_bytes, RankLists& lists,
                      const UserRecordLayout& layout = kUserRecordLayout);

/// Reads the user file in one sequential pass (see ReadRecordFile), with memory that does not
/// depend on its size, and offers its records as OfferUserRecords does. A file that shrinks or
/// grows while it is read never crashes the run: only bytes actually read are ranked. On failure
/// `error` says what is wrong without naming the file.
bool ReadUserFile(const std::string& path, RankLists& lists, std::string* error);

/// ReadUserFile with the given options and layout.
bool ReadUserFile(const std::string& path, const RecordReadOptions& options, RankLists& lists,
                  std::string* error, const UserRecordLayout& layout = kUserRecordLayout);

}  // namespace zarvine
