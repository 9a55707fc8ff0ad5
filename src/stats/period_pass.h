// The period pass of a generation run: today, ZARVINE.SNP beside ZARVINE.CFG, and the pass that
// reads its baselines beside USERS.DAT, gives each record's counters for this week's (month's) and
// last week's (month's) lists, and writes the new baselines as it goes.
//
// A run with some list on a period:
//   1. ChoosePeriodToday (ZARVINE_TODAY or the local date), then OpenPeriodRun: ZARVINE.SNP read
//      (header and trailer), each kind's action decided; a damaged or unreadable file or the clock
//      gone back is a stop. Reported in the order of stops after BulletinDir.
//   2. BeginPeriodPass: when some baseline changes (taken, rolled over, begun anew), a temporary
//      file beside ZARVINE.SNP takes the new rows as the pass goes (a folder that cannot be
//      written is a stop here).
//   3. The user-file pass, records 2, 3, ... in order (Deleted ones too), each judged against
//      its baselines and ranked in the same loop (PeriodRankingVisitor: stats' RankRecords with
//      the pass as its judge, compiled for each layout and each set of kinds), with
//      CheckpointPeriodPass and RollBackPeriodPass beside the record reader's own. A damaged
//      block found on the way fails the pass.
//   4. FinishPeriodPass: the rest of the old file checked (and copied where kept), each kind's
//      outcome resolved, the warnings, the lists a start-over empties, and ZARVINE.SNP replaced
//      (the old one kept as ZARVINE.SNP.OLD) or the temporary discarded.
//   5. Only when the result says `second_pass`: a kind whose baseline was in use turned out to
//      start over (the start-over test, or callers moved), so its new baseline is this run's
//      records, which the first pass did not keep. BeginSecondPeriodPass, the user file read
//      once more (PeriodSecondPassVisitor), and FinishPeriodPass again writes ZARVINE.SNP.
// What a run learns of a record (see JudgeRecord) is written in the first pass: a run whose
// baselines are all in use writes the new file from the first record that learns something on
// (the rows before it copied from ZARVINE.SNP), and a run that learns nothing writes nothing.
// All of it before any bulletin is written. Every error and warning is one whole line.
//
// The ranking is the all-time one: for a list whose period is p (not kAll) a record is offered
// with its counters for that period (PeriodValues::counters[p]) instead of its own, and not at all
// when that value is not `listed`; Deleted and excluded callers are kept off as for any list. A
// list the result marks `emptied` is cleared after the pass. The caller's ranked lists are
// checkpointed and rolled back together with the pass, so the lists and the new baseline hold the
// same records.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/str.h"
#include "base/top_lists.h"
#include "stats/baseline_plan.h"
#include "stats/baselines.h"
#include "stats/periods.h"
#include "stats/rank_lists.h"
#include "stats/ranking_loop.h"
#include "stats/record_reader.h"
#include "stats/snapshot_file.h"
#include "stats/user_file.h"

