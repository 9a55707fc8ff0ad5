// USERS.DAT, the BBS's user file: fixed-size records, numbered from 0. Record 0 is the new-user
// template and record 1 the sysop; neither is ranked. Where a record keeps the fields ranking
// reads is its layout, a row of kUserRecordLayouts, one for each generation of the BBS. The name
// is a Str[36] at offset 0 in every generation; the rest, by record size:
//
// | field         | 1567-byte    | 512-byte     | 528-byte        | 562-byte        |
// |---------------|--------------|--------------|-----------------|-----------------|
// | UserFlags     | 373 (2)      | 362 (2)      | 526 (2)         | 560 (2)         |
// | UploadK       | 409 Longint  | 399 Longint  | 470 Longint     | 490 Longint     |
// | DownloadK     | 413 Longint  | 403 Longint  | 474 Longint     | 494 Longint     |
// | UploadFiles   | 423 Word     | 431 Word     | 462 Longint     | 482 Longint     |
// | DownloadFiles | 425 Word     | 433 Word     | 466 Longint     | 486 Longint     |
// | Calls         | 427 Word     | 435 Word     | 478 Longint     | 498 Longint     |
// | Posts         | 429 Word     | 437 Word     | 482 Longint     | 502 Longint     |
// | TimeOnline    | 405 Longint  | 395 Longint  | 426 Longint     | 430 Longint     |
// | EmailSent     | 431 Word     | 439 Word     | 486 Longint     | 506 Longint     |
// | Feedback      | 433 Word     | 441 Word     | 490 Longint     | 510 Longint     |
// | FilePoints    | 421 Integer  | none         | none            | 530 Longint     |
//
// UserFlags: flag k is bit k mod 8 of its byte k div 8. Flag 0 (0x01 of the first byte) marks a
// caller locked out, flag 1 (0x02) a deleted one, who keeps name and counters and is never ranked.
// A Word is 16-bit unsigned, a Longint 32-bit signed: a negative counter ranks below 0. The
// earliest generation's FilePoints is a signed Integer, probably never used by that generation;
// a negative one reads as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "base/str.h"
#include "base/top_lists.h"
#include "stats/exclusions.h"
#include "stats/rank_lists.h"
#include "stats/record_reader.h"

namespace zarvine {

inline constexpr std::size_t kFirstRankedRecord = 2;
inline constexpr std::size_t kSysopRecord = 1;

inline constexpr std::uint8_t kLockedOutFlag = 0x01;  // flag 0, in the first UserFlags byte
inline constexpr std::uint8_t kDeletedFlag = 0x02;    // flag 1, in the first UserFlags byte

/// How a counter is stored: a Word (16-bit unsigned), an Integer (16-bit signed, read as 0 when
/// negative), a Longint (32-bit signed), or not at all (the layout lacks it: it reads as 0).
enum class CounterWidth { kWord, kLongint, kInteger, kNone };

/// The bytes a counter of this width takes in a record.
constexpr std::size_t CounterBytes(CounterWidth width) {
  switch (width) {
    case CounterWidth::kWord:
    case CounterWidth::kInteger:
      return 2;
    case CounterWidth::kLongint:
      return 4;
    case CounterWidth::kNone:
      break;
  }
  return 0;
}

struct CounterField {
  std::size_t offset = 0;
  CounterWidth width = CounterWidth::kWord;
};

/// Where a user record keeps the fields ranking reads.
struct UserRecordLayout {
  std::size_t record_size = 0;
  std::size_t name_offset = 0;   // Str[36]
  std::size_t flags_offset = 0;  // UserFlags: kLockedOutFlag and kDeletedFlag in its first byte
  std::array<CounterField, kCounterCount> counters{};  // indexed by CounterIndex(Counter)
};

/// True when the layout holds the counter (a field of kNone width is one it lacks).
constexpr bool LayoutHolds(const UserRecordLayout& layout, Counter counter) {
  return layout.counters[CounterIndex(counter)].width != CounterWidth::kNone;
}

/// The layouts of user records Zarvine reads, one for each generation of the BBS, named by their
/// record size. To read another generation, add its row here (every offset and width checked
/// against a record the BBS wrote) and the place of its directories to kSystemFileLayouts
/// (stats/system_file.h) at the same place; the generations are told apart by the size of
/// RENEGADE.DAT there. ZARVINE.INI's `layout` values, the demo BBS (`zarvine-demo-bbs --layout`,
/// and `--layouts`, which prints both tables for the scripts), the fuzzer and the benchmark
/// follow the two tables.
inline constexpr std::array kUserRecordLayouts = std::to_array<UserRecordLayout>({
    // The earliest generation, RENEGADE.DAT of 8461 bytes.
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
         {405, CounterWidth::kLongint},  // TimeOnline
         {431, CounterWidth::kWord},     // EmailSent
         {433, CounterWidth::kWord},     // Feedback
         {421, CounterWidth::kInteger},  // FilePoints
     }}},
    // The Y2K generation, RENEGADE.DAT of 9473 bytes.
    {512,
     0,
     362,
     {{
         {399, CounterWidth::kLongint},  // UploadK
         {403, CounterWidth::kLongint},  // DownloadK
         {431, CounterWidth::kWord},     // UploadFiles
         {433, CounterWidth::kWord},     // DownloadFiles
         {437, CounterWidth::kWord},     // Posts
         {435, CounterWidth::kWord},     // Calls
         {395, CounterWidth::kLongint},  // TimeOnline
         {439, CounterWidth::kWord},     // EmailSent
         {441, CounterWidth::kWord},     // Feedback
         {0, CounterWidth::kNone},       // FilePoints: none
     }}},
    // 1.10, RENEGADE.DAT of 11323 bytes (12597 in older builds): every counter a Longint.
    {528,
     0,
     526,
     {{
         {470, CounterWidth::kLongint},  // UploadK
         {474, CounterWidth::kLongint},  // DownloadK
         {462, CounterWidth::kLongint},  // UploadFiles
         {466, CounterWidth::kLongint},  // DownloadFiles
         {482, CounterWidth::kLongint},  // Posts
         {478, CounterWidth::kLongint},  // Calls
         {426, CounterWidth::kLongint},  // TimeOnline
         {486, CounterWidth::kLongint},  // EmailSent
         {490, CounterWidth::kLongint},  // Feedback
         {0, CounterWidth::kNone},       // FilePoints: none (an upgrade sets it to 0)
     }}},
    // 1.18 to 1.40, RENEGADE.DAT of 11392, 11422, 11471 or 11473 bytes: every counter a Longint.
    {562,
     0,
     560,
     {{
         {490, CounterWidth::kLongint},  // UploadK
         {494, CounterWidth::kLongint},  // DownloadK
         {482, CounterWidth::kLongint},  // UploadFiles
         {486, CounterWidth::kLongint},  // DownloadFiles
         {502, CounterWidth::kLongint},  // Posts
         {498, CounterWidth::kLongint},  // Calls
         {430, CounterWidth::kLongint},  // TimeOnline
         {506, CounterWidth::kLongint},  // EmailSent
         {510, CounterWidth::kLongint},  // Feedback
         {530, CounterWidth::kLongint},  // FilePoints
     }}},
});

