/*
 * Checks how the text of ZARVINE.INI becomes an IniSettings, what message a bad line gives, and
 * which stored caller names an exclusion matches. Most tests hand text straight to ParseIni and
 * walk a table of cases, printing the case's input when a check fails. Tests of failures put a
 * marker value into the settings first, because ParseIni and LoadIni must leave the caller's
 * settings alone when they fail. The fixture at the end goes through LoadIni and real directory
 * entries, for the outcomes that depend on the file system. Expected messages are written out in
 * full, so a change of wording in the parser has to be made here as well.
 */
#include "settings/zarvine_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// The tail of the message for an unknown key. It follows the rows of kKeys in their order and by
// their shown form ("drive X", not "drive"), so adding, renaming or moving a row there means
// changing this text too.
constexpr std::string_view kKeyList =
    "the keys are drive X, layout, system file, exclude, skip locked out, list X, period X, week "
    "starts";
// The values text of the period row behind the words "it takes"; the messages for an empty value
// and for a bad value both end with it.
constexpr std::string_view kPeriods = "it takes all, week, month, last week or last month";
constexpr std::string_view kWeekdays =
    "it takes monday, tuesday, wednesday, thursday, friday, saturday or sunday";

// Parses text that must be good. The check is EXPECT_TRUE because gtest's ASSERT macros cannot be
// used in a function that returns a value; after a failed parse the caller gets the defaults, and
// the parser's message is in the test output. With the default directory "" relative paths stay as
// written.
IniSettings Parsed(std::string_view bytes, const std::string& directory = "") {
  IniSettings settings;
  std::string error;
  EXPECT_TRUE(ParseIni(bytes, directory, &settings, &error)) << error;
  return settings;
}

// A name as USERS.DAT stores it: the length byte, then 36 bytes (the rest filled with junk, as
// the BBS leaves it).
Str<36> StoredName(std::uint8_t length, std::string_view chars) {
  // The length byte is taken as given and may disagree with the characters, which is how the cases
  // build names such as length 3 over "Bobby" or length 200 over 36 letters.
  Str<36> name;
  name.length = length;
  // Junk instead of zeros behind the name, so that a comparison running past the length byte meets
  // bytes that differ.
  name.chars.fill('#');
  // Characters past the 36th are dropped while the length byte keeps its value: 37 characters give
  // length 37 over the first 36.
  for (std::size_t i = 0; i < chars.size() && i < 36; ++i) {
    name.chars[i] = static_cast<std::uint8_t>(chars[i]);
  }
  return name;
}

// For names whose length byte agrees with the text. The length has to fit in one byte, so the text
// may be 255 characters at most.
Str<36> StoredName(std::string_view chars) {
  return StoredName(static_cast<std::uint8_t>(chars.size()), chars);
}

// Binary mode keeps line ends as written. The stream is a temporary, destroyed at the end of the
// statement, so the bytes are flushed and the file is closed before the caller loads it; what the
// file held before is replaced.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lines end in CR LF here, and the directory "bbs" shows which values are joined to it. "drive d:
// = drives/d" loses its colon, lands at index 'D' - 'A' = 3 and becomes "bbs/drives/d", while the
// absolute path of drive C stays as it is.
TEST(ZarvineIniTest, ReadsEveryKey) {
  const IniSettings settings = Parsed(
      "# Zarvine's own settings\r\n"
      "\r\n"
      "drive C = /srv/dosbox/c\r\n"
      "drive d: = drives/d\r\n"
      "layout = 562\r\n"
      "system file = /srv/dosbox/c/RENEGADE/RENEGADE.DAT\r\n"
      "exclude = Sysop\r\n"
      "exclude = Test User\r\n"
      "skip locked out = yes\r\n",
      "bbs");
  EXPECT_EQ(settings.drive_folders[2], "/srv/dosbox/c");
  EXPECT_EQ(settings.drive_folders[3], "bbs/drives/d");
  EXPECT_EQ(DriveFolder(settings, 'c'), "/srv/dosbox/c");
  EXPECT_EQ(DriveFolder(settings, 'D'), "bbs/drives/d");
  // A letter without a folder and a character that is no letter both give the empty string, so a
  // caller of DriveFolder cannot tell the two apart.
  EXPECT_EQ(DriveFolder(settings, 'E'), "");
  EXPECT_EQ(DriveFolder(settings, '1'), "");
  EXPECT_EQ(settings.layout, LayoutSetting{562});
  EXPECT_EQ(settings.system_file, "/srv/dosbox/c/RENEGADE/RENEGADE.DAT");
  // The two views of one exclusion: the values as written, and the upper-case keys that stored
  // names are compared with.
  EXPECT_EQ(settings.excludes, (std::vector<std::string>{"Sysop", "Test User"}));
  EXPECT_EQ(settings.excluded.keys, (std::vector<std::string>{"SYSOP", "TEST USER"}));
  EXPECT_TRUE(settings.skip_locked_out);
}

