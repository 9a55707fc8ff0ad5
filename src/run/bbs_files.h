// The BBS's files as a generation run reads and writes them: ZARVINE.INI, RENEGADE.DAT, USERS.DAT,
// the .BIN backgrounds and the .ASC bulletins, and the host folders the BBS's stored paths name.
// The run sees them only through BbsFiles: RealBbsFiles, the files on disk (the program), or
// MemoryBbsFiles, bytes in memory (the tests and the fuzzer). The in-memory files take a stored
// path as written, join a file name to its directory by concatenation, and read RENEGADE.DAT and
// USERS.DAT straight from their bytes, so the DOS path finder, the record reader's windows and
// ReadSystemFile run only over the real files. ZARVINE.SNP is not behind BbsFiles: a run with
// periods reads and writes it on disk in both.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/screen_image.h"
#include "settings/zarvine_ini.h"
#include "stats/dos_paths.h"
#include "stats/rank_lists.h"
#include "stats/record_reader.h"
#include "stats/system_file.h"
#include "stats/user_file.h"

namespace zarvine {

/// Each operation names its file by the path the run built; on failure `error` holds the reason
/// without the file's name ("cannot open: ...", "too short: 12 bytes, ...").
struct BbsFiles {
  /// ZARVINE.INI beside ZARVINE.CFG, in the current directory (see LoadIni).
  std::function<ReadOutcome(IniSettings* settings, std::string* error)> load_ini;
  /// Finds a path the BBS stores on the host (see FindStoredPath): SystemFilePath, UserFileDir,
  /// BulletinDir.
  std::function<bool(StoredPathKind kind, const std::string& stored, const std::string& system_file,
                     DriveFolders& drives, FoundPath* found, PathProblem* problem)>
      find_stored_path;
  /// The host path of the file `name` in a directory find_stored_path found (see JoinFileName).
  std::function<std::string(const std::string& directory, std::string_view name)> join_file_name;
  /// True when a directory find_stored_path found names a directory here; "" is the current
  /// directory.
  std::function<bool(const std::string& directory)> is_directory;
  /// The name to open for `path`: the BBS names its files as DOS does, without regard to case.
  std::function<std::string(const std::string& path)> find;
  /// The system file's size and first record (see ReadSystemFile); one shorter than a record
  /// fails.
  std::function<bool(const std::string& path, SystemFileHead* head, std::string* error)>
      read_system_file;
  /// Offers the user file's records, from the third on, read with `layout`, to the lists, but for
  /// those `filter` keeps off; `summary` gets what the pass saw (see ReadUserFile).
  std::function<bool(const std::string& path, const UserRecordLayout& layout,
                     const UserFilter& filter, RankLists* lists, UserFileSummary* summary,
                     std::string* error)>
      read_user_file;
  /// Visits the user file's records with a visitor of the caller's (the pass that reads the
  /// period baselines beside them), as ReadRecordFile does; `length` (may be null) gets the bytes
  /// the pass took as the file's length.
  std::function<bool(const std::string& path, const RecordVisitor& visitor, std::uint64_t* length,
                     std::string* error)>
      read_user_records;
  /// The first 4000 bytes of a .BIN; anything but kRead leaves the image as it was.
  std::function<ReadOutcome(const std::string& path, ScreenImage* image, std::string* error)>
      read_background;
  /// Replaces a bulletin's file atomically; one that already holds exactly these bytes is left
  /// untouched (kUnchanged), so the BBS does not announce it as new.
  std::function<ReplaceOutcome(const std::string& path, const std::string& bytes,
                               std::string* error)>
      write_bulletin;
  /// What tells the file a bulletin path writes from any other: two paths with the same identity
  /// write one file.
  std::function<std::string(const std::string& path)> identify;
  /// For a bulletin NAME.ASC, the NAME.ANS beside it, which the BBS shows instead to callers
  /// with ANSI.
  std::function<std::optional<std::string>(const std::string& asc_path)> find_ans_beside;
};

/// The files on disk. `interrupted`, when given, is asked between the windows of a pass over
/// USERS.DAT: true ends the pass, its reason kReadInterrupted.
BbsFiles RealBbsFiles(const std::function<bool()>& interrupted = {});

/// A BBS held in memory: files by path (as the run builds them: no case folding), the
/// directories that exist besides the current one (""), and the bulletins written, by path. A
/// path not in `files` is missing; ZARVINE.INI is the file of that name. A stored path is taken as
/// written, except that one holding a control byte is refused as on disk, and a file name is
/// appended to its directory as it is. A path is its own identity, and the .ANS beside NAME.ASC
/// is the file NAME.ANS in `files`.
struct MemoryBbs {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::set<std::string> directories;
  std::map<std::string, std::string> written;
};

/// The files of `bbs`, which must outlive the result.
BbsFiles MemoryBbsFiles(MemoryBbs& bbs);

}  // namespace zarvine
