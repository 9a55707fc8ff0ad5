// Fuzz target: a whole generation run in memory (reading, ranking, rendering, composition and
// the pipe-code writer) from arbitrary settings and file bytes.
//
// | offset | size | field       | meaning                                                    |
// |--------|------|-------------|------------------------------------------------------------|
// | 0      | 425  | ZARVINE.CFG | the settings record (missing bytes are zero)                |
// | 425    | 20   | ZARVINE.POS | positions of F and G                                       |
// | 445    | 2    | system      | little-endian: bit 15 clear: bits 0-14 count the           |
// |        |      |             | RENEGADE.DAT bytes that follow; bit 15 set: bits 0-11 count |
// |        |      |             | them and bits 12-14 pick the size of a generation's file    |
// |        |      |             | they are padded to (with their first byte)                  |
// | ...    | 1    | backgrounds | bit b - 1: bulletin b's .BIN follows, as the system file: a |
// |        |      |             | 2-byte length, bit 15 padding it (with its first byte) to   |
// |        |      |             | 4000 bytes                                                 |
// | ...    | 2    | ZARVINE.INI | little-endian: bit 15 set: ZARVINE.INI exists and holds the |
// |        |      |             | bits 0-13 count of bytes that follow; bit 14 set: the       |
// |        |      |             | bulletin directory is missing                              |
// | ...    | 1    | today       | only when ZARVINE.INI puts a list on a period: today is     |
// |        |      |             | 2027-01-01 plus this many days                             |
// | ...    | 2    | ZARVINE.SNP | only then too, little-endian: bit 15 set: ZARVINE.SNP      |
// |        |      |             | exists and holds the bits 0-14 count of bytes that follow  |
// | ...    | ...  | USERS.DAT   | the rest                                                   |
//
// Every file is in a tree in memory, ZARVINE.SNP included (in /settings/), and the run reaches them
// through the same path finder, record reader and replacement files as over the host's. The
// stored directories are taken as host paths; one in the DOS form gets its folder from the
// drive's root (RENEGADE.DAT's folder, "/"), as a DOS emulator's drive folder holds it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/memory_console.h"
#include "run/generation.h"
#include "settings/zarvine_ini.h"
#include "stats/layout_choice.h"
#include "stats/periods.h"
#include "stats/system_file.h"
#include "stats/user_file.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "generation_fuzz: %s\n", what);
    std::abort();
  }
}

// Every size of RENEGADE.DAT a generation of the BBS writes, in the order of kSystemFileLayouts,
// and the user-record size it picks: the sizes bits 12-14 of the system file's length pick.
struct Generation {
  std::uint64_t system_size;
  std::size_t record_size;
};
constexpr std::size_t kGenerationSizeCount = [] {
  std::size_t count = 0;
  for (const zarvine::SystemFileLayout& layout : zarvine::kSystemFileLayouts) {
    for (const std::uint64_t size : layout.sizes) count += size != 0 ? 1 : 0;
  }
  return count;
}();
static_assert(kGenerationSizeCount <= 8,
              "an input picks a generation's RENEGADE.DAT size with 3 bits: more sizes need "
              "another bit of the length word (and the seeds written anew)");
constexpr std::array<Generation, kGenerationSizeCount> kGenerations = [] {
  std::array<Generation, kGenerationSizeCount> generations{};
  std::size_t next = 0;
  for (const zarvine::SystemFileLayout& layout : zarvine::kSystemFileLayouts) {
    for (const std::uint64_t size : layout.sizes) {
      if (size != 0) generations[next++] = {size, layout.user_record_size};
    }
  }
  return generations;
}();

