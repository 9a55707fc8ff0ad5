// zarvine-demo-bbs DIR [--users N] [--seed S] [--layout SIZE] [--dos-tree] [--weekly] [--force]:
// writes the demo BBS into DIR, refusing a DIR that holds any of its files unless forced.
// zarvine-demo-bbs DIR --add-days N [--seed S] [--dos-tree]: adds N days of activity to the
// demo BBS in DIR.
// zarvine-demo-bbs --bulletins [--dos-tree]: lists the demo's bulletins, one "number TAB path TAB
// heading" a line, the path relative to DIR (for the demo script's headings).
// zarvine-demo-bbs --layouts: the generations Zarvine reads, one a line (for the scripts that
// need their sizes and offsets).
// The layout sizes the usage names are the rows of kUserRecordLayouts.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "base/exit_code.h"
#include "base/version.h"
#include "stats/system_file.h"
#include "stats/user_file.h"
#include "tools/demo_activity.h"
#include "tools/demo_bbs.h"

namespace {

// "1567|512|528|562" with "|", "1567, 512, 528 or 562" with ", " and " or ": every layout.
std::string LayoutSizes(std::string_view between, std::string_view last_between) {
  // The separator goes in front of each size but the first, and the final one gets its own. With
  // four layouts, i = 1 and 2 add `between` and i = 3 adds `last_between`.
  std::string text;
  const auto& layouts = zarvine::kUserRecordLayouts;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (i > 0) text += i + 1 == layouts.size() ? last_between : between;
    text += std::to_string(layouts[i].record_size);
  }
  return text;
}

// "8461, 9473, 11323 or 11392": the RENEGADE.DAT each layout is written with.
std::string SystemFileSizes() {
  std::string text;
  const auto& layouts = zarvine::kSystemFileLayouts;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (i > 0) text += i + 1 == layouts.size() ? " or " : ", ";
    // Only the first size is named, the one the demo writes; PrintLayouts lists a generation's
    // other sizes too.
    text += std::to_string(layouts[i].sizes[0]);
  }
  return text;
}

std::string UsageText() {
  return "usage: zarvine-demo-bbs DIR [--users N] [--seed S] [--layout " + LayoutSizes("|", "|") +
         "] [--dos-tree]\n"
         "                            [--weekly] [--force]\n"
         "       zarvine-demo-bbs --bulletins [--dos-tree] [--weekly]\n"
         "       zarvine-demo-bbs --layouts | --help | --version\n"
         "Writes a demo Renegade BBS into DIR (bbs/RENEGADE.DAT, bbs/data/USERS.DAT, an empty\n"
         "bbs/misc/ for the bulletins) with ZARVINE.CFG, ZARVINE.POS and HALLFAME.BIN beside it; "
         "run\n"
         "zarvine in DIR. --users N writes a user file of exactly N records (0 the new-user "
         "template,\n"
         "1 the sysop, then generated callers that depend only on the seed S, default 1) instead "
         "of\n"
         "the demo's own sixty; without --users the seed is not used.\n"
         "--layout writes the files of the BBS generation whose user records have that many bytes\n"
         "(RENEGADE.DAT of " +
         SystemFileSizes() +
         " bytes), with junk after every string as the BBS\n"
         "leaves it. --dos-tree writes the BBS as DOSBox holds it, drive C: in DIR/dosbox/c:\n"
         "dosbox/c/RENEGADE/RENEGADE.DAT naming C:\\RENEGADE\\DATA\\ and C:\\RENEGADE\\MISC\\.\n"
         "--weekly writes the weekly demo: a ZARVINE.INI with lists A and E on this week and B\n"
         "on last week, and C and D on minutes online (D this week), their titles and\n"
         "HALLFAME.BIN's label saying so.\n"
         "A DIR that holds any file the demo would write (ZARVINE.CFG, say) is refused, nothing\n"
         "changed; --force writes the demo over those files.\n";
}

// This describes the rows PrintLayouts builds, so the column order and the width suffixes have to
// change in both places together.
constexpr char kLayoutsUsage[] =
    "--layouts prints the generations Zarvine reads, for scripts: a line of column names, then\n"
    "one line a generation: its user-record size, its RENEGADE.DAT sizes (with commas), where\n"
    "RENEGADE.DAT keeps UserFileDir and BulletinDir, where a user record keeps UserFlags, and\n"
    "each counter as OFFSET:BYTES (2 a Word, 2s an Integer, 4 a Longint; a dash where the\n"
    "generation keeps no such counter).\n";

// The counters' column names of --layouts, in the order of Counter.
constexpr std::string_view kCounterColumns[] = {
    "upload-k", "download-k",  "upload-files", "download-files", "posts",
    "calls",    "time-online", "email-sent",   "feedback",       "file-points"};
// The header line comes from kCounterColumns and the rows from each layout's counters, so a
// difference in number would shift columns. The assertion checks the number alone: a reordering of
// Counter still has to be repeated by hand in the names above.
static_assert(std::size(kCounterColumns) == zarvine::kCounterCount,
              "--layouts names every counter a layout holds");

