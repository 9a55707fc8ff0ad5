// The generation run: from RENEGADE.DAT, USERS.DAT, the .BIN backgrounds and the settings to the
// .ASC bulletins. The in-memory part (bytes in, bulletin bytes out) is separate from the part
// that reads and writes files, so tests and fuzzers can feed it bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/exit_code.h"
#include "base/screen_image.h"
#include "console/console.h"
#include "screen/composition.h"
#include "screen/draw.h"
#include "screen/sub_bulletins.h"
#include "settings/config_file.h"
#include "stats/rank_lists.h"
#include "stats/system_file.h"

namespace zarvine {

/// Everything a generation run works on, owned by the entry and passed along.
struct GenerationState {
  SystemDirectories directories;  // from RENEGADE.DAT
  RankLists lists;
  SubImages sub_images;
  ScreenImage output;
  Pen pen;
};

/// One active bulletin's outcome.
struct GeneratedBulletin {
  int bulletin = 0;   // 1..5
  std::string path;   // BulletinDir + BulletinFile + ".ASC", joined with nothing between
  std::string bytes;  // the .ASC file's bytes, when not skipped
  bool skipped = false;
  std::string error;  // why it was skipped: the background's name and the reason
};

/// The bulletin's background file: BackgroundFile + ".BIN", in the current directory.
std::string BackgroundFileName(const ConfigRecord& config, int b);

/// The bulletin's .ASC path.
std::string BulletinPath(const SystemDirectories& directories, const ConfigRecord& config, int b);

/// The layout of bulletin b (1..5) for composition, positions of A..G included.
BulletinLayout LayoutOf(const Settings& settings, int b);

/// Turns the filled ranked lists into ranked lines and draws the seven sub-bulletins.
void DrawSubBulletins(const ConfigRecord& config, GenerationState& state);

/// Composes bulletin b over `background` (used only by the background layout; null otherwise)
/// and returns its .ASC bytes.
std::string ComposeAscBulletin(const Settings& settings, int b, const ScreenImage* background,
                               GenerationState& state);

/// The files of a generation run as bytes.
struct GenerationInput {
  std::span<const std::uint8_t> system_file;  // RENEGADE.DAT (its first 8461 bytes count)
  std::span<const std::uint8_t> user_file;    // USERS.DAT
  std::array<std::span<const std::uint8_t>, kBulletinCount> backgrounds;  // .BIN of bulletin b
};

/// The whole run in memory: one GeneratedBulletin per active bulletin, in order 1..5. False, with
/// the reason in `error`, when the system file is shorter than one record; then no bulletin is
/// made. A background shorter than 4000 bytes skips its bulletin only.
bool GenerateBulletins(const Settings& settings, const GenerationInput& input,
                       GenerationState& state, std::vector<GeneratedBulletin>* bulletins,
                       std::string* error);

/// What the file-reading run needs from its caller.
struct GenerationContext {
  Console* console = nullptr;
  /// True once a terminating signal has arrived; checked between files.
  std::function<bool()> interrupted;
  /// The error lines of the run ("zarvine: ..."), for the caller to print once the terminal is
  /// restored.
  std::vector<std::string> errors;
};

/// The generation run: banner, RENEGADE.DAT, USERS.DAT, every active bulletin, completion line.
/// A missing path, system file or user file stops the run before any bulletin is written; a
/// background or bulletin that fails skips that bulletin only. The completion line is written
/// only when every active bulletin was written (or left as it was, being unchanged).
ExitCode RunGeneration(const Settings& settings, GenerationState& state,
                       GenerationContext& context);

}  // namespace zarvine