/// The earliest generation's layout, 1567 bytes a record: what is read when nothing else is known.
inline constexpr const UserRecordLayout& kUserRecordLayout = kUserRecordLayouts[0];
inline constexpr std::size_t kUserRecordSize = kUserRecordLayout.record_size;

/// One counter of a whole record as its field stores it: a Word unsigned, a Longint signed, an
/// Integer signed with a negative one as 0, and 0 for a counter the layout lacks.
[[gnu::always_inline]] inline std::int64_t ReadCounterField(std::span<const std::uint8_t> record,
                                                            const CounterField& field) {
  switch (field.width) {
    case CounterWidth::kWord:
      return ReadWord(record, field.offset);
    case CounterWidth::kLongint:
      return ReadLongint(record, field.offset);
    case CounterWidth::kInteger: {
      const auto value = static_cast<std::int16_t>(ReadWord(record, field.offset));
      return value < 0 ? 0 : value;
    }
    case CounterWidth::kNone:
      break;
  }
  return 0;
}

/// The row of kUserRecordLayouts whose records are `record_size` bytes, or null.
const UserRecordLayout* UserRecordLayoutOfSize(std::size_t record_size);

static_assert(
    [] {
      for (std::size_t i = 0; i < kUserRecordLayouts.size(); ++i) {
        const UserRecordLayout& layout = kUserRecordLayouts[i];
        if (layout.name_offset + Str<36>::kSize > layout.record_size) return false;
        if (layout.flags_offset + 2 > layout.record_size) return false;
        for (const CounterField& field : layout.counters) {
          if (field.width == CounterWidth::kNone) continue;
          if (field.offset + CounterBytes(field.width) > layout.record_size) return false;
          // A field left out of a row reads as offset 0, inside the name.
          if (field.offset < layout.name_offset + Str<36>::kSize) return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
          if (kUserRecordLayouts[j].record_size == layout.record_size) return false;
        }
      }
      return true;
    }(),
    "every field of a layout lies inside its record, past the name (a row gives every Counter "
    "its field), and no two layouts have one size");

static_assert(
    [] {
      for (const UserRecordLayout& layout : kUserRecordLayouts) {
        for (int c = 0; c < kBaselineCounterCount; ++c) {
          const CounterWidth width = layout.counters[static_cast<std::size_t>(c)].width;
          if (width != CounterWidth::kWord && width != CounterWidth::kLongint) return false;
        }
      }
      return true;
    }(),
    "every layout holds the counters a period baseline keeps, each a Word or a Longint");