// Scripts split the rows on spaces, so each column must yield exactly one token without a space in
// it. That is why several sizes are joined by commas and an absent counter still prints a dash.
void PrintLayouts() {
  std::string text = "record-size system-sizes user-file-dir bulletin-dir flags";
  for (const std::string_view column : kCounterColumns) text += " " + std::string(column);
  text += "\n";
  // One index reads both tables, so row i of kSystemFileLayouts must describe the same generation
  // as row i of kUserRecordLayouts. A row inserted into only one of them would pair user records
  // with another generation's RENEGADE.DAT.
  for (std::size_t i = 0; i < zarvine::kUserRecordLayouts.size(); ++i) {
    const zarvine::UserRecordLayout& user = zarvine::kUserRecordLayouts[i];
    const zarvine::SystemFileLayout& system = zarvine::kSystemFileLayouts[i];
    text += std::to_string(user.record_size) + " ";
    bool first = true;
    for (const std::uint64_t size : system.sizes) {
      // A zero marks an unused slot in the sizes. `first` is cleared only once a size has been
      // printed, so a skipped slot leaves no stray comma.
      if (size == 0) continue;
      text += (first ? "" : ",") + std::to_string(size);
      first = false;
    }
    // For the 1567-byte layout these three columns read "0 41 373".
    text += " " + std::to_string(system.user_file_dir_offset) + " " +
            std::to_string(system.bulletin_dir_offset) + " " + std::to_string(user.flags_offset);
    // In the 1567-byte layout, UploadK, a Longint at 409, prints as "409:4" and Calls, a Word at
    // 427, as "427:2".
    for (const zarvine::CounterField& field : user.counters) {
      // There is no default case: a new CounterWidth needs its own case here, or its column would
      // be missing and the later ones would move left.
      switch (field.width) {
        case zarvine::CounterWidth::kWord:
          text += " " + std::to_string(field.offset) + ":2";
          break;
        case zarvine::CounterWidth::kInteger:
          text += " " + std::to_string(field.offset) + ":2s";
          break;
        case zarvine::CounterWidth::kLongint:
          text += " " + std::to_string(field.offset) + ":4";
          break;
        case zarvine::CounterWidth::kNone:
          text += " -";
          break;
      }
    }
    text += "\n";
  }
  std::fputs(text.c_str(), stdout);
}

constexpr char kAddDaysUsage[] =
    "zarvine-demo-bbs DIR --add-days N [--seed S] adds N days (1..366) of activity to the demo\n"
    "BBS already in DIR: more calls (a quarter hour online each), posts and uploads for some\n"
    "callers, a new caller, one renamed (its USERS.DAT replaced; the layout from the size of\n"
    "bbs/RENEGADE.DAT).\n";

// Accepts plain decimal digits only, from 0 to `limit`. from_chars stops at the first character it
// can't use, so "12x" fails because `stop` is not the end, and "-5" fails because the type is
// unsigned. A number over the limit is still stored before false is returned ("400" with limit 366
// leaves 400), so callers may use `value` only after true.
bool ParseNumber(std::string_view text, std::uint64_t limit, std::uint64_t* value) {
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, *value);
  return !text.empty() && problem == std::errc() && stop == end && *value <= limit;
}

// Returns the exit code so that main can report a bad command line and leave in one statement. The
// text goes to stderr, while --help prints to stdout.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "zarvine-demo-bbs: %s\n%s", problem.c_str(), UsageText().c_str());
  return zarvine::ToInt(zarvine::ExitCode::kUnrecognizedOption);
}

}  // namespace

