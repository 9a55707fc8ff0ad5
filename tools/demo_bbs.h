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
// | ZARVINE.INI             | the weekly demo only: kDemoWeeklyIni                           |
//
// Another generation (DemoOptions::layout): RENEGADE.DAT is that generation's size (9473 bytes
// for the 512-byte user records, 11323 for 528, 11392 for 562) with the directories at its
// offsets (0 and 41, or 275 and 316), USERS.DAT is in its record layout, and, as in the files the
// BBS writes, the bytes after every string's length byte are junk (deterministic). The
// generations whose counters are all Longints get callers with counts past 65535 and a negative
// one (DemoUsers).
//
// As a DOS emulator holds the BBS (DemoOptions::dos_tree), with DOSBox's drive C: in dosbox/c:
// | file                             | contents                                            |
// |----------------------------------|-----------------------------------------------------|
// | dosbox/c/RENEGADE/RENEGADE.DAT   | UserFileDir "C:\RENEGADE\DATA\",                    |
// |                                  | BulletinDir "C:\RENEGADE\MISC\"                     |
// | dosbox/c/RENEGADE/DATA/USERS.DAT | the user file                                       |
// | dosbox/c/RENEGADE/MISC/          | empty: the bulletins are written here               |
// | ZARVINE.CFG, .POS, HALLFAME.BIN  | in DIR; SystemFilePath                              |
// |                                  | "dosbox/c/RENEGADE/RENEGADE.DAT"                    |
//
// A UserRecord of the 1567-byte layout, of which the demo writes only these fields (every other
// byte is 0; stats/user_file.h has every generation's):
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
/// fixture can hold a damaged length above 36. A count is stored in its field's width: a Word
/// keeps its low 16 bits.
struct UserFields {
  Str<36> Name;
  std::uint16_t UserFlags = 0;
  std::int32_t UploadK = 0;
  std::int32_t DownloadK = 0;
  std::int32_t UploadFiles = 0;
  std::int32_t DownloadFiles = 0;
  std::int32_t Calls = 0;
  std::int32_t Posts = 0;
  std::int32_t TimeOnline = 0;  // minutes
  std::int32_t EmailSent = 0;
  std::int32_t Feedback = 0;
  std::int32_t FilePoints = 0;  // written only in a layout that holds them
};

/// Writes the fields at the layout's offsets into one record of at least layout.record_size
/// bytes; every other byte of the record is left as it was.
void EncodeUserFields(const UserFields& user, std::span<std::uint8_t> record,
                      const UserRecordLayout& layout = kUserRecordLayout);

/// One whole record: the fields, every other byte 0.
std::array<std::uint8_t, kDemoUserRecordSize> EncodeUserRecord(const UserFields& user);

/// The demo's user file, record 0 on: the new-user template and the sysop (both with counters
/// that would top every list, so a run that ranked them would show it), then about sixty
/// callers: ties, callers with no calls, posts without calls, a negative UploadK, a deleted
/// caller with huge counters, one with other flags set, names with "%" and a control byte,
/// post/call fractions such as 1/8, 3/40 and 23/40.
std::vector<UserFields> DemoUsers();

/// DemoUsers for the layout: for one whose counts are Longints, four callers get counts only
/// such a layout holds: "Old Man Modem" 104321 calls and 70420 posts, "Wire Wizard" 1048576 K
/// and 123456 files up, "Leech Lord" 2147483647 K and 1000000 files down, "Ghost Poster" -1
/// calls.
std::vector<UserFields> DemoUsers(const UserRecordLayout& layout);

/// Record `record_number` of a generated user file: the template and the sysop of DemoUsers for
/// records 0 and 1, then callers with made-up handles and counters that depend only on the seed
/// and the record number (about one in forty is deleted).
UserFields GeneratedUser(std::uint64_t seed, std::uint64_t record_number);

/// The system record: UserFileDir and BulletinDir as in the table above.
std::array<std::uint8_t, kDemoSystemRecordSize> DemoSystemRecord();

/// The first-run settings with the demo's bulletins, titles, counts and header style.
Settings DemoSettings();

