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
#include <functional>
#include <span>
#include <string>

#include "stats/rank_lists.h"

namespace zarvine {

inline constexpr std::size_t kUserRecordSize = 1567;
inline constexpr std::size_t kFirstRankedRecord = 2;

// Byte offsets of the fields the ranking uses in a user record, for the reader here and for the
// tools that write user files.
inline constexpr std::size_t kNameOffset = 0;             // Str[36]
inline constexpr std::size_t kUserFlagsOffset = 373;      // Word
inline constexpr std::size_t kUploadKOffset = 409;        // Longint
inline constexpr std::size_t kDownloadKOffset = 413;      // Longint
inline constexpr std::size_t kUploadFilesOffset = 423;    // Word
inline constexpr std::size_t kDownloadFilesOffset = 425;  // Word
inline constexpr std::size_t kCallsOffset = 427;          // Word
inline constexpr std::size_t kPostsOffset = 429;          // Word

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

/// Bytes of the user file mapped at a time: small enough that the mapped pages stay a small part
/// of the run's memory, large enough that mapping costs nothing next to reading.
inline constexpr std::size_t kUserFileWindowBytes = 2 * 1024 * 1024;

/// How ReadUserFile reads; the defaults are the program's. Tests and measurements change them.
struct UserFileReadOptions {
  std::size_t window_bytes = kUserFileWindowBytes;  // at least one record is mapped at a time
  bool map_file = true;  // false: read() into a bounded buffer, as for a pipe
  /// Called before the bytes [offset, offset + size) of the file are read: after they are
  /// mapped, or before the read() that fetches them. Tests shrink the file here.
  std::function<void(int descriptor, std::uint64_t offset, std::size_t size)> before_read;
};

/// ReadUserFile with the given options.
bool ReadUserFile(const std::string& path, const UserFileReadOptions& options, RankLists& lists,
                  std::string* error);

}  // namespace zarvine
