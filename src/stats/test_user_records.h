// Test support: USERS.DAT records for the unit and whole-program tests, written by the one
// record writer (EncodeUserRecord) at the places today's layout row gives. The tests that check
// the row itself build their bytes by hand instead (user_file_test's DecodesEveryRankedField,
// demo_bbs_test's record bytes).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "stats/user_file.h"

namespace zarvine::testing {

/// The counters in the order of Counter: UploadK, DownloadK, UploadFiles, DownloadFiles, Posts,
/// Calls.
using UserCounters = std::array<std::int64_t, kCounterCount>;

/// One 1567-byte record: the name, UserFlags and the counters, every other byte `fill`.
inline std::string UserRecordBytes(std::string_view name, std::uint16_t user_flags,
                                   const UserCounters& counters, char fill = '\0') {
  std::string bytes(kUserRecordSize, fill);
  UserStatistics user;
  user.Name = MakeStr<36>(name);
  user.counters = counters;
  EncodeUserRecord(
      user, user_flags,
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  return bytes;
}

}  // namespace zarvine::testing
