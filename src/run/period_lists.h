// Period lists in the generation run: the one pass over USERS.DAT that ranks every list, an
// all-time list with the record's own counters and a list on a period with that period's, read
// beside ZARVINE.SNP's baselines (see stats/period_pass.h), and what comes after it: the stops of
// ZARVINE_TODAY and ZARVINE.SNP, the new ZARVINE.SNP written, the lists a start-over empties and
// the warnings.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stats/period_pass.h"
#include "settings/zarvine_ini.h"
#include "stats/rank_lists.h"
#include "stats/record_reader.h"
#include "stats/user_file.h"

namespace zarvine {

/// The periods of a generation run, from before the user file is read to after it.
struct PeriodLists {
  bool in_use = false;  // some list has a period: ZARVINE_TODAY and ZARVINE.SNP are looked at
  /// The stop found before the pass (ZARVINE_TODAY, ZARVINE.SNP, the new file's folder), the
  /// whole line; reported in its place in the order of stops, after the bulletin directory.
  std::string stop;
  std::array<ListPeriod, kListCount> periods{};
  std::unique_ptr<PeriodRun> run;
  std::unique_ptr<PeriodPass> pass;
  bool read = false;  // the user file was read beside the baselines
};

/// Today, ZARVINE.SNP in `settings_directory` ("" for the current one) and the pass's new file,
/// when some list of `ini` has a period; else nothing is looked at. A failure is kept in `stop`.
void PreparePeriodLists(const IniSettings& ini, const std::optional<std::string>& zarvine_today,
                        std::time_t now, const std::string& settings_directory,
                        PeriodLists* periods, const FileSystem& files = {});

/// True when the user file is to be read with ReadUserFileWithPeriods.
bool ReadsWithPeriods(const PeriodLists& periods);

/// Reads the user file once (ReadRecordFile with `options`) as ReadUserFile does (the same layout,
/// filter and summary, every list ranked by OfferUserEach), feeding each record from record 2 on to
/// the period pass. A ZARVINE.SNP found damaged on the way is left in the pass for
/// FinishPeriodLists; false only when the user file cannot be read.
bool ReadUserFileWithPeriods(const RecordReadOptions& options, const std::string& path,
                             const UserRecordLayout& layout, const UserFilter& filter,
                             PeriodLists& periods, RankLists& lists, UserFileSummary* summary,
                             std::string* error);

/// After the other stops: the stop kept from before the pass or found during it, then the rest
/// of ZARVINE.SNP checked and the new one written (a second pass over the user file when a
/// baseline in use started over), the lists whose period ranks nobody this run cleared, and the
/// warnings added. False with the one line in `error`: the run stops, nothing written.
bool FinishPeriodLists(PeriodLists& periods, const RecordReadOptions& options,
                       const std::string& path, const UserRecordLayout& layout, RankLists& lists,
                       std::vector<std::string>* warnings, std::string* error);

}  // namespace zarvine