/// The background of bulletin 2: a double frame with a title and two labelled bands, with
/// columns 15 to 65 of rows 5 to 14 and 17 to 24 left for the ranked lines of F and E. The
/// labels name what the lists rank: "Top Callers" and "Top Posters" ("Top Posters This Week" in
/// the weekly demo).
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
  /// The generation written, named by its user-record size (a row of kUserRecordLayouts), with
  /// junk after every string's length byte; 0: the plain demo (1567-byte records, no junk).
  std::size_t layout = 0;
  /// Writes the BBS as a DOS emulator's drive folder holds it, with DOS paths in RENEGADE.DAT
  /// (and junk after string length bytes, as for `layout`).
  bool dos_tree = false;
  /// The weekly demo: a ZARVINE.INI that puts A and E on this week and B on last week, and
  /// lists C and D on minutes online, D this week (kDemoWeeklyIni), the titles of A to E saying
  /// so, and the lower band of HALLFAME.BIN, where bulletin 2 shows E, labelled "Top Posters
  /// This Week".
  bool weekly = false;
};

inline constexpr char kDemoWeeklyIni[] =
    "period A = week\n"
    "period B = last week\n"
    "period E = week\n"
    "list C = minutes online\n"
    "list D = minutes online\n"
    "period D = week\n";

/// Where the demo's files lie, relative to DIR, and the directories RENEGADE.DAT stores.
struct DemoPaths {
  std::string system_file;    // SystemFilePath: RENEGADE.DAT on the host
  std::string user_file_dir;  // the folder of USERS.DAT on the host, with a trailing "/"
  std::string bulletin_dir;   // the folder the bulletins are written into, with a trailing "/"
  std::string stored_user_file_dir;  // UserFileDir as RENEGADE.DAT holds it
  std::string stored_bulletin_dir;   // BulletinDir as RENEGADE.DAT holds it
  std::vector<std::string> folders;  // every folder to create, parents first
};
DemoPaths DemoPathsFor(const DemoOptions& options);

/// The layout of DemoOptions::layout (0 and unknown sizes: the 1567-byte one).
const UserRecordLayout& DemoLayout(const DemoOptions& options);

/// The whole system file the options ask for: for the default, DemoSystemRecord().
std::vector<std::uint8_t> DemoSystemFile(const DemoOptions& options);

/// DemoSettings with the options' SystemFilePath (and the weekly demo's titles).
Settings DemoSettings(const DemoOptions& options);

/// DemoBackground with the weekly demo's label.
ScreenImage DemoBackground(const DemoOptions& options);

/// DemoBulletins with the options' bulletin folder.
std::vector<DemoBulletin> DemoBulletins(const DemoOptions& options);

/// The files WriteDemoBbs writes, relative to DIR.
std::vector<std::string> DemoFiles(const DemoOptions& options);

/// The first of DemoFiles that `directory` holds already (a file of any kind, or a link, even a
/// dangling one), as DIR/FILE; empty when there is none.
std::string ExistingDemoFile(const std::string& directory, const DemoOptions& options);

/// Creates the directories it needs and writes every file of the demo BBS into `directory`,
/// each replaced atomically. The user file is written in large blocks, so a million records take
/// seconds. On failure `error` holds one line naming the file.
bool WriteDemoBbs(const std::string& directory, const DemoOptions& options, std::string* error);

/// Writes a user file of `user_records` records made by GeneratedUser, atomically, in the
/// 1567-byte layout with no junk.
bool WriteGeneratedUserFile(const std::string& path, std::int64_t user_records, std::uint64_t seed,
                            std::string* error);

/// Writes the records of `users` as a user file, atomically, in the 1567-byte layout with no
/// junk.
bool WriteUserFile(const std::string& path, const std::vector<UserFields>& users,
                   std::string* error);

/// How a user file is written: its layout, and whether the bytes after the name's length byte
/// are junk (deterministic: they depend on the record number alone) or zero.
struct UserFileFormat {
  const UserRecordLayout* layout = &kUserRecordLayout;
  bool junk = false;
};

/// WriteUserFile and WriteGeneratedUserFile in a given format.
bool WriteUserFile(const std::string& path, const std::vector<UserFields>& users,
                   const UserFileFormat& format, std::string* error);
bool WriteGeneratedUserFile(const std::string& path, std::int64_t user_records, std::uint64_t seed,
                            const UserFileFormat& format, std::string* error);

}  // namespace zarvine
