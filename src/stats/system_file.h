// RENEGADE.DAT, the BBS's system file: the two directories a generation run needs, and its size,
// which tells the generation of the BBS that wrote it. Each generation keeps the directories at
// its own offsets (a row of kSystemFileLayouts):
//
// | generation (user record) | RENEGADE.DAT size          | UserFileDir | BulletinDir |
// |--------------------------|----------------------------|-------------|-------------|
// | 1567-byte                | 8461                       | 0  Str[40]  | 41  Str[40] |
// | 512-byte                 | 9473                       | 0  Str[40]  | 41  Str[40] |
// | 528-byte                 | 11323, 12597               | 275 Str[40] | 316 Str[40] |
// | 562-byte                 | 11392, 11422, 11471, 11473 | 275 Str[40] | 316 Str[40] |
//
// UserFileDir is the directory that holds USERS.DAT, BulletinDir the one the bulletins go into.
// Nothing else of the file is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace zarvine {

/// The least a system file holds, whatever its generation: the earliest one's whole record.
inline constexpr std::size_t kSystemRecordSize = 8461;

/// Where one generation's system file keeps the two directories, and the sizes it comes in.
struct SystemFileLayout {
  std::size_t user_record_size = 0;      // the generation, named by its user-record size
  std::array<std::uint64_t, 4> sizes{};  // its system file's sizes; 0: no more
  std::size_t user_file_dir_offset = 0;  // Str[40]
  std::size_t bulletin_dir_offset = 0;   // Str[40]
};

/// One row for each row of kUserRecordLayouts (stats/user_file.h), in the same order.
/// (Both tables must have a row for a generation: stats/layout_choice.h fails to compile when they
/// differ.)
inline constexpr std::array kSystemFileLayouts = std::to_array<SystemFileLayout>({
    {1567, {8461}, 0, 41},
    {512, {9473}, 0, 41},
    {528, {11323, 12597}, 275, 316},
    {562, {11392, 11422, 11471, 11473}, 275, 316},
});

static_assert(
    [] {
      for (const SystemFileLayout& layout : kSystemFileLayouts) {
        for (const std::size_t offset : {layout.user_file_dir_offset, layout.bulletin_dir_offset}) {
          if (offset + 41 > kSystemRecordSize) return false;
        }
        for (const std::uint64_t size : layout.sizes) {
          if (size != 0 && size < kSystemRecordSize) return false;
        }
      }
      return true;
    }(),
    "every generation's directories lie in the bytes every system file holds");

/// The row for a generation named by its user-record size, or null.
const SystemFileLayout* SystemFileLayoutOf(std::size_t user_record_size);

/// The row whose sizes include `system_file_size`, or null for a size no generation has.
const SystemFileLayout* SystemFileLayoutOfSize(std::uint64_t system_file_size);

struct SystemDirectories {
  std::string UserFileDir;  // as stored: the caller decides how to join "USERS.DAT" to it
  std::string BulletinDir;  // likewise for BulletinFile + ".ASC"
};

/// RENEGADE.DAT as a run needs it: its size, which picks the generation, and its first bytes,
/// which hold the directories of every generation.
struct SystemFileHead {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> record;  // the first kSystemRecordSize bytes
};

/// The directories at the layout's offsets; empty when `record` ends before them.
SystemDirectories DecodeSystemRecord(std::span<const std::uint8_t> record,
                                     const SystemFileLayout& layout = kSystemFileLayouts[0]);

/// Reads the system file's size and first kSystemRecordSize bytes. Anything but a regular file (a
/// FIFO, a device, a directory) is refused before it is opened ("cannot read: not a regular
/// file"). On failure `error` says what is wrong without naming the file ("cannot open: No such
/// file or directory", "too short: 100 bytes, a system record is 8461"); `head` is then left as
/// it was.
bool ReadSystemFile(const std::string& path, SystemFileHead* head, std::string* error,
                    const FileSystem& files = {});

/// Reads the first record of the system file and its directories at the earliest generation's
/// offsets, as ReadSystemFile above reads it.
bool ReadSystemFile(const std::string& path, SystemDirectories* directories, std::string* error);

}  // namespace zarvine
