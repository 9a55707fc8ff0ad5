#include "run/generation.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "base/file_io.h"
#include "base/message_text.h"
#include "stats/snapshot_temporaries.h"
#include "run/warnings.h"
#include "screen/asc_writer.h"
#include "screen/builtin_screens.h"
#include "stats/record_reader.h"
#include "stats/user_file.h"
#include "stats/value_text.h"

namespace zarvine {
namespace {

constexpr char kSystemFileName[] = "RENEGADE.DAT";
constexpr char kUserFileName[] = "USERS.DAT";
constexpr std::uint8_t kCompletionAttribute = 137;  // blinking light blue on black
constexpr int kCompletionRow = 17;
// 27 spaces, "■ OutPut Completed ■" ("■" is 254), 6 spaces: 53 characters.
constexpr std::string_view kCompletionLine =
    "                           \xFE OutPut Completed \xFE      ";
static_assert(kCompletionLine.size() == 53);

std::size_t Index(int number) { return static_cast<std::size_t>(number - 1); }

// The last component of a path written with "/" or "\".
std::string BaseName(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32; });
}

bool Interrupted(const GenerationContext& context) {
  return context.interrupted && context.interrupted();
}

void WriteCompletionLine(Console& console) {
  GotoXY(console, 1, kCompletionRow);
  SetAttribute(console, kCompletionAttribute);
  Write(console, kCompletionLine);
  WriteChar(console, 7);   // bell
  WriteChar(console, 10);  // line feed
  EndLine(console);
  Flush(console);
}

}  // namespace

std::string BackgroundFileName(const ConfigRecord& config, int b) {
  return config.BackgroundFile[Index(b)].Text() + ".BIN";
}

std::string BulletinFileName(const ConfigRecord& config, int b) {
  return config.BulletinFile[Index(b)].Text() + ".ASC";
}

BulletinLayout LayoutOf(const Settings& settings, int b) {
  BulletinLayout layout;
  layout.contents = settings.config.BulletinContents[Index(b)];
  layout.background = settings.config.BulletinBackground[Index(b)];
  for (int s = 1; s <= kListCount; ++s) {
    const XY position = SubPosition(settings, b, s);
    layout.placements[Index(s)] = Placement{position.X, position.Y};
  }
  return layout;
}

namespace {

// Turns the filled ranked lists into ranked lines and draws the seven sub-bulletins.
void DrawSubBulletins(const ConfigRecord& config, GenerationState& state) {
  std::array<std::vector<RankedLine>, kListCount> lines;
  for (int s = 1; s <= kListCount; ++s) {
    const RankList& list = state.lists[Index(s)];
    const int length = std::clamp(list.length, 0, kRankPositions);
    for (int position = 1; position <= length; ++position) {
      const RankValue value = ValueAt(list, position);
      lines[Index(s)].push_back(RankedLine{NameAt(list, position).Text(),
                                           FormatListValue(StatisticOfList(state.lists, s).unit,
                                                           value.numerator, value.denominator)});
    }
  }
  SubBulletinSettings drawing;
  drawing.header_style = config.HeaderStyle;
  drawing.line_colors = config.LineColors;
  for (int s = 1; s <= kListCount; ++s) {
    drawing.titles[Index(s)] = config.SubTitle[Index(s)].Text();
  }
  drawing.user_counts = config.SubUserCount;
  RenderSubBulletins(lines, drawing, state.sub_images);
}

// Composes bulletin b into the state's output image over `background` (used only by the
// background layout).
void ComposeOutput(const Settings& settings, int b, const ScreenImage& background,
                   GenerationState& state) {
  const BulletinLayout layout = LayoutOf(settings, b);
  ComposeBulletin(layout, layout.background == 1 ? &background : nullptr, state.sub_images,
                  settings.config.SubUserCount, state.output);
}

// The line for a stored path that was not found.
std::string PathErrorLine(StoredPathKind kind, const std::string& stored,
                          const PathProblem& problem) {
  return StoredPathErrorLine(kind, stored, problem, ShowInMessage);
}

// ZARVINE.INI, and the drive folders it names for the run's stored paths.
bool LoadIniSettings(GenerationState& state, GenerationContext& context) {
  std::string reason;
  const ReadOutcome ini = LoadIni("", &state.ini, &reason, context.files);
  if (ini != ReadOutcome::kRead && ini != ReadOutcome::kMissing) {
    context.errors.push_back("zarvine: " + reason);
    return false;
  }
  state.drives = DriveFolders{};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string& folder = DriveFolder(state.ini, letter);
    if (!folder.empty()) state.drives.configured[letter] = folder;
  }
  return true;
}

