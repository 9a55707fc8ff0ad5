/*
 * Carries the lists on a period through one generation run in three steps that share a
 * PeriodLists. PreparePeriodLists settles today's date, opens the baselines and begins the pass.
 * ReadUserFileWithPeriods ranks every list while it feeds that pass, and FinishPeriodLists
 * completes it and empties the lists that have nobody to rank. A failure in the first step is only
 * stored in `stop`, and the last step reports it. With no period in use, the first step leaves no
 * pass and the last succeeds at once.
 */
#include "run/period_lists.h"

#include <utility>

#include "base/message_text.h"

namespace zarvine {
namespace {

// Each pair is compared by number, so reordering either enum stops the build instead of crediting,
// say, posts as calls.
static_assert(
    static_cast<std::size_t>(PeriodCounter::kUploadK) == CounterIndex(Counter::kUploadK) &&
        static_cast<std::size_t>(PeriodCounter::kDownloadK) == CounterIndex(Counter::kDownloadK) &&
        static_cast<std::size_t>(PeriodCounter::kUploadFiles) ==
            CounterIndex(Counter::kUploadFiles) &&
        static_cast<std::size_t>(PeriodCounter::kDownloadFiles) ==
            CounterIndex(Counter::kDownloadFiles) &&
        static_cast<std::size_t>(PeriodCounter::kPosts) == CounterIndex(Counter::kPosts) &&
        static_cast<std::size_t>(PeriodCounter::kCalls) == CounterIndex(Counter::kCalls),
    "a period's counters are in the order of the user's");

// The lists of a period that ranks nobody this run, as a fresh list of the same length.
void ClearList(RankList& list) {
  static const Str<36> kNobody = MakeStr<36>("<Nobody>");
  list.positions = FreshRankPositions();
  list.names.fill(kNobody);
}

}  // namespace

void PreparePeriodLists(const IniSettings& ini, const std::optional<std::string>& zarvine_today,
                        std::time_t now, const std::string& settings_directory,
                        PeriodLists* periods, const FileSystem& files) {
  *periods = PeriodLists{};
  PeriodSettings settings;
  settings.periods = ini.periods;
  settings.week_starts = ini.week_starts;
  settings.statistics = ini.statistics;
  periods->periods = ini.periods;
  if (!PeriodsInUse(settings)) return;
  periods->in_use = true;
  CivilDate today;
  // A null pointer stands for an unset ZARVINE_TODAY, which keeps it distinct from one set to an
  // empty string.
  if (!ChoosePeriodToday(zarvine_today ? zarvine_today->c_str() : nullptr, now, &today,
                         &periods->stop)) {
    return;
  }
  periods->run = std::make_unique<PeriodRun>();
  if (!OpenPeriodRun(settings, today, settings_directory, periods->run.get(), &periods->stop,
                     files)) {
    return;
  }
  periods->pass = std::make_unique<PeriodPass>();
  // `pass` is already non-null if this fails, which is why ReadsWithPeriods tests `stop` as well
  // as the pointer.
  if (!BeginPeriodPass(*periods->run, periods->pass.get(), &periods->stop)) return;
}

bool ReadsWithPeriods(const PeriodLists& periods) {
  return periods.in_use && periods.stop.empty() && periods.pass != nullptr;
}

bool ReadUserFileWithPeriods(const RecordReadOptions& options, const std::string& path,
                             const UserRecordLayout& layout, const UserFilter& filter,
                             PeriodLists& periods, RankLists& lists, UserFileSummary* summary,
                             std::string* error) {
  // Holds a copy of the lists that the two callbacks below save and put back, so offers made since
  // the last save can be undone. They capture it by reference, so the visitor must not outlive
  // this call.
  RankLists before_window;
  PeriodRanking ranking;
  ranking.lists = &lists;
  ranking.periods = periods.periods;
  ranking.filter = filter;
  RecordVisitor inner = PeriodRankingVisitor(
      *periods.pass, layout, ranking, [&] { before_window = lists; },
      [&] { lists = before_window; });
  // The sysop record is visited first, on its own, as ReadUserFile does; the pass starts after it.
  SysopRecordSeen sysop;
  std::uint64_t length = 0;
  // On failure `read` stays false and `summary` is not filled, though `lists` may already hold
  // offers from the records read.
  if (!ReadRecordFile(path, SysopFirstVisitor(std::move(inner), layout, sysop), options, error,
                      &length)) {
    return false;
  }
  periods.read = true;
  FillUserFileSummary(length, layout, sysop, summary);
  return true;
}

namespace {

bool FinishPass(PeriodLists& periods, const RecordReadOptions& options, const std::string& path,
                const UserRecordLayout& layout, RankLists& lists,
                std::vector<std::string>* warnings, std::string* error) {
  // Must come before the dereference below: a stop over today's date or the baselines leaves
  // `pass` null.
  if (!periods.stop.empty()) {
    *error = periods.stop;
    return false;
  }
  PeriodPass& pass = *periods.pass;
  if (pass.failed) {
    *error = pass.error;
    return false;
  }
  PeriodPassResult result;
  if (!FinishPeriodPass(pass, &result, error)) return false;
  // The second pass only has to succeed: its result is dropped, and the emptied periods and
  // warnings are taken from the first.
  if (result.second_pass) {
    PeriodPass second;
    if (!BeginSecondPeriodPass(pass, &second, error)) return false;
    std::string reason;
    if (!ReadRecordFile(path, PeriodSecondPassVisitor(second, layout), options, &reason)) {
      *error = "zarvine: " + NameWithPath("USERS.DAT", path) + ": " + reason;
      return false;
    }
    if (second.failed) {
      *error = second.error;
      return false;
    }
    PeriodPassResult second_result;
    if (!FinishPeriodPass(second, &second_result, error)) return false;
  }
  // Reached only once both passes have succeeded, so a failed run neither clears a list nor adds a
  // warning. If the week is emptied, each list set to week is cleared and the others keep their
  // ranking.
  for (std::size_t s = 0; s < kListCount; ++s) {
    if (result.emptied[static_cast<std::size_t>(periods.periods[s])]) ClearList(lists[s]);
  }
  for (std::string& line : result.warnings) warnings->push_back(std::move(line));
  return true;
}

}  // namespace

bool FinishPeriodLists(PeriodLists& periods, const RecordReadOptions& options,
                       const std::string& path, const UserRecordLayout& layout, RankLists& lists,
                       std::vector<std::string>* warnings, std::string* error) {
  if (!periods.in_use) return true;
  // The pass is released on failure too, so call this once for each PreparePeriodLists.
  const bool finished = FinishPass(periods, options, path, layout, lists, warnings, error);
  // The pass's temporary file, if any is left, goes with it.
  periods.pass.reset();
  return finished;
}

}  // namespace zarvine