TEST(ZarvineIniTest, EmptyOrCommentOnlyFileGivesEveryDefault) {
  // Four inputs without a setting: no bytes, blank lines, comments with blanks before them, and a
  // byte order mark alone, which is removed before the first line is looked for and leaves nothing
  // to parse.
  for (const std::string_view bytes :
       {""sv, "\n\n"sv, "# nothing set\n  \t\n\t# indented comment\r\n"sv, "\xEF\xBB\xBF"sv}) {
    const IniSettings settings = Parsed(bytes);
    for (const std::string& folder : settings.drive_folders) EXPECT_EQ(folder, "");
    EXPECT_EQ(settings.layout, kAutoLayout);
    EXPECT_EQ(settings.system_file, "");
    EXPECT_TRUE(settings.excludes.empty());
    EXPECT_FALSE(settings.skip_locked_out);
    for (const ListPeriod period : settings.periods) EXPECT_EQ(period, ListPeriod::kAll);
    EXPECT_EQ(settings.week_starts, Weekday::kMonday);
  }
}

TEST(ZarvineIniTest, PeriodsOfTheListsAndTheFirstDayOfTheWeek) {
  using P = ListPeriod;
  struct Case {
    std::string_view bytes;
    // Index 0 is list A. Cases about the week's first day leave this as {}, which
    // value-initializes the elements just as the default in IniSettings does, so they also check
    // that no period was touched.
    std::array<ListPeriod, kListCount> periods;
    Weekday week_starts;
  };
  // In the second case "PERIOD c" sets index 2, "Period\t \tG" index 6 and "period F" index 5;
  // "period  d=all" names the default and so changes nothing that can be seen. The Wednesday case
  // has blanks behind its value and no line end, and both must be harmless.
  const Case cases[] = {
      {"period A = week\nperiod B = last week\n",
       {P::kWeek, P::kLastWeek, P::kAll, P::kAll, P::kAll, P::kAll, P::kAll},
       Weekday::kMonday},
      // Keys and values ignore case; "period" and its letter one or more blanks apart.
      {"PERIOD c = MONTH\nPeriod\t \tG = Last Month\nperiod  d=all\r\nperiod F = LAST WEEK\n",
       {P::kAll, P::kAll, P::kMonth, P::kAll, P::kAll, P::kLastWeek, P::kLastMonth},
       Weekday::kMonday},
      {"week starts = sunday\n", {}, Weekday::kSunday},
      {"Week Starts = SATURDAY", {}, Weekday::kSaturday},
      {"WEEK STARTS\t=\tWednesday  ", {}, Weekday::kWednesday},
      // For each list and for the first day of the week the last line wins.
      {"period E = week\nweek starts = friday\nperiod E = month\nperiod a = week\n"
       "week starts = tuesday\nperiod A = all\n",
       {P::kAll, P::kAll, P::kAll, P::kAll, P::kMonth, P::kAll, P::kAll},
       Weekday::kTuesday},
  };
  for (const Case& test : cases) {
    const IniSettings settings = Parsed(test.bytes);
    EXPECT_EQ(settings.periods, test.periods) << test.bytes;
    EXPECT_EQ(settings.week_starts, test.week_starts) << test.bytes;
  }
  // The helpers that take a list period apart, checked on a few values: its name in the file's
  // wording, whether it counts in weeks or months, and whether it means the period before the
  // current one.
  EXPECT_EQ(ListPeriodName(ListPeriod::kLastMonth), "last month");
  EXPECT_EQ(ListPeriodKind(ListPeriod::kLastMonth), PeriodKind::kMonth);
  EXPECT_EQ(ListPeriodKind(ListPeriod::kWeek), PeriodKind::kWeek);
  EXPECT_TRUE(IsLastPeriod(ListPeriod::kLastWeek));
  EXPECT_FALSE(IsLastPeriod(ListPeriod::kMonth));
}