// RENEGADE.DAT on the host: the `system file` setting, else SystemFilePath found as the BBS
// stores paths.
bool FindSystemFile(const ConfigRecord& config, GenerationState& state,
                    GenerationContext& context) {
  FoundPath found;
  PathProblem problem;
  if (!state.ini.system_file.empty()) {
    if (!UseSystemFileSetting(state.ini.system_file, state.drives, &found, &problem)) {
      context.errors.push_back(
          PathErrorLine(StoredPathKind::kSystemFile, state.ini.system_file, problem));
      return false;
    }
  } else {
    const std::string stored = config.SystemFilePath.Text();
    if (stored.empty()) {
      context.errors.push_back(
          "zarvine: RENEGADE.DAT: no path set in ZARVINE.CFG; type 'ZARVINE /C', choose [G] "
          "Global Config. and enter the full path name of RENEGADE.DAT");
      return false;
    }
    if (!FindStoredPath(StoredPathKind::kSystemFile, stored, "", state.drives, &found, &problem,
                        context.files)) {
      context.errors.push_back(PathErrorLine(StoredPathKind::kSystemFile, stored, problem));
      return false;
    }
  }
  state.system_file = found.path;
  return true;
}

// The directory RENEGADE.DAT stores of the given kind, found on the host.
bool FindDirectory(StoredPathKind kind, const std::string& stored, GenerationState& state,
                   GenerationContext& context, std::string* directory) {
  FoundPath found;
  PathProblem problem;
  if (!FindStoredPath(kind, stored, state.system_file, state.drives, &found, &problem,
                      context.files)) {
    context.errors.push_back(PathErrorLine(kind, stored, problem));
    return false;
  }
  *directory = found.path;
  return true;
}

// A list whose statistic the user records of the layout in use do not hold (file points in some
// generations) stops the run: its line names the `list` line, the statistic and the layout.
bool CheckLayoutHoldsStatistics(const GenerationState& state, GenerationContext& context) {
  const UserRecordLayout& layout = *state.layout.user_records;
  for (int s = 1; s <= kListCount; ++s) {
    const Statistic& row = StatisticOfList(state.lists, s);
    if (LayoutHolds(layout, row.counter) && LayoutHolds(layout, row.per)) continue;
    context.errors.push_back("zarvine: " + state.ini.file_label + ": line " +
                             std::to_string(state.ini.list_lines[Index(s)]) + ": list " +
                             TopListOf(s).letter + " = " + std::string(row.name) + ": the " +
                             std::to_string(layout.record_size) +
                             "-byte user records of this BBS hold no " + std::string(row.name) +
                             "; choose another statistic for the list");
    return false;
  }
  return true;
}

// A list in an active bulletin that ranks another statistic than its letter's own while it keeps
// that letter's first-run title: the title says something the list does not rank.
void AddTitleWarnings(const ConfigRecord& config, const GenerationState& state,
                      std::vector<std::string>& warnings) {
  std::uint8_t shown = 0;
  for (int b = 1; b <= kBulletinCount; ++b) {
    if (config.BulletinActive[Index(b)] != 0) shown |= config.BulletinContents[Index(b)];
  }
  for (int s = 1; s <= kListCount; ++s) {
    if ((shown & LetterBit(s)) == 0) continue;
    const Statistic& row = StatisticOfList(state.lists, s);
    const TopList& own = TopListOf(s);
    if (&row == &kStatistics[own.statistic]) continue;
    if (config.SubTitle[Index(s)].Text() != own.default_title) continue;
    warnings.push_back(
        "zarvine: warning: list " + std::string(1, own.letter) + " ranks " + std::string(row.name) +
        " (" + state.ini.file_label + " line " + std::to_string(state.ini.list_lines[Index(s)]) +
        ") but keeps the title of " + std::string(kStatistics[own.statistic].name) + ", \"" +
        std::string(own.default_title) + "\"; give it its own title with 'ZARVINE /C'");
  }
}

