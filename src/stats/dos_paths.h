// Finding the paths the BBS stores (SystemFilePath in ZARVINE.CFG, UserFileDir and BulletinDir in
// RENEGADE.DAT) on the host. The BBS writes them the DOS way ("C:\RENEGADE\DATA\") and usually runs
// in a DOS emulator whose drive C: is a host folder (DOSBox's `mount c ~/dosbox/c`, dosemu's
// ~/.dosemu/drive_c). A stored path is found in this order:
//   1. no drive letter and no backslash ("bbs/data/", "", "out"): used as it is, relative to the
//      current directory, names matched without regard to case;
//   2. otherwise, as written from the current directory, when that names what the path must name
//      (the system file: a file; the user file directory: a directory holding USERS.DAT; the
//      bulletin directory: a directory);
//   3. no drive letter and no leading "\" ("DATA\"): from RENEGADE.DAT's folder (the system file
//      itself: from the current directory);
//   4. a drive letter or a leading "\" (RENEGADE.DAT's own drive): under the drive's host folder,
//      the one configured for the letter, else the nearest of RENEGADE.DAT's real folder (the
//      system file itself: the current directory's) and the folders above it under which the rest
//      of the path exists. The folder found for a letter holds for the whole run.
// Nothing is ever created. This is pure logic over the files it is given (the host's, or a tree in
// memory): the caller reads ZARVINE.INI and passes the configured drive folders in.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace zarvine {

enum class StoredPathKind {
  kSystemFile,   // SystemFilePath: RENEGADE.DAT itself
  kUserFileDir,  // the directory that holds USERS.DAT
  kBulletinDir,  // the directory the bulletins go into
};

/// How a stored path was found (the steps above, in order).
enum class StoredPathRoute {
  kHostPath,       // 1: neither a drive letter nor a backslash; used as it is
  kAsWritten,      // 2: the DOS-form text itself names what it must, from the current directory
  kFromBbsFolder,  // 3: a relative DOS path, from RENEGADE.DAT's folder (or the current directory)
  kOnDrive,        // 4: under the host folder of a drive
};

/// The key of RENEGADE.DAT's drive when its letter is not known (a SystemFilePath with a leading
/// "\", or one given as a host path or by the `system file` setting).
inline constexpr char kUnknownDrive = 0;

/// A drive folder found by looking above RENEGADE.DAT (or the current directory).
struct FoundDrive {
  std::string folder;          // real host folder, no trailing "/" (except "/" itself)
  StoredPathKind found_for{};  // the stored path it was found for
};

/// Run-scoped: the drive folders configured and those found so far. One per generation run; the
/// system file is found first, then the directories, all with the same DriveFolders.
struct DriveFolders {
  std::map<char, std::string> configured;  // upper-case letter -> host folder, already resolved
  std::map<char, FoundDrive> found;        // letter (or kUnknownDrive) -> folder found this run
  char system_drive = kUnknownDrive;       // RENEGADE.DAT's drive letter, once the system file
                                           // was looked up with one
};

struct FoundPath {
  /// The system file: the host path of the file. A directory: what JoinFileName joins onto; a
  /// folder found by steps 2 to 4 ends with "/", a host path (step 1) is the stored text.
  std::string path;
  StoredPathRoute route = StoredPathRoute::kHostPath;
};

enum class PathProblemKind {
  kControlByte,          // a byte below 32: no name the system is given can hold it
  kNotFound,             // no folder above RENEGADE.DAT (or the current directory) fits
  kNotInBbsFolder,       // a relative DOS path missing from RENEGADE.DAT's folder (or the cwd)
  kNotUnderDriveFolder,  // the drive's folder (configured, or found earlier) lacks the path
  kDriveFolderMissing,   // the folder configured for the drive is not a folder on this machine
};

/// Why a stored path was not found, in pieces: the caller shows the paths (escaped) in one
/// line, most simply with StoredPathErrorLine.
struct PathProblem {
  PathProblemKind kind = PathProblemKind::kNotFound;
  std::string source;          // where the path is stored: ZARVINE.CFG, RENEGADE.DAT, ZARVINE.INI
  char drive = kUnknownDrive;  // the letter whose `drive` setting would help
  std::string folder;          // the host folder looked in (kNotInBbsFolder, kNotUnderDriveFolder,
                               // kDriveFolderMissing); "" for the current directory
  bool configured = false;     // `folder` is the one configured for `drive`
  StoredPathKind found_for{};  // otherwise: the path `folder` was found for
  std::string reason;          // a short text without any path: "not found on this machine"
};

/// Finds the stored path `stored` (any bytes) of the given kind on the host. `system_file` is
/// the host path of RENEGADE.DAT as found (unused for kSystemFile, whose start is the current
/// directory). Remembers drive folders it finds in `drives`, and for kSystemFile the system
/// file's drive letter. Step 1 never fails (the caller's open or write reports a missing file);
/// the system file is returned with names matched without regard to case, a directory as stored.
/// An empty SystemFilePath is the caller's to report before calling this.
bool FindStoredPath(StoredPathKind kind, const std::string& stored, const std::string& system_file,
                    DriveFolders& drives, FoundPath* found, PathProblem* problem,
                    const FileSystem& files = {});

/// The `system file` setting of ZARVINE.INI, already resolved by the caller: used as written,
/// any length, with no DOS mapping; only a control byte fails it. RENEGADE.DAT's drive letter is
/// then not known.
bool UseSystemFileSetting(const std::string& path, DriveFolders& drives, FoundPath* found,
                          PathProblem* problem);

/// The host path of the file `name` in a directory FindStoredPath found: "/" goes between when
/// the directory is not empty, does not end with "/" or "\" and names an existing directory
/// (names matched without regard to case); otherwise `name` is appended, as the BBS does. The
/// result has its names matched without regard to case (a missing file keeps `name` as given).
std::string JoinFileName(const std::string& directory, std::string_view name,
                         const FileSystem& files = {});

/// The host folder of a file's path: "bbs" for "bbs/RENEGADE.DAT", "" for "RENEGADE.DAT" (the
/// current directory), "/" for "/RENEGADE.DAT".
std::string FolderOf(const std::string& path);

/// The whole error line for a problem, "zarvine: ..." with no line feed, naming the stored path
/// and saying what to set. `show` turns a path (the stored one, a folder) into its shown text.
std::string StoredPathErrorLine(StoredPathKind kind, const std::string& stored,
                                const PathProblem& problem,
                                const std::function<std::string(std::string_view)>& show);

}  // namespace zarvine