// A Str[40] as stored, its length capped at 40.
std::string StoredText(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  const std::size_t length = std::min<std::size_t>(bytes[offset], 40);
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1 + length));
}

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t next = 0;
  std::span<const std::uint8_t> Take(std::size_t count) {
    count = std::min(count, data.size() - next);
    const auto taken = data.subspan(next, count);
    next += count;
    return taken;
  }
  std::uint16_t Word() {
    const auto bytes = Take(2);
    return static_cast<std::uint16_t>((bytes.size() > 0 ? bytes[0] : 0) |
                                      (bytes.size() > 1 ? bytes[1] << 8 : 0));
  }
  // RENEGADE.DAT: a length-prefixed file, bit 15 padding it to a generation's size.
  std::vector<std::uint8_t> SystemFile() {
    const std::uint16_t length = Word();
    const bool padded = (length & 0x8000) != 0;
    const auto bytes = Take(padded ? length & 0x0FFF : length & 0x7FFF);
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    if (padded) {
      file.resize(kGenerations[((length >> 12) & 7) % kGenerations.size()].system_size,
                  file.empty() ? 0 : file[0]);
    }
    return file;
  }
  // A length-prefixed file: bit 15 pads it to `whole` bytes with its first byte (or zeros).
  std::vector<std::uint8_t> File(std::size_t whole) {
    const std::uint16_t length = Word();
    const auto bytes = Take(length & 0x7FFF);
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    if ((length & 0x8000) != 0 && file.size() < whole) {
      file.resize(whole, file.empty() ? 0 : file[0]);
    }
    return file;
  }
};

constexpr char kSettingsFolder[] = "/settings/";
constexpr char kSnapshot[] = "/settings/ZARVINE.SNP";

// A drive letter: an ASCII letter and ":".
bool HasDriveLetter(const std::string& stored) {
  return stored.size() >= 2 && stored[1] == ':' &&
         ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
}

// The folder a stored directory in the DOS form ("C:\\BBS\\DATA\\", "\\DATA") names under the
// drive's root: its parts after the drive letter, "\\" read as "/".
std::string DosFolder(const std::string& stored) {
  std::string rest = HasDriveLetter(stored) ? stored.substr(2) : stored;
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return "/" + rest;
}