// The stops before any bulletin, in their order; false (with the one error line) at the first.
bool ReadBbsFiles(const ConfigRecord& config, GenerationState& state, GenerationContext& context) {
  const FileSystem& files = context.files;
  if (!LoadIniSettings(state, context)) return false;
  if (!FindSystemFile(config, state, context)) return false;
  std::string reason;
  SystemFileHead head;
  if (!ReadSystemFile(state.system_file, &head, &reason, files)) {
    context.errors.push_back("zarvine: " + FileNameWithPath(kSystemFileName, state.system_file) +
                             ": " + reason);
    return false;
  }
  if (Interrupted(context)) return false;

  // The generation of the BBS's files: named by the `layout` setting, else picked from
  // RENEGADE.DAT's size. Its directories, its user records and the "@7" all follow from it.
  state.layout = ChooseLayout(state.ini.layout, head.size);
  state.directories = DecodeSystemRecord(head.record, *state.layout.system_file);
  state.lead_with_at7 = state.layout.user_records->record_size == kUserRecordSize;

  std::string user_dir;
  if (!FindDirectory(StoredPathKind::kUserFileDir, state.directories.UserFileDir, state, context,
                     &user_dir)) {
    return false;
  }
  state.user_file = JoinFileName(user_dir, kUserFileName, files);
  ClearRankLists(state.lists, config.SubUserCount, state.ini.statistics);
  const UserFilter filter{&state.ini.excluded, state.ini.skip_locked_out};
  state.user_summary = UserFileSummary{};
  // With a list on a period, its baselines are read beside USERS.DAT in the same pass. What a
  // stopped run left beside ZARVINE.SNP goes first, while no other run can be at work there.
  if (context.settings_folder_locked &&
      PeriodsInUse(PeriodSettings{state.ini.periods, state.ini.week_starts})) {
    RemoveSnapshotTemporaries(context.settings_directory, &context.warnings, files);
  }
  PreparePeriodLists(state.ini, context.zarvine_today, context.now, context.settings_directory,
                     &state.periods, files);
  const UserRecordLayout& layout = *state.layout.user_records;
  // A signal ends a pass over a large file within a window's time.
  RecordReadOptions options;
  options.files = files;
  options.interrupted = context.interrupted;
  const bool read =
      ReadsWithPeriods(state.periods)
          ? ReadUserFileWithPeriods(options, state.user_file, layout, filter, state.periods,
                                    state.lists, &state.user_summary, &reason)
          : ReadUserFile(state.user_file, layout, filter, state.lists, &state.user_summary, &reason,
                         options);
  // A pass a signal ended is no fault of the file: the run ends with its interrupted line alone.
  if (!read && Interrupted(context)) return false;
  if (!read || !CheckUserFile(state.layout, state.user_summary, &reason)) {
    context.errors.push_back("zarvine: " + FileNameWithPath(kUserFileName, state.user_file) + ": " +
                             reason);
    return false;
  }
  if (Interrupted(context)) return false;
  if (!CheckLayoutHoldsStatistics(state, context)) return false;

  if (!FindDirectory(StoredPathKind::kBulletinDir, state.directories.BulletinDir, state, context,
                     &state.bulletin_dir)) {
    return false;
  }
  if (!IsBbsDirectory(state.bulletin_dir, files)) {
    context.errors.push_back("zarvine: bulletin directory " +
                             ShowInMessage(state.directories.BulletinDir) +
                             " (from RENEGADE.DAT): no such directory on this machine; create "
                             "it, or correct the path in the BBS's own configuration");
    return false;
  }
  // ZARVINE_TODAY, then ZARVINE.SNP; the new ZARVINE.SNP is written here, before any bulletin.
  if (!FinishPeriodLists(state.periods, options, state.user_file, *state.layout.user_records,
                         state.lists, &context.warnings, &reason)) {
    if (!Interrupted(context)) context.errors.push_back(reason);
    return false;
  }
  return true;
}