namespace zarvine {

/// The suffix of the kept old file: ZARVINE.SNP.OLD beside ZARVINE.SNP (beside the file a
/// symbolic link ZARVINE.SNP leads to: the old file is a hard link to it).
inline constexpr char kOldSnapshotSuffix[] = ".OLD";

/// What the lists rank over, as ZARVINE.INI sets it.
struct PeriodSettings {
  std::array<ListPeriod, kListCount> periods{};  // index 0: list A
  Weekday week_starts = Weekday::kMonday;
  ListStatistics statistics = kOwnStatistics;  // what each list ranks, a row of kStatistics
};

/// The further columns (bit f, FurtherWords) the lists of the kind rank.
std::uint8_t FurtherColumnsRanked(const PeriodSettings& settings, PeriodKind kind);

/// True when some list has a period: only then are ZARVINE_TODAY and ZARVINE.SNP looked at.
bool PeriodsInUse(const PeriodSettings& settings);

/// Today: the day `zarvine_today` names (ZARVINE_TODAY's value, null when it is not set), else
/// the local date at `now`. On failure `error` is the whole line, "zarvine: ZARVINE_TODAY=...".
bool ChoosePeriodToday(const char* zarvine_today, std::time_t now, CivilDate* today,
                       std::string* error);

/// ZARVINE.SNP as a run found it, and what each kind of period does this run.
struct PeriodRun {
  FileSystem files;  // where ZARVINE.SNP is
  PeriodSettings settings;
  CivilDate today;
  std::string path;       // ZARVINE.SNP in the settings directory
  ReplaceTarget target;   // the file a new one replaces (a link's final target)
  bool found = false;     // there was a ZARVINE.SNP
  SnapshotReader reader;  // its baselines; none when not found
  std::array<bool, kPeriodKindCount> in_use{};  // index PeriodKind: some list counts over it
  std::array<KindBaselines, kPeriodKindCount> before{};
  std::array<BaselineAction, kPeriodKindCount> actions{};  // for kinds in use
  /// The further columns each kind's lists rank (FurtherColumnsRanked).
  std::array<std::uint8_t, kPeriodKindCount> ranked{};
  /// A kind in use whose lists rank a further counter its baselines lack, and so begins anew:
  /// the first such list (1..kListCount), 0 for none.
  std::array<int, kPeriodKindCount> lacking_list{};
};

/// Reads the header and trailer of ZARVINE.SNP in `settings_directory` ("" for the current one)
/// and decides each kind's action. A missing file holds no baselines. False with the whole line
/// (naming ZARVINE.SNP, what is wrong and the remedy) when it is damaged, cannot be read or is no
/// regular file, or today is before a baseline in use was taken (the clock went back).
bool OpenPeriodRun(const PeriodSettings& settings, const CivilDate& today,
                   const std::string& settings_directory, PeriodRun* run, std::string* error,
                   const FileSystem& files = {});

/// How many rows before and after a record the moved-caller test looks at.
inline constexpr std::uint64_t kMoveReach = 64;

/// A kind's watch for callers moved by a pack or a restore: a record whose name is not its own
/// entry's but that of an entry up to kMoveReach rows from it, while that entry's record holds
/// another name too (or is gone).
struct MoveWatch {
  /// Records whose name was not their entry's, each at its number modulo kMoveReach (the latest
  /// of that remainder), 0 for none: those of the last kMoveReach records are all there.
  std::array<std::uint64_t, kMoveReach> mismatched{};
  /// The rows from a record to the entry that held its name when a move was last looked for
  /// (0: none yet).
  std::int64_t last_shift = 0;
  /// Records ahead whose entry's name a record took: `ahead` is moved once `ahead` turns out to
  /// hold another name (or the file ends before it); `from` is that record.
  struct Pending {
    std::uint64_t ahead = 0;
    std::uint64_t from = 0;
  };
  std::vector<Pending> pending;
  std::uint64_t last_moved = 0;  // the last record counted moved
  std::uint64_t moved = 0;
};

/// Where the pass is; what a checkpoint keeps.
struct PeriodPassPosition {
  std::uint64_t next_record = kFirstSnapshotRecord;
  std::array<StartOverTally, kPeriodKindCount> tallies{};
  // Of a kind in use: an entry of the baseline in use was learned anew (written into the file);
  // how many records held another name and a lower counter; the moved-caller watch.
  std::array<bool, kPeriodKindCount> learned{};
  std::array<std::uint64_t, kPeriodKindCount> cannot_follow{};
  std::array<MoveWatch, kPeriodKindCount> moves{};
  bool writing = false;  // the new file is being written
};

/// One pass over the user file. Plain data; the functions below work on it. It refers to its
/// PeriodRun, which must outlive it.
struct PeriodPass {
  PeriodRun* run = nullptr;
  bool second = false;    // the second pass: only writes
  SnapshotReader source;  // the old file (second pass: the first pass's new one, or the old)
  std::vector<PlannedSlot> plan;  // empty: nothing is written
  // Each kind's current and previous baselines in the source: slot indices, -1 for none.
  std::array<int, kPeriodKindCount> current_slot{-1, -1};
  std::array<int, kPeriodKindCount> previous_slot{-1, -1};
  // How the source's names were hashed: records are compared with it hashed the same way. A
  // version 1 source's copied entries are converted as they are written (`converts`).
  NameHashKind source_hash = NameHashKind::kWords;
  bool converts = false;
  // The plan is written only from the first record whose entry is learned anew (the rows
  // before it copied from the source then): a run that learns nothing writes nothing.
  bool lazy = false;
  // Written from the start though the run may learn nothing (a version 1 source, whose copies
  // are converted by the records' names): dropped at the end if it learned nothing.
  bool drop_unless_learned = false;
  SnapshotReader neighbours;  // the source again, for the rows around a record (moved callers)
  // The current entries the record in the pass learned anew, by kind (where it did), and their
  // further columns.
  std::array<PeriodRecord, kPeriodKindCount> learned_entries{};
  std::array<FurtherWords, kPeriodKindCount> learned_further{};
  // The source or the plan has further columns: records take the record loop that reads them.
  bool further = false;
  // Nothing of the plan is converted, and bit s is set where the plan copies the source's slot
  // s: a row whose source holds all of these is written as it is, when nothing was learned.
  bool copies_plain = false;
  std::uint8_t copied_slots = 0;
  std::unique_ptr<ReplacementFile> temporary;    // the new file, while written
  std::unique_ptr<ReplacementFile> source_file;  // second pass: the first pass's file
  SnapshotWriter writer;
  PeriodPassPosition position;
  PeriodPassPosition saved;  // at the last checkpoint
  // The writer and the new file's size at the last checkpoint, when writing then.
  SnapshotCheckpoint saved_writer;
  std::uint64_t saved_size = 0;
  bool failed = false;
  std::string error;   // the whole line, once failed
  std::string reason;  // what the reader or writer said went wrong, for `error`
  // Slots of the plan that turn out unknown (a rolled-over kind that started over).
  std::uint8_t dropped = 0;
  // From the first pass, for the second.
  std::array<bool, kPeriodKindCount> restart{};
  std::array<bool, kPeriodKindCount> moved{};  // began anew for callers moved
};

/// Starts the pass: when some kind's baseline changes, creates the temporary file beside
/// ZARVINE.SNP (its mode and owner those of the old one) and writes its header. False with the
/// whole line when it cannot be created.
bool BeginPeriodPass(PeriodRun& run, PeriodPass* pass, std::string* error);

/// Remembers where the pass is (with the rows written so far).
void CheckpointPeriodPass(PeriodPass& pass);

/// Goes back to the last checkpoint (the start, when there was none): the rows written since are
/// taken back, so the new baseline holds exactly the records visited after all.
void RollBackPeriodPass(PeriodPass& pass);

/// What the pass came to.
struct PeriodPassResult {
  std::array<BaselineOutcome, kPeriodKindCount> outcomes{};  // kUnchanged for kinds not in use
  std::array<KindBaselines, kPeriodKindCount> after{};       // the baselines kept from now on
  /// Lists of this period rank nobody this run (their kind started over at the end of the
  /// pass): the caller clears them before drawing.
  std::array<bool, kListPeriodCount> emptied{};
  std::vector<std::string> warnings;  // whole lines, "zarvine: warning: ..."
  bool second_pass = false;  // run BeginSecondPeriodPass, the user file again, FinishPeriodPass
  bool written = false;      // ZARVINE.SNP was replaced
};

/// Ends the pass: reads (and where kept, copies) the rest of the old file, resolves each kind's
/// outcome and its warnings, and unless a second pass is needed finishes the new file (fsync) and
/// replaces ZARVINE.SNP with it, the old one kept as ZARVINE.SNP.OLD by a hard link made before
/// the rename; with no baseline changed nothing is written. For a second pass only the writing.
/// False with the whole line when ZARVINE.SNP turned out damaged or unreadable, or the new one
/// cannot be written: ZARVINE.SNP is then as it was and no temporary is left.
bool FinishPeriodPass(PeriodPass& pass, PeriodPassResult* result, std::string* error);

/// After a first pass whose result says `second_pass`: a pass that writes this run's records as
/// the current baseline of each kind that started over (with the old one's entries past the user
/// file's end, stale), and copies every other baseline from what the first pass wrote (or from
/// ZARVINE.SNP, when it wrote nothing). Takes over `first`'s file.
bool BeginSecondPeriodPass(PeriodPass& first, PeriodPass* second, std::string* error);

/// A record visitor for ReadRecordFile over the user file of `layout`, from record 2: each
/// record is fed to the pass, then ranked as `ranking` says, in the one record loop: each row of
/// kUserRecordLayouts is read at constant offsets, the name decoded only to be hashed (and for
/// a record that enters a list), no call through a function object per record. `checkpoint` and
/// `rollback` (may be empty) are the caller's own (its ranked lists), called together with the
/// pass's. The pass and the lists must outlive the visitor.
RecordVisitor PeriodRankingVisitor(PeriodPass& pass, const UserRecordLayout& layout,
                                   const PeriodRanking& ranking, std::function<void()> checkpoint,
                                   std::function<void()> rollback);

/// The visitor of a second pass: records fed to the pass only.
RecordVisitor PeriodSecondPassVisitor(PeriodPass& pass, const UserRecordLayout& layout);

}  // namespace zarvine
