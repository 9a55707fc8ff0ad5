// Activity for the demo BBS: what a few days of a real BBS would add to its USERS.DAT (more calls,
// posts, uploads and downloads for some callers, a new caller, one caller renamed), so that period
// lists run on later dates have callers in them. Deterministic from a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/user_file.h"
#include "tools/demo_bbs.h"

namespace zarvine {

/// The user-record size of the generation whose RENEGADE.DAT is `system_file_size` bytes, as a
/// run with `layout = auto` picks it (stats/layout_choice.h): 512 for 9473, 528 for 11323 and
/// 12597, 562 for 11392, 11422, 11471 and 11473, and 1567 for 8461 and every other size.
std::size_t UserRecordSizeOfSystemFile(std::uint64_t system_file_size);

struct DemoActivityOptions {
  int days = 7;                               // 1..366
  std::uint64_t seed = 1;                     // the same seed and file give the same activity
  std::size_t record_size = 0;                // 0: from the size of RENEGADE.DAT
  std::string system_file = kDemoSystemFile;  // both relative to the demo directory
  std::string user_file = std::string(kDemoUserFileDir) + "USERS.DAT";
};

/// What the activity changed.
struct DemoActivitySummary {
  std::uint64_t active_callers = 0;  // records whose counters grew
  std::string new_caller;            // the record appended
  std::string renamed_from, renamed_to;
};

/// Adds `days` days of activity to the whole records of a user file's bytes (a trailing partial
/// record is dropped): each day about a third of the callers that are not deleted call one to
/// three times, and some of them post, upload and download; one caller is renamed (no counter
/// lower, so the same caller) and one new caller is appended with a day's activity, both to
/// names no record holds (compared without regard to case). Counters
/// never go down and never pass their field's largest value (65535 for a Word, 2147483647 for a
/// Longint), so nothing looks reset. Every byte but the name, flags and counters stays as it was.
/// False when the file holds no caller record (fewer than three records).
bool AddActivityToUserFile(std::vector<std::uint8_t>* bytes, const UserRecordLayout& layout,
                           int days, std::uint64_t seed, DemoActivitySummary* summary,
                           std::string* error);

/// AddActivityToUserFile on the demo BBS in `directory`, its user file replaced atomically. On
/// failure `error` holds one line naming the file.
bool AddDemoActivity(const std::string& directory, const DemoActivityOptions& options,
                     DemoActivitySummary* summary, std::string* error);

}  // namespace zarvine
