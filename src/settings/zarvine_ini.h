// ZARVINE.INI: the settings the menus do not edit, plain text beside ZARVINE.CFG.
//
// One "key = value" a line; "#" as a line's first non-blank starts a comment. Keys ignore case:
//   drive C = /srv/dosbox/c      the host folder of a DOS drive (any letter; "drive C:" too)
//   layout = auto                the generation of the BBS's files: auto, 1567, 512, 528 or 562
//   system file = PATH           RENEGADE.DAT, in place of the 40-character path in ZARVINE.CFG
//   exclude = NAME               a caller ranked in no list (repeatable)
//   skip locked out = yes        callers with the Locked-out flag ranked in no list (default no)
//   list A = minutes online      the statistic list A ranks in place of its letter's own (a
//                                name of kStatistics; any list letter A..G)
//   period A = week              what list A ranks: all (the default), week, month, last week or
//                                last month (any list letter A..G)
//   week starts = sunday         the day weeks begin on, monday (the default) .. sunday
// A missing file means every default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/str.h"
#include "base/top_lists.h"
#include "stats/exclusions.h"
#include "stats/layout_choice.h"
#include "stats/periods.h"
#include "stats/rank_lists.h"

namespace zarvine {

inline constexpr char kIniFileName[] = "ZARVINE.INI";

struct IniSettings {
  /// The host folder of each DOS drive, index 0 for A; empty when ZARVINE.INI names none. A
  /// relative value is stored joined to ZARVINE.INI's directory; nothing else is changed ("~"
  /// stays "~") and nothing is checked until a path needs it.
  std::array<std::string, 26> drive_folders;
  LayoutSetting layout = kAutoLayout;
  /// The path of RENEGADE.DAT, empty when not set; relative ones joined as for the drives.
  std::string system_file;
  /// The `exclude` values as written, in file order.
  std::vector<std::string> excludes;
  ExclusionSet excluded;
  bool skip_locked_out = false;
  /// What each list ranks, index 0 for list A: all-time counters unless `period X` says else.
  std::array<ListPeriod, kListCount> periods{};
  /// The statistic each list ranks, index 0 for list A: a row of kStatistics, or kOwnStatistic
  /// (its letter's own) unless `list X` says else.
  ListStatistics statistics = kOwnStatistics;
  /// The line of the `list X` that set statistics[X], 0 for none.
  std::array<int, kListCount> list_lines{};
  Weekday week_starts = Weekday::kMonday;
  /// "ZARVINE.INI", with its path when not in the current directory: for messages.
  std::string file_label = kIniFileName;
};

/// The folder set for drive `letter` ("A".."Z" or "a".."z"); empty when none is set or the
/// letter is no drive letter.
const std::string& DriveFolder(const IniSettings& settings, char letter);

/// Adds an `exclude` value: to `excludes` as written and to the exclusion set in its compared
/// form. A value that is valid UTF-8 is converted to code page 437 first (one holding a character
/// code page 437 lacks matches no name); any other value is taken as code page 437 bytes.
void AddExclusion(IniSettings* settings, std::string_view value);

/// True when the caller is excluded: `stored_name` as stored (its length byte capped at 36, no
/// byte replaced), ASCII letters upper-cased, equals some exclusion exactly. Cheap enough for
/// every record of a large user file: no allocation; with no exclusions one test, and for most
/// names no exclusion shares its length, first and last byte with, one more.
bool IsExcluded(const IniSettings& settings, const Str<36>& stored_name);

/// Parses the bytes of ZARVINE.INI, found in `directory` ("" for the current one; relative paths
/// in the file are joined to it). On success fills `*settings` from the defaults and returns
/// true. On the first bad line returns false, leaves `*settings` as it was, and sets `*error`
/// to one line naming the file and the line number, such as
///   ZARVINE.INI (bbs/ZARVINE.INI): line 3: unknown key "colour"; ...
/// (the caller puts "zarvine: " before it). A list on a period ranking minutes online, e-mail,
/// feedback or file points is such an error too, named at the later of its two lines. Bytes of
/// the file or the path in the message are shown readably: bytes below 32, 127, C1 controls and
/// bytes that are not UTF-8 as \xNN.
bool ParseIni(std::string_view bytes, const std::string& directory, IniSettings* settings,
              std::string* error);

/// Loads ZARVINE.INI from `directory` ("" for the current one). kRead and kMissing fill
/// `*settings`; kFailed leaves it as it was. An entry that is no readable regular file (a FIFO, a
/// device, a directory, no permission, a dangling link) or holds more than kIniSizeLimit bytes
/// fails; a FIFO or a device is never opened.
ReadOutcome LoadIni(const std::string& directory, IniSettings* settings, std::string* error,
                    const FileSystem& files = {});

/// More than this is no hand-written settings file (and /dev/zero behind a link ends here).
inline constexpr std::size_t kIniSizeLimit = 1024 * 1024;

}  // namespace zarvine
