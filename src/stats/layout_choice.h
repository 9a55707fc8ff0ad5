// Which generation's layouts the BBS's files are read with: picked from the size of RENEGADE.DAT,
// or named by the sysop (the `layout` setting of ZARVINE.INI), and the checks, after the user
// file has been read, that tell a user file the layout does not fit.
//
// | RENEGADE.DAT size           | user records |
// |-----------------------------|--------------|
// | 8461, or any other size     | 1567 bytes   |
// | 9473                        | 512 bytes    |
// | 11323, 12597                | 528 bytes    |
// | 11392, 11422, 11471, 11473  | 562 bytes    |
//
// The sizes are the rows of kSystemFileLayouts (stats/system_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stats/system_file.h"
#include "stats/user_file.h"

namespace zarvine {

static_assert(
    [] {
      if (kSystemFileLayouts.size() != kUserRecordLayouts.size()) return false;
      for (std::size_t i = 0; i < kUserRecordLayouts.size(); ++i) {
        if (kSystemFileLayouts[i].user_record_size != kUserRecordLayouts[i].record_size) {
          return false;
        }
      }
      return true;
    }(),
    "a generation is a row of kUserRecordLayouts and the row of kSystemFileLayouts at the same "
    "place: add both");

/// The `layout` setting: picked from the size of RENEGADE.DAT ("auto", a record size of 0), or a
/// generation named by its user-record size, the record_size of a row of kUserRecordLayouts.
struct LayoutSetting {
  std::size_t record_size = 0;
  friend bool operator==(const LayoutSetting&, const LayoutSetting&) = default;
};
inline constexpr LayoutSetting kAutoLayout{};

/// The setting that names the generation of `layout`, a row of kUserRecordLayouts.
constexpr LayoutSetting LayoutNamed(const UserRecordLayout& layout) {
  return LayoutSetting{layout.record_size};
}

/// The user-record size a setting names; 0 for kAutoLayout.
constexpr std::size_t NamedRecordSize(LayoutSetting setting) { return setting.record_size; }

/// The layouts the BBS's files are read with.
struct LayoutChoice {
  const UserRecordLayout* user_records = &kUserRecordLayouts[0];  // a row of the table
  const SystemFileLayout* system_file = &kSystemFileLayouts[0];   // the same generation's row
  bool picked_from_size = true;                                   // false: named by the setting
  std::uint64_t system_file_size = 0;
};

/// The generation the setting names, or, for kAuto, the one whose RENEGADE.DAT has
/// `system_file_size` bytes: the 1567-byte one for a size of no generation.
LayoutChoice ChooseLayout(LayoutSetting setting, std::uint64_t system_file_size);

/// False, with `error` set, when the user file holds fewer than two whole records of the layout
/// (no sysop record): "holds no user records: 1000 bytes, fewer than two whole 562-byte records
/// (the new-user template and the sysop)".
bool CheckUserRecordsHeld(const UserRecordLayout& layout, const UserFileSummary& summary,
                          std::string* error);

/// False, with `error` set, when the layout was picked from a system file size other than 8461
/// and the sysop record has no plausible name at it: the user file is another generation's (an
/// upgrade half done) or the size is of no generation. The line names the layout, the size and
/// the setting that names another layout.
bool CheckSysopRecord(const LayoutChoice& choice, const UserFileSummary& summary,
                      std::string* error);

/// Both checks in their order: what a run does after reading the user file. `error` says what
/// is wrong without naming the file; the caller adds "zarvine: USERS.DAT (path): ".
bool CheckUserFile(const LayoutChoice& choice, const UserFileSummary& summary, std::string* error);

}  // namespace zarvine
