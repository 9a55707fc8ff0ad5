// The demo BBS: a small, believable Renegade BBS tree with Zarvine's settings beside it, for the
// demo, for tests that need real files and for the benchmark's large user files.
//
// What WriteDemoBbs puts into a directory DIR (every path inside the tree is relative to DIR,
// where Zarvine is run, so that each fits its 40-character field wherever DIR lies):
//
// | file                    | contents                                                       |
// |-------------------------|----------------------------------------------------------------|
// | bbs/RENEGADE.DAT        | one 8461-byte system record: UserFileDir "bbs/data/" at 0,     |
// |                         | BulletinDir "bbs/misc/" at 41, every other byte 0              |
// | bbs/data/USERS.DAT      | 1567-byte user records: 0 the new-user template, 1 the sysop,  |
// |                         | then the demo callers (or generated ones, see DemoOptions)     |
// | bbs/misc/               | empty: the bulletins are written here                          |
// | ZARVINE.CFG, .POS       | DemoSettings(): SystemFilePath "bbs/RENEGADE.DAT", four active |
// |                         | bulletins                                                      |
// | HALLFAME.BIN            | DemoBackground(): the frame bulletin 2 is laid over            |
//
// A UserRecord, of which the demo writes only these fields (every other byte is 0):
// | offset | size | field         | meaning                                        |
// |--------|------|---------------|------------------------------------------------|
// | 0      | 37   | Name          | Str[36]                                        |
// | 373    | 2    | UserFlags     | flag k is bit k of this little-endian word;    |
// |        |      |               | flag 1 (0x0002) marks a deleted user           |
// | 409    | 4    | UploadK       | Longint                                        |
// | 413    | 4    | DownloadK     | Longint                                        |
// | 423    | 2    | UploadFiles   | Word                                           |
// | 425    | 2    | DownloadFiles | Word                                           |
// | 427    | 2    | Calls         | Word                                           |
// | 429    | 2    | Posts         | Word                                           |
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/screen_image.h"
#include "base/str.h"
#include "settings/config_file.h"
#include "stats/user_file.h"

namespace zarvine {

inline constexpr std::size_t kDemoUserRecordSize = kUserRecordLayout.record_size;
inline constexpr std::size_t kDemoSystemRecordSize = 8461;
inline constexpr std::uint16_t kDeletedUserFlag = 0x0002;  // flag 1

inline constexpr char kDemoSystemFile[] = "bbs/RENEGADE.DAT";
inline constexpr char kDemoUserFileDir[] = "bbs/data/";
inline constexpr char kDemoBulletinDir[] = "bbs/misc/";
inline constexpr char kDemoBackgroundName[] = "HALLFAME";

/// The fields of a user record that Zarvine reads. `Name` keeps its stored length byte, so a
/// fixture can hold a damaged length above 36.
struct UserFields {
  Str<36> Name;
  std::uint16_t UserFlags = 0;
  std::int32_t UploadK = 0;
  std::int32_t DownloadK = 0;
  std::uint16_t UploadFiles = 0;
  std::uint16_t DownloadFiles = 0;
  std::uint16_t Calls = 0;
  std::uint16_t Posts = 0;
};

/// Writes the fields at their offsets into one record of at least 1567 bytes; every other byte
/// of the record is left as it was.
void EncodeUserFields(const UserFields& user, std::span<std::uint8_t> record);

/// One whole record: the fields, every other byte 0.
std::array<std::uint8_t, kDemoUserRecordSize> EncodeUserRecord(const UserFields& user);

/// The demo's user file, record 0 on: the new-user template and the sysop (both with counters
/// that would top every list, so a run that ranked them would show it), then about sixty
/// callers: ties, callers with no calls, posts without calls, a negative UploadK, a deleted
/// caller with huge counters, one with other flags set, names with "%" and a control byte,
/// post/call fractions such as 1/8, 3/40 and 23/40.
std::vector<UserFields> DemoUsers();

/// Record `record_number` of a generated user file: the template and the sysop of DemoUsers for
/// records 0 and 1, then callers with made-up handles and counters that depend only on the seed
/// and the record number (about one in forty is deleted).
UserFields GeneratedUser(std::uint64_t seed, std::uint64_t record_number);

/// The system record: UserFileDir and BulletinDir as in the table above.
std::array<std::uint8_t, kDemoSystemRecordSize> DemoSystemRecord();

/// The first-run settings with the demo's bulletins, titles, counts and header style.
Settings DemoSettings();

/// The background of bulletin 2: a double frame with a title and two labelled bands, with
/// columns 15 to 65 of rows 5 to 14 and 17 to 24 left for the ranked lines of F and E.
ScreenImage DemoBackground();

/// An active bulletin of the demo, for the demo script's headings.
struct DemoBulletin {
  int number = 0;
  std::string path;     // the .ASC file, relative to the demo directory
  std::string heading;  // one line
};
std::vector<DemoBulletin> DemoBulletins();

struct DemoOptions {
  /// -1: the demo's own callers (DemoUsers). Otherwise the user file holds exactly this many
  /// records, records 0 and 1 being the template and the sysop, made by GeneratedUser.
  std::int64_t user_records = -1;
  std::uint64_t seed = 1;
};

/// Creates the directories it needs and writes every file of the demo BBS into `directory`,
/// each replaced atomically. The user file is written in large blocks, so a million records take
/// seconds. On failure `error` holds one line naming the file.
bool WriteDemoBbs(const std::string& directory, const DemoOptions& options, std::string* error);

/// Writes a user file of `user_records` records made by GeneratedUser, atomically.
bool WriteGeneratedUserFile(const std::string& path, std::int64_t user_records, std::uint64_t seed,
                            std::string* error);

/// Writes the records of `users` as a user file, atomically.
bool WriteUserFile(const std::string& path, const std::vector<UserFields>& users,
                   std::string* error);

}  // namespace zarvine
