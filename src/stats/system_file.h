// RENEGADE.DAT, the BBS's system file: the two directories a generation run needs.
//
// | offset | size | field       | meaning                                  |
// |--------|------|-------------|------------------------------------------|
// | 0      | 41   | UserFileDir | Str[40]: directory that holds USERS.DAT  |
// | 41     | 41   | BulletinDir | Str[40]: directory the bulletins go into |
// | 82     | 8379 | (not read)  | rest of the 8461-byte record             |
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zarvine {

inline constexpr std::size_t kSystemRecordSize = 8461;

struct SystemDirectories {
  std::string UserFileDir;  // used exactly as stored: "USERS.DAT" is appended with no separator
  std::string BulletinDir;  // likewise for BulletinFile + ".ASC"
};

/// The directories of a system record; `record` holds at least its first 82 bytes.
SystemDirectories DecodeSystemRecord(std::span<const std::uint8_t> record);

/// Reads the first record of the system file. On failure `error` says what is wrong without
/// naming the file ("cannot open: No such file or directory", "too short: 100 bytes, ...").
bool ReadSystemFile(const std::string& path, SystemDirectories* directories, std::string* error);

}  // namespace zarvine