// A file name from ZARVINE.CFG that no file on the host can have; its line names the bulletin.
std::string ControlByteLine(const std::string& name, const std::string& what, int b) {
  return "zarvine: " + ShowInMessage(name) + " (" + what + std::to_string(b) +
         "): the file name holds a control byte; correct it with 'ZARVINE /C', bulletin " +
         std::to_string(b);
}

// The active bulletins and the host paths the run writes them to, in bulletin order.
std::vector<BulletinTarget> ActiveBulletinTargets(const GenerationState& state,
                                                  const ConfigRecord& config,
                                                  const FileSystem& files) {
  std::vector<BulletinTarget> targets;
  for (int b = 1; b <= kBulletinCount; ++b) {
    if (config.BulletinActive[Index(b)] == 0) continue;
    targets.push_back(
        BulletinTarget{b, JoinFileName(state.bulletin_dir, BulletinFileName(config, b), files)});
  }
  return targets;
}

// The warnings for a bulletin just written (or left as it was, being unchanged).
void AddWarnings(const Settings& settings, const BulletinTarget& target,
                 const std::vector<SharedFile>& shared, const FileSystem& files,
                 std::vector<std::string>& warnings) {
  const MessageEscaper show = [](std::string_view bytes) { return ShowInMessage(bytes); };
  const int b = target.bulletin;
  std::string cut_off =
      CutOffWarning(b, target.path, LayoutOf(settings, b), settings.config.SubUserCount, show);
  if (!cut_off.empty()) warnings.push_back(std::move(cut_off));
  if (const std::optional<std::string> ans = FindAnsBeside(target.path, files)) {
    warnings.push_back(AnsWarning(b, target.path, *ans, show));
  }
  for (const SharedFile& group : shared) {
    if (group.writer == b) warnings.push_back(SharedFileWarning(group, show));
  }
}