// `list X` names a row of the statistics table (the index in kStatistics: 0 uploaded kilobytes,
// 1 downloaded kilobytes, 2 uploaded files, 3 downloaded files, 4 posts, 5 calls, 6 posts per
// call, 7 minutes online, 8 email sent, 9 feedback, 10 file points, 11 upload ratio).
TEST(ZarvineIniTest, WhatEachListRanks) {
  // Marks the letters for which the case has no `list` line. It differs from naming the letter's
  // own statistic: "list C = uploaded files" stores row 2, not this value.
  constexpr std::uint8_t kOwn = kOwnStatistic;
  struct Case {
    std::string_view bytes;
    ListStatistics statistics;
    // The line that set each statistic, counted from 1, with 0 for none. Comment lines count too:
    // "list A", a comment, then "list a" gives 3, the line of the setting that won.
    std::array<int, kListCount> lines;
  };
  const Case cases[] = {
      {"", {kOwn, kOwn, kOwn, kOwn, kOwn, kOwn, kOwn}, {}},
      // Every letter, every new statistic; case ignored, one or more blanks after "list".
      {"list A = minutes online\nLIST b = Email Sent\nlist\tC = FEEDBACK\nlist  D=file points\n"
       "List E = upload ratio\r\nlist F = posts per call\nlist G = uploaded kilobytes\n",
       {7, 8, 9, 10, 11, 6, 0},
       {1, 2, 3, 4, 5, 6, 7}},
      // The same statistic on two letters; a letter's own named is its own again.
      {"list A = minutes online\nlist F = minutes online\nlist C = uploaded files\n",
       {7, kOwn, 2, kOwn, kOwn, 7, kOwn},
       {1, 0, 3, 0, 0, 2, 0}},
      // The last line wins.
      {"list A = feedback\n# a comment\nlist a = calls\n",
       {5, kOwn, kOwn, kOwn, kOwn, kOwn, kOwn},
       {3, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& test : cases) {
    const IniSettings settings = Parsed(test.bytes);
    EXPECT_EQ(settings.statistics, test.statistics) << test.bytes;
    EXPECT_EQ(settings.list_lines, test.lines) << test.bytes;
  }

  // Written out by hand although the parser builds the same text from kStatistics, so a renamed,
  // added or moved statistic shows up here. The order also fixes the row numbers the cases above
  // expect.
  const std::string takes =
      "it takes uploaded kilobytes, downloaded kilobytes, uploaded files, downloaded files, "
      "posts, calls, posts per call, minutes online, email sent, feedback, file points or "
      "upload ratio";
  // "listA" is an unknown key since a blank must follow the word, whereas "list" and "list H" do
  // name the row and are told which letters it takes. Values are compared whole: two blanks in
  // "minutes  online" match no statistic.
  const struct {
    std::string_view bytes;
    std::string message;  // after "ZARVINE.INI: "
  } bad[] = {
      {"list H = calls\n",
       "line 1: \"list H\" needs one letter A..G after \"list\", as in \"list A\""},
      {"list = calls\n", "line 1: \"list\" needs one letter A..G after \"list\", as in \"list A\""},
      {"listA = calls\n", "line 1: unknown key \"listA\"; " + std::string(kKeyList)},
      {"# x\nlist B = time online\n", "line 2: bad value \"time online\" for \"list B\"; " + takes},
      {"list B = minutes  online\n",
       "line 1: bad value \"minutes  online\" for \"list B\"; " + takes},
      {"list B = e-mail sent\n", "line 1: bad value \"e-mail sent\" for \"list B\"; " + takes},
      {"list B =\n", "line 1: \"list B\" has no value; " + takes},
  };
  for (const auto& test : bad) {
    IniSettings settings;
    // A marker that differs from the default. The parser fills settings of its own and hands them
    // over only after the last line, so 3 must still be here after the failure.
    settings.statistics[0] = 3;
    std::string error;
    EXPECT_FALSE(ParseIni(test.bytes, "", &settings, &error)) << test.bytes;
    EXPECT_EQ(error, "ZARVINE.INI: " + test.message) << test.bytes;
    EXPECT_EQ(settings.statistics[0], 3) << test.bytes;  // left as it was
  }
}

// Any statistic may be ranked over a period, the further counters as the six: a `list` line
// and a `period` line for one letter, in either order, set both.
TEST(ZarvineIniTest, AnyStatisticMayBeOnAPeriod) {
  // The third case sets E twice around its period and puts a period on C as well: "email sent"
  // wins over "feedback", and E keeps its own month, not the week of C. The fourth takes a period
  // back with "all" while the statistic stays.
  const struct {
    std::string_view bytes;
    std::size_t list;  // 0 for A
    std::string_view statistic;
    ListPeriod period;
  } cases[] = {
      {"list A = minutes online\nperiod A = week\n", 0, "minutes online", ListPeriod::kWeek},
      {"period F = last month\n\nlist F = file points\n", 5, "file points", ListPeriod::kLastMonth},
      {"period C = week\nlist E = feedback\nperiod E = month\nlist E = email sent\n", 4,
       "email sent", ListPeriod::kMonth},
      {"list A = email sent\nperiod A = week\nperiod A = all\n", 0, "email sent", ListPeriod::kAll},
      {"list A = upload ratio\nlist B = calls\nperiod A = week\nperiod B = month\n", 0,
       "upload ratio", ListPeriod::kWeek},
  };
  for (const auto& test : cases) {
    IniSettings settings;
    std::string error;
    // Ends the test at the first text that fails to parse; the checks below would otherwise
    // compare defaults and hide the reason.
    ASSERT_TRUE(ParseIni(test.bytes, "", &settings, &error)) << test.bytes << error;
    // The statistic is looked up by name, so these cases hold whatever the order of the table's
    // rows.
    EXPECT_EQ(settings.statistics[test.list], StatisticIndex(test.statistic)) << test.bytes;
    EXPECT_EQ(settings.periods[test.list], test.period) << test.bytes;
  }
}

TEST(ZarvineIniTest, KeySpellings) {
  struct Case {
    std::string_view line;
    std::string_view drive_c;  // the folder drive C gets
  };
  // "  drive  \t c:=/c  " is split at "=", then the key is stripped to "drive  \t c:"; behind the
  // word "drive" remains "c:", the colon goes, and the letter C is left with the value "/c".
  // Blanks inside a value and a second "=" belong to the value.
  const Case cases[] = {
      {"drive C = /c", "/c"},
      {"DRIVE c = /c", "/c"},
      {"Drive\tC: = /c", "/c"},
      {"  drive  \t c:=/c  ", "/c"},
      {"\tdrive c\t=\t/c\t", "/c"},
      {"drive C = /dos box/c = old", "/dos box/c = old"},  // split at the first "="
      {"drive C = ~/dosbox/c", "~/dosbox/c"},              // relative: no "~" expansion
      {"drive C = .", "."},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Parsed(test.line).drive_folders[2], test.drive_c) << test.line;
  }

  struct Other {
    std::string_view line;
    LayoutSetting layout;
    bool skip_locked_out;
  };
  // Key words and the words auto, yes and no ignore case. A layout is chosen by its record size in
  // plain decimal digits.
  const Other others[] = {
      {"layout = auto", kAutoLayout, false},        {"Layout = AUTO", kAutoLayout, false},
      {"LAYOUT=1567", LayoutSetting{1567}, false},  {"layout = 512", LayoutSetting{512}, false},
      {"layout = 528", LayoutSetting{528}, false},  {"layout\t=\t562", LayoutSetting{562}, false},
      {"skip locked out = yes", kAutoLayout, true}, {"Skip Locked Out = YES", kAutoLayout, true},
      {"SKIP LOCKED OUT = Yes", kAutoLayout, true}, {"skip locked out = no", kAutoLayout, false},
      {"skip locked out = No", kAutoLayout, false},
  };
  for (const Other& test : others) {
    const IniSettings settings = Parsed(test.line);
    EXPECT_EQ(settings.layout, test.layout) << test.line;
    EXPECT_EQ(settings.skip_locked_out, test.skip_locked_out) << test.line;
  }
  EXPECT_EQ(Parsed("SYSTEM FILE = R.DAT").system_file, "R.DAT");
  EXPECT_EQ(Parsed("Exclude = Bob").excludes, std::vector<std::string>{"Bob"});
}

TEST(ZarvineIniTest, RelativePathsAreTakenFromTheFilesDirectory) {
  struct Case {
    std::string directory;
    std::string_view value;
    std::string path;
  };
  // Joining is by text alone: "bbs/" gets no second slash, ".." is not resolved and "~" is not
  // expanded. Only a leading "/" makes a value absolute, so a DOS path such as "C:\\RENEGADE" is
  // joined like any relative one.
  const Case cases[] = {
      {"", "c", "c"},
      {"", "/srv/c", "/srv/c"},
      {"bbs", "dosbox/c", "bbs/dosbox/c"},
      {"bbs/", "dosbox/c", "bbs/dosbox/c"},
      {"/home/sysop", "../dosbox/c", "/home/sysop/../dosbox/c"},
      {"/home/sysop", "/srv/c", "/srv/c"},
      {"bbs", "~/dosbox", "bbs/~/dosbox"},
      {"bbs", "C:\\RENEGADE", "bbs/C:\\RENEGADE"},  // a host path, whatever it looks like
  };
  for (const Case& test : cases) {
    // The same value goes through both keys that hold a path, and must come out the same. Drive Z
    // also exercises the last element of the array, index 25.
    const std::string drive_line = "drive Z = " + std::string(test.value);
    const std::string system_line = "system file = " + std::string(test.value);
    EXPECT_EQ(Parsed(drive_line, test.directory).drive_folders[25], test.path)
        << test.directory << " " << test.value;
    EXPECT_EQ(Parsed(system_line, test.directory).system_file, test.path)
        << test.directory << " " << test.value;
  }
}

TEST(ZarvineIniTest, TheLastLineWinsAndExclusionsAddUp) {
  const IniSettings settings = Parsed(
      "layout = 512\n"
      "drive C = /first\n"
      "system file = /first.dat\n"
      "skip locked out = yes\n"
      "exclude = Ann\n"
      "drive c: = /second\n"
      "layout = auto\n"
      "system file = /second.dat\n"
      "skip locked out = no\n"
      "exclude = Bob\n"
      "exclude = ANN\n"
      "drive D = /d\n");
  // The earlier 512 must be overwritten by "auto", which is a value like the others and not a line
  // to be skipped.
  EXPECT_EQ(settings.layout, kAutoLayout);
  EXPECT_EQ(settings.drive_folders[2], "/second");
  EXPECT_EQ(settings.drive_folders[3], "/d");
  EXPECT_EQ(settings.system_file, "/second.dat");
  EXPECT_FALSE(settings.skip_locked_out);
  // An `exclude` line adds where other keys replace. "Ann" and "ANN" both stay in the list as
  // written but have one compared form, so the set holds it once.
  EXPECT_EQ(settings.excludes, (std::vector<std::string>{"Ann", "Bob", "ANN"}));
  EXPECT_EQ(settings.excluded.keys, (std::vector<std::string>{"ANN", "BOB"}));
}

TEST(ZarvineIniTest, CommentsAndLineEnds) {
  // "#" starts a comment only as a line's first non-blank; a value may start with one.
  const IniSettings settings = Parsed(
      "#layout = 512\n"
      "   # layout = 528\n"
      "\t#\n"
      "exclude = #1 Fan\n"
      "exclude=A#B\n"
      "layout = 1567\r\n"
      "skip locked out = yes\r");  // the last line: no LF, and its CR dropped all the same
  // Had one of the commented lines been applied, it would still be overwritten here; what the
  // comments prove is that they parse without an error. The CR before the line feed must be gone,
  // or "1567\r" would match no record size.
  EXPECT_EQ(settings.layout, LayoutSetting{1567});
  EXPECT_EQ(settings.excludes, (std::vector<std::string>{"#1 Fan", "A#B"}));
  EXPECT_TRUE(settings.skip_locked_out);
  // With the mark left in place the key would be those three bytes followed by "layout", and so
  // unknown.
  EXPECT_EQ(Parsed("\xEF\xBB\xBFlayout = 528\n").layout, LayoutSetting{528});
}

TEST(ZarvineIniTest, BadLines) {
  struct Case {
    // Owns its bytes, because many cases are joined from pieces at run time and one holds a zero
    // byte, which the "s" suffix on its literal keeps.
    std::string bytes;
    std::string message;  // after "ZARVINE.INI: "
  };
  // Put before a bad line it moves that line to number 4, which shows that comments and blank
  // lines are counted.
  const std::string good = "# settings\r\n\r\nlayout = auto\r\n";  // three good lines
  // The cases follow the order of the checks: no "=", no key, unknown key or wrong letter, no
  // value, bad value. "drive C :" fails as a colon is dropped only right behind a single letter,
  // and "drive :" because ":" itself is then taken as the letter and lies outside A..Z. In the
  // case with CR line ends the value runs from the first "=" to the last byte but one, as only the
  // final CR is removed.
  const Case cases[] = {
      {"colour = red\n", "line 1: unknown key \"colour\"; " + std::string(kKeyList)},
      {good + "colour = red\r\n", "line 4: unknown key \"colour\"; " + std::string(kKeyList)},
      {"layout = auto\n\n\n\n\nColour = red",
       "line 6: unknown key \"Colour\"; " + std::string(kKeyList)},
      {"skip  locked out = yes",
       "line 1: unknown key \"skip  locked out\"; " + std::string(kKeyList)},
      {"skip\tlocked out = yes",
       "line 1: unknown key \"skip\\x09locked out\"; " + std::string(kKeyList)},
      {"skiplocked out = yes", "line 1: unknown key \"skiplocked out\"; " + std::string(kKeyList)},
      {"system  file = x", "line 1: unknown key \"system  file\"; " + std::string(kKeyList)},
      {"driveC = /c", "line 1: unknown key \"driveC\"; " + std::string(kKeyList)},
      {"excludes = Bob", "line 1: unknown key \"excludes\"; " + std::string(kKeyList)},
      {"# comment\nlayout auto\n",
       "line 2: no \"=\" in \"layout auto\"; a line holds key = value, or a comment after \"#\""},
      {"  x # y  \n",
       "line 1: no \"=\" in \"x # y\"; a line holds key = value, or a comment after \"#\""},
      {good + "= 512\n", "line 4: no key before \"=\""},
      {"  \t= 512\n", "line 1: no key before \"=\""},
      {"layout =\n", "line 1: \"layout\" has no value; it takes auto, 1567, 512, 528 or 562"},
      {"layout = \t \r\n", "line 1: \"layout\" has no value; it takes auto, 1567, 512, 528 or 562"},
      {"layout = 1568",
       "line 1: bad value \"1568\" for \"layout\"; it takes auto, 1567, 512, 528 or 562"},
      {"layout = 0512",
       "line 1: bad value \"0512\" for \"layout\"; it takes auto, 1567, 512, 528 or 562"},
      {"Layout = auto # or 512",
       "line 1: bad value \"auto # or 512\" for \"Layout\"; it takes auto, 1567, 512, 528 or 562"},
      {"skip locked out = maybe",
       "line 1: bad value \"maybe\" for \"skip locked out\"; it takes yes or no"},
      {"skip locked out = 1",
       "line 1: bad value \"1\" for \"skip locked out\"; it takes yes or no"},
      {"skip locked out =", "line 1: \"skip locked out\" has no value; it takes yes or no"},
      {"system file =  ",
       "line 1: \"system file\" has no value; it takes the path of RENEGADE.DAT"},
      {"exclude =", "line 1: \"exclude\" has no value; it takes a caller's name"},
      {"drive C =", "line 1: \"drive C\" has no value; it takes a folder"},
      {"drive c: =\t", "line 1: \"drive c:\" has no value; it takes a folder"},
      {"drive = /c", "line 1: \"drive\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"drive 1 = /c",
       "line 1: \"drive 1\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"drive CD = /c",
       "line 1: \"drive CD\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"drive C : = /c",
       "line 1: \"drive C :\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"drive C:: = /c",
       "line 1: \"drive C::\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"drive : = /c",
       "line 1: \"drive :\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"drive \xC3\x84 = /c",
       "line 1: \"drive \xC3\x84\" needs one letter A..Z after \"drive\", as in \"drive C\""},
      {"period H = week",
       "line 1: \"period H\" needs one letter A..G after \"period\", as in \"period A\""},
      {"period = week",
       "line 1: \"period\" needs one letter A..G after \"period\", as in \"period A\""},
      {"period AB = week",
       "line 1: \"period AB\" needs one letter A..G after \"period\", as in \"period A\""},
      // The colon is a drive's only.
      {"period A: = week",
       "line 1: \"period A:\" needs one letter A..G after \"period\", as in \"period A\""},
      {"periodA = week", "line 1: unknown key \"periodA\"; " + std::string(kKeyList)},
      {"periods A = week", "line 1: unknown key \"periods A\"; " + std::string(kKeyList)},
      {"period B =", "line 1: \"period B\" has no value; " + std::string(kPeriods)},
      {"period B = weekly",
       "line 1: bad value \"weekly\" for \"period B\"; " + std::string(kPeriods)},
      {"period B = last  week",
       "line 1: bad value \"last  week\" for \"period B\"; " + std::string(kPeriods)},
      {"period B = last\tmonth",
       "line 1: bad value \"last\\x09month\" for \"period B\"; " + std::string(kPeriods)},
      {"period B = this week",
       "line 1: bad value \"this week\" for \"period B\"; " + std::string(kPeriods)},
      {"week  starts = monday", "line 1: unknown key \"week  starts\"; " + std::string(kKeyList)},
      {"week start = monday", "line 1: unknown key \"week start\"; " + std::string(kKeyList)},
      {"week starts =", "line 1: \"week starts\" has no value; " + std::string(kWeekdays)},
      {"week starts = mon",
       "line 1: bad value \"mon\" for \"week starts\"; " + std::string(kWeekdays)},
      {"week starts = 1", "line 1: bad value \"1\" for \"week starts\"; " + std::string(kWeekdays)},
      {"\n\nweek starts = Sonntag",
       "line 3: bad value \"Sonntag\" for \"week starts\"; " + std::string(kWeekdays)},
      // Bytes of the file are shown readably: controls and bytes that are no UTF-8 as \xNN,
      // UTF-8 as it is.
      {"col\x01our = 1", "line 1: unknown key \"col\\x01our\"; " + std::string(kKeyList)},
      {"\x1B[31m = 1", "line 1: unknown key \"\\x1B[31m\"; " + std::string(kKeyList)},
      {"x\x7Fy = 1", "line 1: unknown key \"x\\x7Fy\"; " + std::string(kKeyList)},
      {"\xA5 = 1", "line 1: unknown key \"\\xA5\"; " + std::string(kKeyList)},
      {"\xC3 = 1", "line 1: unknown key \"\\xC3\"; " + std::string(kKeyList)},
      {"\xC2\x9Bx = 1", "line 1: unknown key \"\\xC2\\x9Bx\"; " + std::string(kKeyList)},
      {"fa\xC3\xA7on = 1", "line 1: unknown key \"fa\xC3\xA7on\"; " + std::string(kKeyList)},
      {"layout = 5\x00x"s,
       "line 1: bad value \"5\\x00x\" for \"layout\"; it takes auto, 1567, 512, 528 or 562"},
      // A CR that ends no line is a byte of the line: a file with CR line ends is one line.
      {"layout = auto\rlayout = 512\r",
       "line 1: bad value \"auto\\x0Dlayout = 512\" for \"layout\"; it takes auto, 1567, 512, 528 "
       "or 562"},
      // The first bad line is the one reported.
      {"layout = auto\nexclude = Bob\nlayout = 9\ncolour = red\n",
       "line 3: bad value \"9\" for \"layout\"; it takes auto, 1567, 512, 528 or 562"},
  };
  for (const Case& test : cases) {
    IniSettings settings;
    // Differs from the default and from the "auto" that several cases set before their bad line.
    // Those good lines are applied to the parser's own copy, so 512 must survive them too.
    settings.layout = LayoutSetting{512};
    std::string error;
    EXPECT_FALSE(ParseIni(test.bytes, "", &settings, &error)) << test.bytes;
    EXPECT_EQ(error, "ZARVINE.INI: " + test.message) << test.bytes;
    EXPECT_EQ(settings.layout, LayoutSetting{512}) << "left as it was: " << test.bytes;
  }
}

TEST(ZarvineIniTest, MessagesNameTheFileByItsPath) {
  IniSettings settings;
  std::string error;
  // With a directory the label carries the path in parentheses behind the plain file name.
  EXPECT_FALSE(ParseIni("\n\ncolour = red\n", "/srv/bbs", &settings, &error));
  EXPECT_EQ(error, "ZARVINE.INI (/srv/bbs/ZARVINE.INI): line 3: unknown key \"colour\"; " +
                       std::string(kKeyList));
  // The control byte in the directory is shown as the four characters \x01, so the path cannot
  // disturb the message, and the slash at the directory's end is not doubled.
  EXPECT_FALSE(ParseIni("layout = 9", "bbs\x01/", &settings, &error));
  EXPECT_EQ(error,
            "ZARVINE.INI (bbs\\x01/ZARVINE.INI): line 1: bad value \"9\" for \"layout\"; it takes "
            "auto, 1567, 512, 528 or 562");
}

TEST(ZarvineIniTest, Exclusion) {
  struct Case {
    std::string exclude;
    Str<36> stored;
    bool excluded;
  };
  // The same letters in UTF-8 (as ZARVINE.INI holds them) and in code page 437 (USERS.DAT).
  const std::string utf8_capital_enye = "\xC3\x91", cp437_capital_enye = "\xA5";  // Ñ
  // Letters are appended to these strings at run time instead of being written in one literal: a
  // hex escape takes in the hex digits that follow, so "\xA5and" would begin with the escape
  // \xA5a.
  const std::string utf8_small_enye = "\xC3\xB1", cp437_small_enye = "\xA4";      // ñ
  const std::string utf8_u_acute = "\xC3\xBA", cp437_u_acute = "\xA3";            // ú
  const std::string utf8_omega = "\xCE\xA9", cp437_omega = "\xEA";                // Ω
  const std::string utf8_shade = "\xE2\x96\x91", cp437_shade = "\xB0";            // ░
  const std::string utf8_euro = "\xE2\x82\xAC";  // €: not in code page 437
  // The longest name a record can hold; one more letter gives a value that can match no stored
  // name.
  const std::string a36(36, 'a');
  const std::string upper36(36, 'A');
  // A value that is valid UTF-8 is converted before its length is tested, so 35 letters and "Ñ"
  // pass: 37 bytes become 36. With 37 letters the value has no compared form at all, and it must
  // not match a record whose length byte of 200 reads as 36, though the first 36 letters agree.
  // The pair 0xE1 and 0xC1 differs by 32 as "a" and "A" do, yet is no pair of cases here.
  const Case cases[] = {
      {"John Smith", StoredName("JOHN SMITH"), true},
      {"John Smith", StoredName("john smith"), true},
      {"JOHN SMITH", StoredName("John Smith"), true},
      {"John Smith", StoredName("John Smit"), false},
      {"John Smith", StoredName("John Smith "), false},  // as stored: blanks count
      {"John  Smith", StoredName("John Smith"), false},
      {"Bob", StoredName(3, "Bobby"), true},  // bytes past the length are not the name
      {"Bob", StoredName(0, "Bob"), false},
      // Before any byte is replaced for the bulletin.
      {"Evil|20", StoredName("EVIL|20"), true},
      {"Evil|20", StoredName("EVIL?20"), false},
      {"x\x01y", StoredName("X\x01Y"), true},
      // Only "a".."z" change: not their neighbours, nor the bytes 128 above them.
      {"A`Z{M", StoredName("a`z{m"), true},
      {"@", StoredName("`"), false},
      {"[", StoredName("{"), false},
      {"\xE1", StoredName("\xC1"), false},  // not UTF-8: taken as the byte 0xE1
      {"\xE1", StoredName("\xE1"), true},
      // Letters beyond ASCII: converted to code page 437; only ASCII letters are upper-cased.
      {utf8_capital_enye + "and" + utf8_u_acute,
       StoredName(cp437_capital_enye + "AND" + cp437_u_acute), true},
      {utf8_capital_enye + "and" + utf8_u_acute,
       StoredName(cp437_capital_enye + "and" + cp437_u_acute), true},
      {utf8_capital_enye + "and" + utf8_u_acute,
       StoredName(cp437_small_enye + "AND" + cp437_u_acute), false},
      {utf8_small_enye, StoredName(cp437_capital_enye), false},
      {utf8_small_enye, StoredName(cp437_small_enye), true},
      {utf8_omega + "mega", StoredName(cp437_omega + "MEGA"), true},
      {utf8_shade, StoredName(cp437_shade), true},
      // Not UTF-8: written in code page 437 already.
      {cp437_capital_enye + "and" + cp437_u_acute,
       StoredName(cp437_capital_enye + "AND" + cp437_u_acute), true},
      // A character code page 437 lacks matches no name: not one with "?", not one without it.
      {utf8_euro + "uro", StoredName("?URO"), false},
      {utf8_euro + "uro", StoredName("URO"), false},
      {utf8_euro + "uro", StoredName(utf8_euro + "URO"), false},
      // 36 bytes at most.
      {a36, StoredName(upper36), true},
      {a36 + "a", StoredName(upper36), false},
      {a36 + "a", StoredName(200, upper36), false},
      {std::string(100, 'a'), StoredName(200, upper36), false},
      {a36, StoredName(37, upper36), true},  // a length byte above 36 reads as 36
      {a36, StoredName(255, upper36), true},
      {std::string(35, 'a'), StoredName(255, upper36), false},
      // Thirty-five letters and "Ñ": 37 bytes of UTF-8, 36 of code page 437.
      {std::string(35, 'a') + utf8_capital_enye,
       StoredName(std::string(35, 'A') + cp437_capital_enye), true},
  };
  for (const Case& test : cases) {
    // Fresh settings for each case, so that a match can come only from the exclusion under test.
    IniSettings settings;
    // Goes past the parser, which would strip blanks and cut lines; the value arrives exactly as
    // the table has it.
    AddExclusion(&settings, test.exclude);
    EXPECT_EQ(IsExcluded(settings, test.stored), test.excluded)
        << test.exclude << " / " << test.stored.Text();
  }
  // With no exclusions nothing matches, not even a name of length 0.
  EXPECT_FALSE(IsExcluded(IniSettings{}, StoredName("")));
  EXPECT_FALSE(IsExcluded(IniSettings{}, StoredName("Bob")));
}

TEST(ZarvineIniTest, ExclusionAmongManyNames) {
  // Names of every length 1..36 and many of each, in no order, some twice.
  IniSettings settings;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    // 7919 leaves 35 when divided by 36, so the lengths run 1, 36, 35, 34 and so on, and come
    // round again after 36 names. Lookup must not depend on names being added in order of length.
    const std::size_t length = 1 + static_cast<std::size_t>(i * 7919 % 36);
    std::string name(length, 'a');
    name[0] = static_cast<char>('a' + i % 26);
    // The first letter changes with each name, the last with each 26th, so many names share a
    // length and one end letter. In a one-letter name this line overwrites the first letter, and
    // such names repeat: 0 and 684 are both "a".
    name[length - 1] = static_cast<char>('a' + (i / 26) % 26);
    names.push_back(name);
    AddExclusion(&settings, name);
  }
  // An exclusion added a second time must leave the lookups below working.
  AddExclusion(&settings, names[5]);
  for (const std::string& name : names) {
    std::string upper = name;
    // Plain arithmetic is enough, as the names hold only "a".."z".
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_TRUE(IsExcluded(settings, StoredName(upper))) << name;
    // No exclusion starts with "!". A name of 36 letters becomes 37 here and is read as its first
    // 36 bytes, which still begin with "!".
    EXPECT_FALSE(IsExcluded(settings, StoredName("!" + upper))) << name;
  }
  EXPECT_FALSE(IsExcluded(settings, StoredName("Nobody at all")));
}

