// USERS.DAT, the BBS's user file: 1567-byte records, numbered from 0. Records 0 (the new-user
// template) and 1 (the sysop) are never ranked.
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

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "stats/rank_lists.h"

namespace zarvine {

inline constexpr std::size_t kUserRecordSize = 1567;
inline constexpr std::size_t kFirstRankedRecord = 2;

/// True when flag 1 of the record's UserFlags is set; `record` is one whole record.
bool UserIsDeleted(std::span<const std::uint8_t> record);

/// The ranked fields of one whole record.
UserStatistics DecodeUserRecord(std::span<const std::uint8_t> record);

/// Offers every whole record of the file's bytes, from record 2 on, whose flag 1 is clear. A
/// trailing partial record is ignored.
void OfferUserRecords(std::span<const std::uint8_t> file_bytes, RankLists& lists);

/// Reads the user file in one sequential pass, with memory that does not depend on its size, and
/// offers its records as OfferUserRecords does. A file that shrinks or grows while it is read
/// never crashes the run: only bytes actually read are ranked. On failure `error` says what is
/// wrong without naming the file.
bool ReadUserFile(const std::string& path, RankLists& lists, std::string* error);

}  // namespace zarvine
