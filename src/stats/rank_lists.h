// The seven ranked lists: the users with the highest value of one statistic each, highest
// first, kept in order as user records arrive.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/str.h"

namespace zarvine {

inline constexpr int kSubBulletinCount = 7;  // lists 1..7 stand for sub-bulletins A..G
inline constexpr int kRankPositions = 25;

/// A list value as the exact fraction numerator / denominator. Lists 1..6 hold whole numbers
/// (denominator 1); list 7 holds Posts / Calls, or 0 / 1 when Calls is 0.
struct RankValue {
  std::int64_t numerator = 0;
  std::uint32_t denominator = 1;
};

struct RankEntry {
  RankValue value;
  Str<36> name;  // "<Nobody>" until a user takes the position; unsafe bytes already replaced
};

struct RankList {
  int length = 0;  // positions that rank: min(SubUserCount, 25)
  std::array<RankEntry, kRankPositions> entries;
};

using RankLists = std::array<RankList, kSubBulletinCount>;

/// The fields of a user record that ranking looks at.
struct UserStatistics {
  Str<36> Name;
  std::int32_t UploadK = 0;
  std::int32_t DownloadK = 0;
  std::uint16_t UploadFiles = 0;
  std::uint16_t DownloadFiles = 0;
  std::uint16_t Posts = 0;
  std::uint16_t Calls = 0;
};

/// Every position of every list becomes 0 and "<Nobody>"; list s ranks
/// min(sub_user_counts[s - 1], 25) positions.
void ClearRankLists(RankLists& lists,
                    const std::array<std::uint8_t, kSubBulletinCount>& sub_user_counts);

/// Offers one user to lists 1..7. A user enters a list only with a value strictly greater than
/// the one at the position it takes, so earlier records win ties. Its name is stored with every
/// byte below 32, the byte 127 and "%" replaced by "?".
void OfferUser(RankLists& lists, const UserStatistics& user);

/// True when OfferUser would place the user in at least one list. Only the counters are looked
/// at, not the name, so a reader need not decode the name of a user who ranks nowhere.
bool UserEntersAnyList(const RankLists& lists, const UserStatistics& user);

/// The value as a ranked line shows it: lists 1..6 in decimal digits, list 7 with two decimals
/// rounded half up from the exact fraction (1/8 gives "0.13"). `list` is 1..7.
std::string FormatRankValue(int list, const RankValue& value);

}  // namespace zarvine
