// The generation run: from RENEGADE.DAT, USERS.DAT, the .BIN backgrounds, ZARVINE.SNP and the
// settings to the .ASC bulletins. It reaches every file through the context's FileSystem: the
// host's for the program, a tree in memory for the tests and the fuzzer, the same code above it
// (path finding, the record reader, ZARVINE.SNP's reader and writer, the replacement files).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/exit_code.h"
#include "base/screen_image.h"
#include "console/console.h"
#include "run/bbs_files.h"
#include "run/period_lists.h"
#include "run/warnings.h"
#include "screen/composition.h"
#include "screen/draw.h"
#include "screen/sub_bulletins.h"
#include "settings/config_file.h"
#include "settings/zarvine_ini.h"
#include "stats/dos_paths.h"
#include "stats/layout_choice.h"
#include "stats/rank_lists.h"
#include "stats/system_file.h"

namespace zarvine {

/// Everything a generation run works on, owned by the entry and passed along.
struct GenerationState {
  IniSettings ini;                // ZARVINE.INI; every default when there is none
  DriveFolders drives;            // the DOS drives' host folders, configured or found this run
  std::string system_file;        // RENEGADE.DAT on the host
  SystemDirectories directories;  // from RENEGADE.DAT, as stored
  LayoutChoice layout;            // the generation the BBS's files are read as
  UserFileSummary user_summary;   // what the pass over USERS.DAT saw
  std::string user_file;          // USERS.DAT on the host
  std::string bulletin_dir;       // the bulletin directory on the host, as found
  /// "@7" before each bulletin: only the earliest generation of the BBS (1567-byte user records)
  /// reads it as a code; the later ones print it. Set from the layout in use.
  bool lead_with_at7 = true;
  RankLists lists;
  /// The lists on a period and the pass that reads their baselines beside USERS.DAT.
  PeriodLists periods;
  SubImages sub_images;
  ScreenImage output;
  /// The active bulletins and the paths they are written to, once the bulletin directory is
  /// known; the groups of them that write one file; the bulletins written (or left as they were,
  /// being unchanged), in order.
  std::vector<BulletinTarget> targets;
  std::vector<SharedFile> shared;
  std::vector<int> written;
};

/// The bulletin's background file: BackgroundFile + ".BIN", in the current directory.
std::string BackgroundFileName(const ConfigRecord& config, int b);

/// The bulletin's file name: BulletinFile + ".ASC", joined to the bulletin directory.
std::string BulletinFileName(const ConfigRecord& config, int b);

/// The layout of bulletin b (1..5) for composition, positions of A..G included.
BulletinLayout LayoutOf(const Settings& settings, int b);

/// What the file-reading run needs from its caller.
struct GenerationContext {
  Console* console = nullptr;
  /// The files the run works on: the host's unless a test or the fuzzer puts a tree in memory in
  /// their place.
  FileSystem files;
  /// True once a terminating signal has arrived; checked between files.
  std::function<bool()> interrupted;
  /// The error lines of the run ("zarvine: ..."), for the caller to print once the terminal is
  /// restored.
  std::vector<std::string> errors;
  /// ZARVINE_TODAY's value (none when it is not set) and the time whose local date is today
  /// otherwise: looked at only while some list has a period.
  std::optional<std::string> zarvine_today;
  std::time_t now = 0;
  /// The folder of ZARVINE.CFG, where ZARVINE.SNP is kept ("" for the current one).
  std::string settings_directory;
  /// The run holds the settings folder's lock, so no other run is at work there: a run with
  /// periods then removes the temporaries a stopped run left beside ZARVINE.SNP.
  bool settings_folder_locked = false;
  /// The warnings ("zarvine: warning: ..."), printed the same way; they do not make the run fail.
  std::vector<std::string> warnings;
};

/// The line an interrupted run ends with: which bulletins it had written (or found unchanged)
/// and which not, by path.
std::string InterruptedLine(const GenerationState& state);

/// The generation run: banner, ZARVINE.INI, RENEGADE.DAT, USERS.DAT, the bulletin directory, every
/// active bulletin, completion line. These stop the run, in this order, with one error line and
/// before any bulletin is written: a bad ZARVINE.INI; a system file path that is empty or not
/// found; RENEGADE.DAT unreadable or short; the user file directory not found or USERS.DAT
/// unreadable; USERS.DAT holding fewer than two whole records of the layout in use; a layout
/// picked from a size other than the earliest generation's with no plausible sysop name; the
/// bulletin directory not found or no directory. A bulletin whose file names
/// hold a control byte, or whose background or file fails, is skipped alone. The completion line is
/// written only when every active bulletin was written (or left as it was, being unchanged).
/// Bulletins that write one file are written once, with the last of them; each bulletin written
/// has its warnings. An interrupted run ends with InterruptedLine among the errors.
ExitCode RunGeneration(const Settings& settings, GenerationState& state,
                       GenerationContext& context);

}  // namespace zarvine