int main(int argc, char** argv) {
  using zarvine::ExitCode;
  using zarvine::ToInt;
  zarvine::DemoOptions options;
  std::string directory;
  int add_days = 0;
  bool list_bulletins = false;
  bool force = false;
  // Arguments are handled left to right. --help, --version and --layouts act at once, so a mistake
  // before them is reported first and whatever follows them is not looked at. The other options
  // are only recorded, and a repeated one keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(UsageText().c_str(), stdout);
      std::fputs(kAddDaysUsage, stdout);
      std::fputs(kLayoutsUsage, stdout);
      return ToInt(ExitCode::kSuccess);
    }
    if (argument == "--version") {
      std::printf("%s %s\n", "zarvine-demo-bbs", zarvine::kVersion);
      return ToInt(ExitCode::kSuccess);
    }
    if (argument == "--layouts") {
      PrintLayouts();
      return ToInt(ExitCode::kSuccess);
    }
    if (argument == "--bulletins") {
      // Only noted here, because a later --dos-tree or --weekly still changes what is listed.
      list_bulletins = true;
      continue;
    }
    if (argument == "--dos-tree") {
      options.dos_tree = true;
      continue;
    }
    if (argument == "--weekly") {
      options.weekly = true;
      continue;
    }
    if (argument == "--force") {
      force = true;
      continue;
    }
    if (argument == "--layout") {
      if (i + 1 >= argc) return Usage("--layout needs " + LayoutSizes(", ", " or "));
      std::uint64_t value = 0;
      // The limit keeps the value small enough for the cast to size_t; the lookup then accepts
      // only sizes that have a row, so 512 passes and 600 does not. `++i` has moved on to the
      // value, which is why the message below prints argv[i].
      if (!ParseNumber(argv[++i], 100000, &value) ||
          zarvine::UserRecordLayoutOfSize(static_cast<std::size_t>(value)) == nullptr) {
        return Usage("--layout: not " + LayoutSizes(", ", " or ") + ": " + argv[i]);
      }
      options.layout = static_cast<std::size_t>(value);
      continue;
    }
    // Activity added to an existing demo BBS, for period lists run on later dates.
    if (argument == "--add-days") {
      std::uint64_t value = 0;
      // The test for a following argument must come first, since `++i` would otherwise step past
      // the end. Zero is refused because add_days == 0 later means that the option was not given.
      if (i + 1 >= argc || !ParseNumber(argv[++i], 366, &value) || value == 0) {
        return Usage("--add-days takes a number of days, 1..366");
      }
      add_days = static_cast<int>(value);
      continue;
    }
    if (argument == "--users" || argument == "--seed") {
      if (i + 1 >= argc) return Usage(std::string(argument) + " needs a number");
      std::uint64_t value = 0;
      const bool users = argument == "--users";
      // A seed may use all 64 bits, a record count at most INT32_MAX. Since a minus sign is
      // refused, user_records can't be set back to -1, the value that selects the demo's own
      // callers; 0 is accepted and asks for no records.
      if (!ParseNumber(argv[++i], users ? INT32_MAX : UINT64_MAX, &value)) {
        return Usage(std::string(argument) + ": not a number: " + argv[i]);
      }
      if (users) {
        options.user_records = static_cast<std::int64_t>(value);
      } else {
        options.seed = value;
      }
      continue;
    }
    // Reached only when no option matched: an unknown option or a second directory. A directory
    // whose name starts with "-" has to be given as "./-name".
    if (argument.starts_with("-") || !directory.empty()) {
      return Usage("unexpected argument: " + std::string(argument));
    }
    directory = argument;
  }
  if (list_bulletins) {
    // Lists only, whatever else is given.
    for (const zarvine::DemoBulletin& bulletin : zarvine::DemoBulletins(options)) {
      std::printf("%d\t%s\t%s\n", bulletin.number, bulletin.path.c_str(), bulletin.heading.c_str());
    }
    return ToInt(ExitCode::kSuccess);
  }
  // Checked after the --bulletins branch, which needs no directory.
  if (directory.empty()) return Usage("no directory given");

  std::string error;
  // Must come before the check for existing files, because this mode works on a demo BBS that is
  // already there. Only the seed and --dos-tree are passed on; --users, --layout, --weekly and
  // --force have no effect here.
  if (add_days > 0) {
    zarvine::DemoActivityOptions activity;
    activity.days = add_days;
    activity.seed = options.seed;
    // Without --dos-tree the default paths of DemoActivityOptions stand.
    if (options.dos_tree) {
      activity.system_file = "dosbox/c/RENEGADE/RENEGADE.DAT";
      activity.user_file = "dosbox/c/RENEGADE/DATA/USERS.DAT";
    }
    zarvine::DemoActivitySummary summary;
    if (!zarvine::AddDemoActivity(directory, activity, &summary, &error)) {
      std::fprintf(stderr, "zarvine-demo-bbs: %s\n", error.c_str());
      return ToInt(ExitCode::kFileError);
    }
    std::printf(
        "zarvine-demo-bbs: added %d days of activity to %s: %llu callers active, %s new, "
        "%s renamed %s\n",
        add_days, directory.c_str(), static_cast<unsigned long long>(summary.active_callers),
        summary.new_caller.c_str(), summary.renamed_from.c_str(), summary.renamed_to.c_str());
    return ToInt(ExitCode::kSuccess);
  }
  // A new demo BBS never replaces what a sysop may have put there (settings above all).
  if (const std::string existing = zarvine::ExistingDemoFile(directory, options);
      !force && !existing.empty()) {
    // Only the first file found is named; others may exist as well.
    std::fprintf(stderr,
                 "zarvine-demo-bbs: %s exists: no demo BBS written over it (--force to replace "
                 "its files)\n",
                 existing.c_str());
    return ToInt(ExitCode::kFileError);
  }
  if (!zarvine::WriteDemoBbs(directory, options, &error)) {
    std::fprintf(stderr, "zarvine-demo-bbs: %s\n", error.c_str());
    return ToInt(ExitCode::kFileError);
  }
  // The count includes the template and the sysop. DemoUsers() without a layout is enough, as the
  // layout changes some callers' counters and not the number of records.
  const long long records = options.user_records < 0
                                ? static_cast<long long>(zarvine::DemoUsers().size())
                                : static_cast<long long>(options.user_records);
  std::printf("zarvine-demo-bbs: wrote a demo BBS with %lld user records into %s\n", records,
              directory.c_str());
  return ToInt(ExitCode::kSuccess);
}
