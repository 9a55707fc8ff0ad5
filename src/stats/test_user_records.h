// Test support: USERS.DAT records for the unit and whole-program tests, written by the one
// record writer (EncodeUserRecord) at the places a layout row gives (today's by default). The
// tests that check the rows themselves build their bytes by hand from the format's offsets
// instead (user_file_test's Record and GenerationRecord, program_test's GenerationRecord,
// layout_choice_test's files, demo_bbs_test's record bytes).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/user_file.h"

namespace zarvine::testing {

/// The counters in the order of Counter: UploadK, DownloadK, UploadFiles, DownloadFiles, Posts,
/// Calls.
using ::zarvine::UserCounters;

/// One record of `layout`'s size: the name, UserFlags and the counters, every other byte `fill`.
inline std::string UserRecordBytes(std::string_view name, std::uint16_t user_flags,
                                   const UserCounters& counters, char fill = '\0',
                                   const UserRecordLayout& layout = kUserRecordLayout) {
  std::string bytes(layout.record_size, fill);
  UserStatistics user;
  user.Name = MakeStr<36>(name);
  user.counters = counters;
  EncodeUserRecord(
      user, user_flags,
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()), layout);
  return bytes;
}

/// One record of a test's USERS.DAT.
struct UserRecordFields {
  std::string name;
  UserCounters counters{};
  std::uint16_t flags = 0;  // 0x01 locked out, 0x02 deleted
};

/// A USERS.DAT of `layout` holding `records` from record 0 on, every byte no field covers `fill`.
inline std::vector<std::uint8_t> UserFileBytes(const std::vector<UserRecordFields>& records,
                                               const UserRecordLayout& layout = kUserRecordLayout,
                                               char fill = '\0') {
  std::vector<std::uint8_t> file;
  file.reserve(records.size() * layout.record_size);
  for (const UserRecordFields& record : records) {
    const std::string bytes =
        UserRecordBytes(record.name, record.flags, record.counters, fill, layout);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

}  // namespace zarvine::testing