TEST(ZarvineIniTest, ParsedExclusionsAreCompared) {
  // The same path as a real file: blanks around the value are stripped by the parser and the UTF-8
  // letters are converted. "Ñoño" becomes 0xA5 O 0xA4 O, with only the ASCII letters upper-cased.
  const IniSettings settings = Parsed("exclude = \xC3\x91o\xC3\xB1o\r\nexclude =  Sysop \n");
  EXPECT_TRUE(IsExcluded(settings, StoredName("\xA5O\xA4O")));
  EXPECT_TRUE(IsExcluded(settings, StoredName("SYSOP")));
  // Blanks are stripped from the line in the file, not from the caller's stored name, where a
  // leading blank counts.
  EXPECT_FALSE(IsExcluded(settings, StoredName(" SYSOP")));
}

// Loads ZARVINE.INI from a directory of the test's own. gtest builds a new fixture for each test,
// so settings do not carry over between tests; within one test they do, and Load resets the
// marker.
class LoadIniTest : public ::testing::Test {
 protected:
  ReadOutcome Load(std::string* error) {
    // 528 is neither the default nor a value the files below set, so a test can tell settings that
    // were filled from settings left alone.
    settings_.layout = LayoutSetting{528};  // what is there before
    return LoadIni(directory_.path, &settings_, error);
  }
  // The label expected at the head of messages: the directory is not empty, so the path follows in
  // parentheses.
  std::string Label() const { return "ZARVINE.INI (" + directory_.PathOf("ZARVINE.INI") + ")"; }