/// Which records, besides the deleted ones, are kept off the lists. The default keeps none, and
/// costs nothing: the set is looked at only for a record that would enter a list.
struct UserFilter {
  const ExclusionSet* exclude = nullptr;  // not owned; null: nobody excluded by name
  bool skip_locked_out = false;           // true: callers with flag 0 set are in no list
};

/// What one pass over a user file saw besides the ranked records: enough to tell afterwards
/// whether the file is a user file of the layout it was read with (see CheckUserFile).
struct UserFileSummary {
  std::uint64_t size = 0;     // bytes of the file the pass took as its length
  std::uint64_t records = 0;  // whole records of the layout in those bytes
  /// Record 1's name field was a plausible name (see IsPlausibleName); false when there is none.
  bool sysop_name_plausible = false;
};

/// True when a Str[36] name field as stored (length byte first) holds a name a BBS could have
/// written: a length of 1 to 36, and no byte below 32 among the characters it counts. `field`
/// holds the 37 bytes of the field; fewer give false.
bool IsPlausibleName(std::span<const std::uint8_t> field);

/// True when flag 1 of the record's UserFlags is set; `record` is one whole record.
bool UserIsDeleted(std::span<const std::uint8_t> record,
                   const UserRecordLayout& layout = kUserRecordLayout);

/// True when flag 0 of the record's UserFlags is set; `record` is one whole record.
bool UserIsLockedOut(std::span<const std::uint8_t> record,
                     const UserRecordLayout& layout = kUserRecordLayout);

/// The ranked fields of one whole record: Words unsigned, Longints signed; nothing (a zero user)
/// from a shorter span.
UserStatistics DecodeUserRecord(std::span<const std::uint8_t> record,
                                const UserRecordLayout& layout = kUserRecordLayout);

/// Writes the name (all 37 bytes of the field, its length byte as stored), UserFlags and counters
/// at the layout's offsets into one record of at least layout.record_size bytes; a counter is
/// stored in its field's width (its low 16 bits for a Word, its low 32 for a Longint). Every
/// other byte is left as it was.
void EncodeUserRecord(const UserStatistics& user, std::uint16_t user_flags,
                      std::span<std::uint8_t> record,
                      const UserRecordLayout& layout = kUserRecordLayout);

/// Offers every whole record of the file's bytes, from record 2 on, that is not deleted and that
/// the filter keeps, and tells what it saw. A trailing partial record is ignored.
UserFileSummary OfferUserRecords(std::span<const std::uint8_t> file_bytes, RankLists& lists,
                                 const UserRecordLayout& layout = kUserRecordLayout,
                                 const UserFilter& filter = {});

/// Record 1 as a pass over the user file has seen it so far: whether its name field held a
/// plausible name (see IsPlausibleName), and the same as of the reader's last checkpoint.
struct SysopRecordSeen {
  bool name_plausible = false;
  bool name_plausible_at_checkpoint = false;
};

/// A visitor of the user file from record 1 on: the sysop record is visited first, on its own,
/// and only its name is looked at (into `sysop`); `inner.visit` gets the records after it with
/// their own numbers (record 2 on, one call per run of the reader, never a run of none). The
/// checkpoint and rollback call `inner`'s, when it has them, and keep `sysop` with them, so that
/// a window cut short and visited again leaves the flag as the records still held give it.
/// `layout` gives the record size; `layout` and `sysop` must outlive the visitor.
RecordVisitor SysopFirstVisitor(RecordVisitor inner, const UserRecordLayout& layout,
                                SysopRecordSeen& sysop);

/// Fills `summary`, when not null, from a pass made with SysopFirstVisitor: `length` the bytes
/// the pass took as the file's length, the whole records of the layout in them, and whether
/// record 1's name was plausible (never when those bytes hold no record 1).
void FillUserFileSummary(std::uint64_t length, const UserRecordLayout& layout,
                         const SysopRecordSeen& sysop, UserFileSummary* summary);

/// Reads the user file in one sequential pass (see ReadRecordFile), with memory that does not
/// depend on its size, and offers its records as OfferUserRecords does; `summary`, when not null,
/// gets what the pass saw. A file that shrinks or grows while it is read never crashes the run:
/// only bytes actually read are ranked. On failure `error` says what is wrong without naming the
/// file.
bool ReadUserFile(const std::string& path, const UserRecordLayout& layout, const UserFilter& filter,
                  RankLists& lists, UserFileSummary* summary, std::string* error,
                  const RecordReadOptions& options = {});

/// ReadUserFile with the 1567-byte layout, no filter and no summary.
bool ReadUserFile(const std::string& path, RankLists& lists, std::string* error);

}  // namespace zarvine
