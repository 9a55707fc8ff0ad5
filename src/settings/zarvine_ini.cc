#include "settings/zarvine_ini.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/cp437.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/text.h"

namespace zarvine {
namespace {

constexpr std::size_t kNameCapacity = Str<36>::kCapacity;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

std::string_view StripBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view bytes) { return "\"" + ShowInMessage(bytes) + "\""; }

std::string PathIn(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// "ZARVINE.INI" when the file is in the current directory, else "ZARVINE.INI (dir/ZARVINE.INI)".
std::string FileLabel(const std::string& directory) {
  if (directory.empty()) return kIniFileName;
  return std::string(kIniFileName) + " (" + ShowInMessage(PathIn(directory, kIniFileName)) + ")";
}

// A value naming a host path: an absolute one as written, a relative one from ZARVINE.INI's
// directory.
std::string HostPath(const std::string& directory, std::string_view value) {
  if (value.front() == '/') return std::string(value);
  return PathIn(directory, value);
}

// The name in the form names are compared in; none when it can match no stored name.
std::optional<std::string> ComparedForm(std::string_view value) {
  std::string cp437;
  bool utf8 = true;
  bool lacking = false;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::optional<char32_t> code_point = DecodeUtf8(value, &at);
    if (!code_point) {
      utf8 = false;
      break;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437(*code_point);
    if (byte) {
      cp437 += static_cast<char>(*byte);
    } else {
      lacking = true;
    }
  }
  // Not UTF-8: written by a DOS editor, so already code page 437.
  if (!utf8) cp437 = std::string(value);
  if (utf8 && lacking) return std::nullopt;
  if (cp437.empty() || cp437.size() > kNameCapacity) return std::nullopt;
  std::transform(cp437.begin(), cp437.end(), cp437.begin(), UpperCaseLetter);
  return cp437;
}

// ---------------------------------------------------------------------------------------------
// The keys.

// One "key = value" line, checked as far as the table row goes: the key is known, the value is
// not empty.
struct KeyLine {
  std::string_view key;    // as written, blanks stripped: for messages
  char letter = 0;         // the letter after the key's name, upper case; 0 for keys without one
  std::string_view value;  // blanks stripped, never empty
  const std::string* directory = nullptr;  // where ZARVINE.INI is
  int line_number = 0;                     // its line in ZARVINE.INI, from 1
};

// Applies the line; false when the value is not one the key takes.
using ApplyKey = bool (*)(const KeyLine& line, IniSettings* settings);

struct KeyRow {
  std::string_view name;     // lower case, one space between words
  char first_letter;         // 0: the key takes no letter; else the letters it takes, first..last,
  char last_letter;          // after one or more blanks
  bool colon_allowed;        // a colon may follow the letter ("drive C:", as DOS writes a drive)
  std::string_view shown;    // the key as the list of keys in messages shows it
  std::string_view example;  // for a key with a letter: one with its letter, for messages
  std::string_view takes;    // the values it takes, for messages
  ApplyKey apply;
};

// A text built at compile time from a table, for the messages' constant rows.
struct TableText {
  std::array<char, 256> bytes{};
  std::size_t size = 0;
  constexpr void Append(std::string_view text) {
    for (const char c : text) bytes[size++] = c;
  }
  constexpr void AppendNumber(std::size_t number) {
    char digits[20] = {};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count != 0) bytes[size++] = digits[--count];
  }
  constexpr std::string_view View() const { return std::string_view(bytes.data(), size); }
};

constexpr std::string_view kAutoLayoutWord = "auto";

// "uploaded kilobytes, ... or upload ratio": the values `list X` takes, every row of
// kStatistics by name, in the table's order.
constexpr TableText StatisticNamesText() {
  TableText text;
  for (std::size_t i = 0; i < kStatisticCount; ++i) {
    if (i > 0) text.Append(i + 1 == kStatisticCount ? " or " : ", ");
    text.Append(kStatistics[i].name);
  }
  return text;
}
constexpr TableText kStatisticNames = StatisticNamesText();

// "auto, 1567, 512, 528 or 562": the values `layout` takes, every generation of
// kUserRecordLayouts named by its record size, in the table's order.
constexpr TableText LayoutValuesText() {
  TableText text;
  text.Append(kAutoLayoutWord);
  for (std::size_t i = 0; i < kUserRecordLayouts.size(); ++i) {
    text.Append(i + 1 == kUserRecordLayouts.size() ? " or " : ", ");
    text.AppendNumber(kUserRecordLayouts[i].record_size);
  }
  return text;
}
constexpr TableText kLayoutValues = LayoutValuesText();

bool ApplyDrive(const KeyLine& line, IniSettings* settings) {
  settings->drive_folders[static_cast<std::size_t>(line.letter - 'A')] =
      HostPath(*line.directory, line.value);
  return true;
}

bool ApplyLayout(const KeyLine& line, IniSettings* settings) {
  if (SameIgnoringCase(line.value, kAutoLayoutWord)) {
    settings->layout = kAutoLayout;
    return true;
  }
  for (const UserRecordLayout& layout : kUserRecordLayouts) {
    if (line.value == std::to_string(layout.record_size)) {
      settings->layout = LayoutNamed(layout);
      return true;
    }
  }
  return false;
}

bool ApplySystemFile(const KeyLine& line, IniSettings* settings) {
  settings->system_file = HostPath(*line.directory, line.value);
  return true;
}

bool ApplyExclude(const KeyLine& line, IniSettings* settings) {
  AddExclusion(settings, line.value);
  return true;
}

bool ApplyPeriod(const KeyLine& line, IniSettings* settings) {
  const auto list = static_cast<std::size_t>(ListOfLetter(line.letter) - 1);
  return ParseListPeriod(line.value, &settings->periods[list]);
}

bool ApplyList(const KeyLine& line, IniSettings* settings) {
  const auto list = static_cast<std::size_t>(ListOfLetter(line.letter) - 1);
  for (std::size_t i = 0; i < kStatisticCount; ++i) {
    if (SameIgnoringCase(line.value, kStatistics[i].name)) {
      settings->statistics[list] = static_cast<std::uint8_t>(i);
      settings->list_lines[list] = line.line_number;
      return true;
    }
  }
  return false;
}

bool ApplyWeekStarts(const KeyLine& line, IniSettings* settings) {
  return ParseWeekday(line.value, &settings->week_starts);
}

bool ApplySkipLockedOut(const KeyLine& line, IniSettings* settings) {
  if (SameIgnoringCase(line.value, "yes")) {
    settings->skip_locked_out = true;
  } else if (SameIgnoringCase(line.value, "no")) {
    settings->skip_locked_out = false;
  } else {
    return false;
  }
  return true;
}

// The keys ZARVINE.INI knows. Adding a key is adding a row here and its field to IniSettings. A
// key that is set once keeps the last line's value; one that adds to a
// list (exclude) takes every line.
constexpr KeyRow kKeys[] = {
    {"drive", 'A', 'Z', true, "drive X", "drive C", "a folder", ApplyDrive},
    {"layout", 0, 0, false, "layout", "", kLayoutValues.View(), ApplyLayout},
    {"system file", 0, 0, false, "system file", "", "the path of RENEGADE.DAT", ApplySystemFile},
    {"exclude", 0, 0, false, "exclude", "", "a caller's name", ApplyExclude},
    {"skip locked out", 0, 0, false, "skip locked out", "", "yes or no", ApplySkipLockedOut},
    {"list", kTopLists.front().letter, kTopLists.back().letter, false, "list X", "list A",
     kStatisticNames.View(), ApplyList},
    {"period", kTopLists.front().letter, kTopLists.back().letter, false, "period X", "period A",
     "all, week, month, last week or last month", ApplyPeriod},
    {"week starts", 0, 0, false, "week starts", "",
     "monday, tuesday, wednesday, thursday, friday, saturday or sunday", ApplyWeekStarts},
};

std::string KnownKeys() {
  std::string list;
  for (const KeyRow& row : kKeys) {
    if (!list.empty()) list += ", ";
    list += row.shown;
  }
  return list;
}

// The row the key names, with its letter; a problem for messages when it names none.
const KeyRow* FindKey(std::string_view key, char* letter, std::string* problem) {
  for (const KeyRow& row : kKeys) {
    if (row.first_letter == 0) {
      if (SameIgnoringCase(key, row.name)) return &row;
      continue;
    }
    if (key.size() < row.name.size() ||
        !SameIgnoringCase(key.substr(0, row.name.size()), row.name)) {
      continue;
    }
    std::string_view rest = key.substr(row.name.size());
    if (!rest.empty() && !IsBlank(rest.front())) continue;  // "driveC" is some other word
    rest = StripBlanks(rest);
    if (row.colon_allowed && rest.size() == 2 && rest[1] == ':') rest.remove_suffix(1);
    const char upper = rest.size() == 1 ? UpperCaseLetter(rest[0]) : 0;
    if (upper < row.first_letter || upper > row.last_letter) {
      *problem = Quoted(key) + " needs one letter " + row.first_letter + ".." + row.last_letter +
                 " after \"" + std::string(row.name) + "\", as in \"" + std::string(row.example) +
                 "\"";
      return nullptr;
    }
    *letter = upper;
    return &row;
  }
  *problem = "unknown key " + Quoted(key) + "; the keys are " + KnownKeys();
  return nullptr;
}

// Applies one line that is neither blank nor a comment; false with the problem when it is bad.
bool ApplyLine(std::string_view line, int line_number, const std::string& directory,
               IniSettings* settings, std::string* problem) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    *problem = "no \"=\" in " + Quoted(StripBlanks(line)) +
               "; a line holds key = value, or a comment after \"#\"";
    return false;
  }
  KeyLine key_line;
  key_line.key = StripBlanks(line.substr(0, equals));
  key_line.value = StripBlanks(line.substr(equals + 1));
  key_line.directory = &directory;
  key_line.line_number = line_number;
  if (key_line.key.empty()) {
    *problem = "no key before \"=\"";
    return false;
  }
  const KeyRow* row = FindKey(key_line.key, &key_line.letter, problem);
  if (row == nullptr) return false;
  if (key_line.value.empty()) {
    *problem = Quoted(key_line.key) + " has no value; it takes " + std::string(row->takes);
    return false;
  }
  if (!row->apply(key_line, settings)) {
    *problem = "bad value " + Quoted(key_line.value) + " for " + Quoted(key_line.key) +
               "; it takes " + std::string(row->takes);
    return false;
  }
  return true;
}

}  // namespace