  TestDirectory directory_;
  IniSettings settings_;
};

TEST_F(LoadIniTest, MissingFileGivesEveryDefault) {
  std::string error;
  // No entry at all is a normal start and not an error: the marker gives way to the defaults and
  // the error text stays empty.
  EXPECT_EQ(Load(&error), ReadOutcome::kMissing);
  EXPECT_EQ(settings_.layout, kAutoLayout);
  EXPECT_EQ(error, "");
}

TEST_F(LoadIniTest, LoadsTheFileAndJoinsRelativePaths) {
  WriteFile(directory_.PathOf("ZARVINE.INI"), "drive C = dosbox/c\nlayout = 512\n");
  std::string error;
  EXPECT_EQ(Load(&error), ReadOutcome::kRead) << error;
  EXPECT_EQ(settings_.layout, LayoutSetting{512});
  EXPECT_EQ(settings_.drive_folders[2], directory_.path + "/dosbox/c");
}

TEST_F(LoadIniTest, ABadLineFails) {
  WriteFile(directory_.PathOf("ZARVINE.INI"), "layout = 512\nlayout = fast\n");
  std::string error;
  EXPECT_EQ(Load(&error), ReadOutcome::kDamaged);
  EXPECT_EQ(error, Label() +
                       ": line 2: bad value \"fast\" for \"layout\"; it takes auto, 1567, "
                       "512, 528 or 562");
  // The first line was good and set 512 in the parser's copy, but the bad second line discards the
  // copy as a whole.
  EXPECT_EQ(settings_.layout, LayoutSetting{528});
}