// Steps 2 onward of the run, after the banner.
ExitCode GenerateFromFiles(const Settings& settings, GenerationState& state,
                           GenerationContext& context) {
  Console& console = *context.console;
  const FileSystem& files = context.files;
  const ConfigRecord& config = settings.config;
  if (!ReadBbsFiles(config, state, context)) {
    return Interrupted(context) ? ExitCode::kInterrupted : ExitCode::kFileError;
  }
  AddTitleWarnings(config, state, context.warnings);
  DrawSubBulletins(config, state);

  state.targets = ActiveBulletinTargets(state, config, files);
  // A bulletin whose name cannot be written fails on its own and writes for no other.
  std::vector<BulletinTarget> writable;
  std::copy_if(state.targets.begin(), state.targets.end(), std::back_inserter(writable),
               [&config](const BulletinTarget& target) {
                 return !HoldsControlByte(BulletinFileName(config, target.bulletin));
               });
  state.shared = FindSharedFiles(
      writable, [&files](const std::string& path) { return HostFileIdentity(path, files); });
  const std::vector<SharedFile>& shared = state.shared;
  bool failed = false;
  for (const BulletinTarget& target : state.targets) {
    const int b = target.bulletin;
    if (Interrupted(context)) return ExitCode::kInterrupted;
    // A bulletin that shares its file with a later one is written with it, once.
    if (WrittenWithAnother(shared, b)) continue;
    const std::string& path = target.path;

    // This bulletin's old file stays as it was on any failure below; the others are still
    // written.
    const std::string bulletin_name = BulletinFileName(config, b);
    if (HoldsControlByte(bulletin_name)) {
      context.errors.push_back(ControlByteLine(bulletin_name, "bulletin ", b));
      failed = true;
      continue;
    }
    ScreenImage background;
    if (config.BulletinBackground[Index(b)] == 1) {
      const std::string background_name = BackgroundFileName(config, b);
      if (HoldsControlByte(background_name)) {
        context.errors.push_back(ControlByteLine(background_name, "background of bulletin ", b));
        failed = true;
        continue;
      }
      const std::string name = FindPathIgnoringCase(background_name, files);
      std::string reason;
      if (LoadBackground(name, &background, &reason, files) != ReadOutcome::kRead) {
        context.errors.push_back("zarvine: " + ShowInMessage(name) + " (background of bulletin " +
                                 std::to_string(b) + "): " + reason);
        failed = true;
        continue;
      }
    }
    // A signal that came while the background was read stops the run before the next file.
    if (Interrupted(context)) return ExitCode::kInterrupted;
    ComposeOutput(settings, b, background, state);
    std::string reason;
    // A bulletin that already holds exactly these bytes is left untouched, so the BBS does not
    // announce it as new.
    if (ReplaceFile(path, EncodeAscBulletin(state.output, AscOptions{state.lead_with_at7}),
                    /*keep_identical=*/true, &reason, files) == ReplaceOutcome::kFailed) {
      context.errors.push_back("zarvine: " + FileNameWithPath(BaseName(path), path) +
                               ": cannot write: " + reason);
      failed = true;
      continue;
    }
    state.written.push_back(b);
    AddWarnings(settings, target, shared, files, context.warnings);
  }
  if (Interrupted(context)) return ExitCode::kInterrupted;
  // The completion line claims success, so a run with a failed bulletin does not show it.
  if (failed) return ExitCode::kFileError;
  WriteCompletionLine(console);
  return ExitCode::kSuccess;
}

}  // namespace

std::string InterruptedLine(const GenerationState& state) {
  if (state.targets.empty()) return "zarvine: interrupted before any bulletin was written";
  std::vector<std::string> written;
  std::vector<std::string> not_written;
  for (const BulletinTarget& target : state.targets) {
    // A bulletin written with another shares that one's fate.
    int writer = target.bulletin;
    for (const SharedFile& group : state.shared) {
      if (std::find(group.bulletins.begin(), group.bulletins.end(), writer) !=
          group.bulletins.end()) {
        writer = group.writer;
        break;
      }
    }
    const bool done =
        std::find(state.written.begin(), state.written.end(), writer) != state.written.end();
    (done ? written : not_written).push_back(ShowInMessage(target.path));
  }
  const auto join = [](std::vector<std::string> paths) {
    if (paths.empty()) return std::string("none");
    // Bulletins that write one file under one name name it once.
    std::vector<std::string> once;
    for (std::string& path : paths) {
      if (std::find(once.begin(), once.end(), path) == once.end()) once.push_back(std::move(path));
    }
    std::string text;
    for (const std::string& path : once) text += (text.empty() ? "" : ", ") + path;
    return text;
  };
  return "zarvine: interrupted; bulletins written: " + join(std::move(written)) +
         "; not written: " + join(std::move(not_written));
}

ExitCode RunGeneration(const Settings& settings, GenerationState& state,
                       GenerationContext& context) {
  Console& console = *context.console;
  ShowImage(console, BannerScreen());
  GotoXY(console, 1, 1);
  Flush(console);
  state.targets.clear();
  state.shared.clear();
  state.written.clear();
  const ExitCode code = GenerateFromFiles(settings, state, context);
  // A stop before the baselines were written leaves no temporary file beside ZARVINE.SNP.
  state.periods = PeriodLists{};
  if (code == ExitCode::kInterrupted) context.errors.push_back(InterruptedLine(state));
  if (code != ExitCode::kSuccess) {
    // On a terminal the error lines then stand where the completion line would, over the
    // waiting message, instead of over the logo.
    GotoXY(console, 1, kCompletionRow);
    Flush(console);
  }
  return code;
}

}  // namespace zarvine