const std::string& DriveFolder(const IniSettings& settings, char letter) {
  static const std::string kNone;
  const char upper = UpperCaseLetter(letter);
  if (upper < 'A' || upper > 'Z') return kNone;
  return settings.drive_folders[static_cast<std::size_t>(upper - 'A')];
}

void AddExclusion(IniSettings* settings, std::string_view value) {
  settings->excludes.emplace_back(value);
  const std::optional<std::string> key = ComparedForm(value);
  if (key) AddExcludedName(settings->excluded, *key);
}

bool IsExcluded(const IniSettings& settings, const Str<36>& stored_name) {
  return IsExcluded(settings.excluded, stored_name);
}

bool ParseIni(std::string_view bytes, const std::string& directory, IniSettings* settings,
              std::string* error) {
  IniSettings parsed;
  // An editor's byte order mark is no part of the first key.
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  int line_number = 0;
  while (!bytes.empty()) {
    ++line_number;
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view content = StripBlanks(line);
    if (content.empty() || content.front() == '#') continue;
    std::string problem;
    if (!ApplyLine(line, line_number, directory, &parsed, &problem)) {
      *error = FileLabel(directory) + ": line " + std::to_string(line_number) + ": " + problem;
      return false;
    }
  }
  parsed.file_label = FileLabel(directory);
  *settings = std::move(parsed);
  return true;
}

ReadOutcome LoadIni(const std::string& directory, IniSettings* settings, std::string* error,
                    const FileSystem& files) {
  const std::string path = PathIn(directory, kIniFileName);
  // Like a directory search: an entry of any kind counts, a dangling link included.
  FileStatus status;
  if (const int failed = LinkStatusOf(files, path, &status); failed != 0) {
    if (failed == ENOENT) {
      *settings = IniSettings{};
      return ReadOutcome::kMissing;
    }
    *error = FileLabel(directory) + ": cannot read: " + std::strerror(failed);
    return ReadOutcome::kFailed;
  }
  std::string bytes;
  std::string reason;
  if (ReadFileStart(path, kIniSizeLimit + 1, &bytes, &reason, files) != ReadOutcome::kRead) {
    *error = FileLabel(directory) + ": cannot read: " + reason;
    return ReadOutcome::kFailed;
  }
  if (bytes.size() > kIniSizeLimit) {
    *error =
        FileLabel(directory) + ": too large: more than " + std::to_string(kIniSizeLimit) + " bytes";
    return ReadOutcome::kDamaged;
  }
  return ParseIni(bytes, directory, settings, error) ? ReadOutcome::kRead : ReadOutcome::kDamaged;
}

}  // namespace zarvine