TEST_F(LoadIniTest, AnEntryThatCannotBeReadFails) {
  struct Case {
    std::string_view what;
    // An entry that cannot be read is kFailed; one that was read but is too large is kDamaged, the
    // outcome a bad line has too.
    ReadOutcome outcome;
    std::string reason;
  };
  // A vector, since the permission case is added at run time.
  std::vector<Case> cases = {
      {"directory", ReadOutcome::kFailed, "cannot read: not a regular file"},
      {"FIFO", ReadOutcome::kFailed, "cannot read: not a regular file"},
      {"dangling link", ReadOutcome::kFailed, "cannot read: No such file or directory"},
      {"too large", ReadOutcome::kDamaged, "too large: more than 1048576 bytes"},
  };
  // Root reads every file whatever its permissions.
  if (::geteuid() != 0) {
    cases.push_back({"no permission", ReadOutcome::kFailed, "cannot read: Permission denied"});
  }
  for (const Case& test : cases) {
    const std::string path = directory_.PathOf("ZARVINE.INI");
    // Clears what the case before left under this name, be it a directory, a FIFO, a link or a
    // file.
    fs::remove_all(path);
    if (test.what == "directory") fs::create_directory(path);
    if (test.what == "FIFO") {
      // Opening a FIFO for reading normally waits for a writer, and there is none, so a loader
      // that opened it would hang the test.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    // The loader looks at the link itself first, so a dangling one counts as present: the outcome
    // is a failure with the reading error, not kMissing.
    if (test.what == "dangling link") fs::create_symlink("nowhere", path);
    // One byte over the limit. The loader asks for up to that many bytes, 1048577, which is enough
    // to see that the file is too large without reading further.
    if (test.what == "too large") WriteFile(path, std::string(kIniSizeLimit + 1, '\n'));
    if (test.what == "no permission") {
      WriteFile(path, "layout = 512\n");
      // Set after the bytes are written, as the file could not be opened for writing afterwards.
      fs::permissions(path, fs::perms::none);
    }
    std::string error;
    EXPECT_EQ(Load(&error), test.outcome) << test.what;
    EXPECT_EQ(error, Label() + ": " + test.reason) << test.what;
    EXPECT_EQ(settings_.layout, LayoutSetting{528}) << test.what;
  }
  // The largest file taken: every line blank.
  const std::string path = directory_.PathOf("ZARVINE.INI");
  // The last case may have left a file without permissions, which could not be rewritten in place.
  fs::remove_all(path);
  // Exactly the limit is still taken, and each byte is a line of its own, so this also runs the
  // parser over 1048576 lines.
  WriteFile(path, std::string(kIniSizeLimit, '\n'));
  std::string error;
  EXPECT_EQ(Load(&error), ReadOutcome::kRead) << error;
}

}  // namespace
}  // namespace zarvine