bool IsDosForm(const std::string& stored) {
  return stored.find('\\') != std::string::npos || HasDriveLetter(stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvine;
  Reader reader{std::span<const std::uint8_t>(data, size)};
  std::array<std::uint8_t, kConfigRecordSize> config_bytes{};
  const auto config_part = reader.Take(kConfigRecordSize);
  std::copy(config_part.begin(), config_part.end(), config_bytes.begin());
  Settings settings;
  settings.config = DecodeConfigRecord(config_bytes);
  settings.positions = DecodePositionsRecord(reader.Take(kPositionsFileSize));

  const std::vector<std::uint8_t> system_file = reader.SystemFile();
  const auto present = reader.Take(1);
  std::array<std::vector<std::uint8_t>, kBulletinCount> backgrounds;
  for (int b = 0; b < kBulletinCount; ++b) {
    if (!present.empty() && (present[0] & (1 << b)) != 0) {
      backgrounds[b] = reader.File(kScreenImageSize);
    }
  }
  const std::uint16_t ini_word = reader.Word();
  const bool ini_present = (ini_word & 0x8000) != 0;
  const bool bulletin_dir_missing = (ini_word & 0x4000) != 0;
  const auto ini_bytes = reader.Take(ini_word & 0x3FFF);

  // The run's own path, over the files in memory: ZARVINE.INI, RENEGADE.DAT at the configured path
  // (or the one `system file` names), USERS.DAT in its UserFileDir and each background under its
  // bulletin's name.
  MemoryBbs bbs;
  settings.config.SystemFilePath.Assign("RENEGADE.DAT");
  IniSettings ini;
  bool ini_good = true;
  if (ini_present) {
    std::string ini_error;
    ini_good = ParseIni(
        std::string_view(reinterpret_cast<const char*>(ini_bytes.data()), ini_bytes.size()), "",
        &ini, &ini_error);
    Check(ini_good == ini_error.empty(), "a bad ZARVINE.INI without its line, or a good one with");
  }
  // With a list on a period: today and ZARVINE.SNP.
  bool periods = false;
  for (const ListPeriod period : ini.periods) periods = periods || period != ListPeriod::kAll;
  std::string today;
  bool snapshot_present = false;
  std::string snapshot;
  if (periods) {
    const auto day = reader.Take(1);
    today = FormatCivilDate(AddDays(CivilDate{2027, 1, 1}, day.empty() ? 0 : day[0]));
    const std::uint16_t snapshot_word = reader.Word();
    snapshot_present = (snapshot_word & 0x8000) != 0;
    const auto bytes = reader.Take(snapshot_word & 0x7FFF);
    snapshot.assign(bytes.begin(), bytes.end());
  }
  bbs.directories.insert(kSettingsFolder);
  if (snapshot_present) bbs.files[kSnapshot].assign(snapshot.begin(), snapshot.end());
  const std::string system_path = ini.system_file.empty() ? "RENEGADE.DAT" : ini.system_file;
  bbs.files[system_path] = system_file;
  const std::span<const std::uint8_t> user_file = reader.Take(size);
  // The generation the run must read: the one `layout` names, else the one of the system file's
  // size, else the earliest.
  std::size_t record_size = kUserRecordLayouts[0].record_size;
  bool picked_from_size = ini.layout == kAutoLayout;
  if (!picked_from_size) {
    record_size = ini.layout.record_size;
  } else {
    for (const Generation& generation : kGenerations) {
      if (generation.system_size == system_file.size()) record_size = generation.record_size;
    }
  }
  const SystemFileLayout* system_layout = SystemFileLayoutOf(record_size);
  Check(system_layout != nullptr, "a layout setting of no generation");
  SystemDirectories directories;
  if (system_file.size() >= kSystemRecordSize) {
    directories.UserFileDir = StoredText(system_file, system_layout->user_file_dir_offset);
    directories.BulletinDir = StoredText(system_file, system_layout->bulletin_dir_offset);
  }
  // An empty BulletinDir is the current directory, which is always there.
  if (!bulletin_dir_missing) {
    bbs.directories.insert(IsDosForm(directories.BulletinDir) ? DosFolder(directories.BulletinDir)
                                                              : directories.BulletinDir);
  }
  (void)bbs.Files();  // the folders first: USERS.DAT's place depends on them
  // USERS.DAT where the BBS's way of joining puts it: in the DOS form's folder, or a host path and
  // the name with "/" between only when the path names a folder.
  std::string user_path = directories.UserFileDir + "USERS.DAT";
  if (IsDosForm(directories.UserFileDir)) {
    user_path = DosFolder(directories.UserFileDir) + "/USERS.DAT";
  } else if (const std::string& folder = directories.UserFileDir;
             !folder.empty() && folder.back() != '/') {
    FileStatus status;
    if (StatusOf(FileSystem{&bbs.tree}, FindPathIgnoringCase(folder, FileSystem{&bbs.tree}),
                 &status) == 0 &&
        status.type == FileType::kDirectory) {
      user_path = folder + "/USERS.DAT";
    }
  }
  bbs.files[user_path].assign(user_file.begin(), user_file.end());
  for (int b = 1; b <= kBulletinCount; ++b) {
    if (!backgrounds[b - 1].empty()) {
      bbs.files[BackgroundFileName(settings.config, b)] = backgrounds[b - 1];
    }
  }
  if (ini_present) bbs.files[kIniFileName].assign(ini_bytes.begin(), ini_bytes.end());
  const FileSystem files = bbs.Files();
  // A `system file` or a directory that names one of the other files, or a folder: the run would
  // read other bytes than these checks expect.
  const auto holds = [&](const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::optional<std::string> text = MemoryFileText(bbs.tree, path);
    return text &&
           std::equal(text->begin(), text->end(), bytes.begin(), bytes.end(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (!holds(system_path, system_file) || !holds(user_path, user_file)) return 0;
  // Likewise a folder made for another file's path in ZARVINE.INI's or ZARVINE.SNP's place.
  const auto stands_for = [&](const char* path, bool present, std::span<const std::uint8_t> bytes) {
    FileStatus entry;
    return present ? holds(path, bytes) : LinkStatusOf(files, path, &entry) != 0;
  };
  if (!stands_for(kIniFileName, ini_present, ini_bytes) ||
      !stands_for(kSnapshot, snapshot_present,
                  {reinterpret_cast<const std::uint8_t*>(snapshot.data()), snapshot.size()})) {
    return 0;
  }
  const auto holds_control_byte = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32; });
  };

  Console console = MakeMemoryConsole("");
  GenerationState state;
  GenerationContext context;
  context.console = &console;
  context.files = files;
  context.zarvine_today = today;
  context.settings_directory = kSettingsFolder;
  // As a run that holds the settings folder's lock: it looks for what a stopped run left there.
  context.settings_folder_locked = true;
  const ExitCode code = RunGeneration(settings, state, context);
  // ZARVINE.SNP is replaced whole or left as it was, and no temporary stays beside it (a stored
  // path may name the folder too: the bulletins may be written there).
  std::vector<std::string> beside;
  Check(ListFolder(files, kSettingsFolder, &beside) == 0, "the settings folder is gone");
  for (const std::string& name : beside) {
    Check(!name.starts_with(".ZARVINE.SNP"), "a temporary left beside ZARVINE.SNP");
  }
  if (!periods) {
    Check(snapshot_present || !MemoryFileText(bbs.tree, kSnapshot),
          "ZARVINE.SNP written with no period in use");
  }
  const std::optional<std::string> snapshot_after = MemoryFileText(bbs.tree, kSnapshot);
  // The bulletins written: every target that now holds a file.
  std::size_t written = 0;
  for (const BulletinTarget& target : state.targets) {
    written += MemoryFileText(bbs.tree, target.path) ? 1 : 0;
  }
  // A stop: one line, exit code 2, nothing written.
  const bool stopped = code == ExitCode::kFileError && context.errors.size() == 1 && written == 0;
  // A stop comes before the bulletins are looked at: the baselines are as they were.
  if (stopped && state.targets.empty()) {
    Check(snapshot_present ? snapshot_after == snapshot : !snapshot_after,
          "a stop changed ZARVINE.SNP");
  }
  if (!ini_good) {
    Check(stopped, "a bad ZARVINE.INI did not stop the run");
    Check(context.errors[0].find("line ") != std::string::npos, "no line number for ZARVINE.INI");
    return 0;
  }
  if (holds_control_byte(system_path)) {
    Check(stopped, "a system file path with a control byte did not stop the run");
    return 0;
  }
  if (system_file.size() < kSystemRecordSize) {
    Check(stopped, "a short system file was not refused");
    return 0;
  }
  if (holds_control_byte(directories.UserFileDir) || holds_control_byte(directories.BulletinDir)) {
    Check(stopped, "a directory with a control byte did not stop the run");
    return 0;
  }
  // A directory the path finder cannot place on the machine: the stop names it.
  if (stopped && (context.errors[0].find("user file directory") != std::string::npos ||
                  context.errors[0].find("bulletin directory") != std::string::npos)) {
    return 0;
  }
  if (periods && code == ExitCode::kFileError && context.errors.size() == 1 &&
      context.errors[0].find("ZARVINE.SNP") != std::string::npos) {
    // A damaged ZARVINE.SNP, or one that cannot be replaced: a stop, the file as it was.
    Check(stopped, "a ZARVINE.SNP problem did not stop the run");
    Check(!snapshot_present || snapshot_after == snapshot, "a stop changed ZARVINE.SNP");
    Check(!MemoryFileText(bbs.tree, std::string(kSnapshot) + ".OLD"),
          "a stop kept ZARVINE.SNP.OLD");
    return 0;
  }
  Check(state.directories.UserFileDir == directories.UserFileDir &&
            state.directories.BulletinDir == directories.BulletinDir,
        "the system record's directories");
  // Fewer than two whole records, then a sysop record without a plausible name (for a layout
  // picked from a size other than the earliest generation's), stop the run before the bulletin
  // directory is looked at.
  if (user_file.size() / record_size < 2) {
    Check(stopped && context.errors[0].find("holds no user records") != std::string::npos,
          "a user file without two records did not stop the run");
    return 0;
  }
  const std::span<const std::uint8_t> sysop_name = user_file.subspan(record_size, 37);
  const bool sysop_plausible =
      sysop_name[0] >= 1 && sysop_name[0] <= 36 &&
      std::all_of(sysop_name.begin() + 1, sysop_name.begin() + 1 + sysop_name[0],
                  [](std::uint8_t byte) { return byte >= 32; });
  if (picked_from_size && system_file.size() != kSystemFileLayouts[0].sizes[0] &&
      !sysop_plausible) {
    Check(stopped && context.errors[0].find("layout = ") != std::string::npos,
          "a sysop record without a name did not stop the run");
    return 0;
  }
  // Past every stop, a run with a period has its baselines kept.
  Check(!periods || snapshot_after.has_value(), "a run with a period left no ZARVINE.SNP");
  // A bulletin directory that was not put in the tree is used only where it names a folder
  // there all the same ("", ".", "..").
  if (bulletin_dir_missing) {
    FileStatus folder;
    Check(StatusOf(files, state.bulletin_dir.empty() ? "." : state.bulletin_dir, &folder) == 0 &&
              folder.type == FileType::kDirectory,
          "a missing bulletin directory was written into");
  }
  // Every active bulletin is written, except those whose file name or background name holds a
  // control byte or whose background is missing or short: each of them has its error line. A
  // bulletin whose path a later one shares is written with that one. Nothing else is written.
  const auto name_fails = [&](int b) {
    return holds_control_byte(BulletinFileName(settings.config, b));
  };
  const auto path_of = [&](int b) {
    for (const BulletinTarget& target : state.targets) {
      if (target.bulletin == b) return HostFileIdentity(target.path, files);
    }
    return std::string();
  };
  std::size_t active = 0;
  std::size_t skipped = 0;
  for (int b = 1; b <= kBulletinCount; ++b) {
    if (settings.config.BulletinActive[b - 1] == 0) continue;
    ++active;
    if (name_fails(b)) {
      ++skipped;
      continue;
    }
    bool shared_later = false;
    for (int later = b + 1; later <= kBulletinCount; ++later) {
      shared_later = shared_later || (settings.config.BulletinActive[later - 1] != 0 &&
                                      !name_fails(later) && path_of(later) == path_of(b));
    }
    if (shared_later) continue;
    const bool on_background = settings.config.BulletinBackground[b - 1] == 1;
    const std::string background_name = BackgroundFileName(settings.config, b);
    const std::optional<std::string> background =
        holds_control_byte(background_name)
            ? std::nullopt
            : MemoryFileText(bbs.tree, FindPathIgnoringCase(background_name, files));
    if (on_background && (!background || background->size() < kScreenImageSize)) {
      ++skipped;
      continue;
    }
    // A file name whose folder is not there (it holds a "/"), or that names a folder, cannot be
    // written: it fails alone.
    const auto writable = [&](const std::string& path) {
      FileStatus status;
      const std::string folder = path.substr(0, path.rfind('/') + 1);
      const bool in_folder = StatusOf(files, folder.empty() ? "." : folder, &status) == 0 &&
                             status.type == FileType::kDirectory;
      return in_folder &&
             (StatusOf(files, path, &status) != 0 || status.type == FileType::kRegular);
    };
    bool can_write = true;
    for (const BulletinTarget& target : state.targets) {
      if (target.bulletin == b) can_write = writable(target.path);
    }
    if (!can_write) {
      ++skipped;
      continue;
    }
    bool found = false;
    for (const BulletinTarget& target : state.targets) {
      found = found || (target.bulletin == b && MemoryFileText(bbs.tree, target.path));
    }
    Check(found, "an active bulletin was not written");
  }
  Check(written <= active, "more bulletins than active ones");
  Check(context.errors.size() == skipped, "not one error line per skipped bulletin");
  Check((code == ExitCode::kSuccess) == (skipped == 0), "the exit code");
  // "@7" for the earliest generation only, then at most 25 lines of at most 79 cells, each with
  // two colour codes, and CR LF.
  constexpr std::size_t kLongestAsc = 2 + 25 * (79 * 7 + 2);
  for (const BulletinTarget& target : state.targets) {
    const std::optional<std::string> bytes = MemoryFileText(bbs.tree, target.path);
    if (!bytes) continue;
    Check((bytes->rfind("@7", 0) == 0) == (record_size == kUserRecordLayouts[0].record_size),
          "the bulletin's @7");
    Check(bytes->size() <= kLongestAsc, "a bulletin longer than any screen");
  }
  return 0;
}
