#include "tools/demo_activity.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "base/file_io.h"
#include "base/little_endian.h"
#include "stats/layout_choice.h"

namespace zarvine {
namespace {

// A small, fast generator whose sequence depends only on the seed (splitmix64).
struct Random {
  std::uint64_t state = 0;
};

std::uint64_t Next(Random& random) {
  std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// 0 .. bound - 1.
std::int64_t Below(Random& random, std::uint64_t bound) {
  return static_cast<std::int64_t>(Next(random) % bound);
}

constexpr std::array<std::string_view, 4> kNewCallers = {"Nova Starling", "Packet Pilot",
                                                         "Dial Tone", "Carrier Found"};
constexpr std::array<std::string_view, 4> kNewHandles = {"Night Owl", "Byte Rider", "Modem Maven",
                                                         "Ansi Artist"};

// A name as the BBS compares them: without regard to case.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& character : folded) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return folded;
}

// The first name of `pool`, from `start` on and round, that no record holds; when every one is
// taken, the one at `start` with the first free number after it ("Nova Starling 2"). The name is
// then taken.
template <std::size_t N>
std::string FreshName(const std::array<std::string_view, N>& pool, std::uint64_t start,
                      std::vector<std::string>& taken) {
  const auto free = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), Folded(name)) == taken.end();
  };
  std::string name;
  for (std::size_t i = 0; i < N && name.empty(); ++i) {
    const std::string candidate(pool[(start + i) % N]);
    if (free(candidate)) name = candidate;
  }
  for (int number = 2; name.empty(); ++number) {
    const std::string candidate = std::string(pool[start % N]) + " " + std::to_string(number);
    if (free(candidate)) name = candidate;
  }
  taken.push_back(Folded(name));
  return name;
}

std::int64_t Largest(CounterWidth width) {
  switch (width) {
    case CounterWidth::kWord:
      return 65535;
    case CounterWidth::kInteger:
      return 32767;
    case CounterWidth::kLongint:
      break;
    case CounterWidth::kNone:
      return 0;
  }
  return std::numeric_limits<std::int32_t>::max();
}

// Adds to a counter without passing its field's largest value.
void Add(UserStatistics& user, const UserRecordLayout& layout, Counter counter,
         std::int64_t amount) {
  std::int64_t& value = CounterOf(user, counter);
  const std::int64_t largest = Largest(layout.counters[CounterIndex(counter)].width);
  // The sum is clamped, so 65534 plus 3 in a Word gives 65535. A value already at or over the
  // limit is left as it is, not lowered.
  if (value < largest) value = std::min(largest, value + amount);
}

// One day of one caller's activity; false when the caller did not call.
bool ADay(Random& random, const UserRecordLayout& layout, UserStatistics& user, bool certain) {
  if (!certain && Below(random, 3) != 0) return false;
  const std::int64_t calls = 1 + Below(random, 3);
  Add(user, layout, Counter::kCalls, calls);
  // Time online grows with the calls (a quarter hour each), without a draw of its own, so the
  // other counters' days stay as they were.
  Add(user, layout, Counter::kTimeOnline, 15 * calls);
  if (Below(random, 2) == 0) Add(user, layout, Counter::kPosts, 1 + Below(random, 4 * calls));
  if (Below(random, 3) == 0) {
    const std::int64_t files = 1 + Below(random, 3);
    Add(user, layout, Counter::kUploadFiles, files);
    Add(user, layout, Counter::kUploadK, files * (50 + Below(random, 4000)));
  }
  if (Below(random, 2) == 0) {
    const std::int64_t files = 1 + Below(random, 4);
    Add(user, layout, Counter::kDownloadFiles, files);
    Add(user, layout, Counter::kDownloadK, files * (20 + Below(random, 3000)));
  }
  return true;
}

std::uint16_t FlagsOf(std::span<const std::uint8_t> record, const UserRecordLayout& layout) {
  return ReadWord(record, layout.flags_offset);
}

}  // namespace

std::size_t UserRecordSizeOfSystemFile(std::uint64_t system_file_size) {
  return ChooseLayout(kAutoLayout, system_file_size).user_records->record_size;
}

bool AddActivityToUserFile(std::vector<std::uint8_t>* bytes, const UserRecordLayout& layout,
                           int days, std::uint64_t seed, DemoActivitySummary* summary,
                           std::string* error) {
  *summary = DemoActivitySummary{};
  const std::size_t size = layout.record_size;
  const std::size_t records = bytes->size() / size;
  if (records <= kFirstRankedRecord) {
    *error = "no caller records: " + std::to_string(records) + " records of " +
             std::to_string(size) + " bytes";
    return false;
  }
  if (days < 1 || days > 366) {
    *error = "days must be 1..366, not " + std::to_string(days);
    return false;
  }
  bytes->resize(records * size);
  Random random{seed};
  const auto record_at = [&](std::size_t index) {
    return std::span<std::uint8_t>(*bytes).subspan(index * size, size);
  };

  // The caller renamed: one that is not deleted, chosen by the seed.
  std::vector<std::size_t> callers;
  for (std::size_t r = kFirstRankedRecord; r < records; ++r) {
    if (!UserIsDeleted(record_at(r), layout)) callers.push_back(r);
  }
  // Every name the file holds, deleted callers' too: a new name repeats none of them.
  std::vector<std::string> taken;
  for (std::size_t r = 0; r < records; ++r) {
    taken.push_back(Folded(DecodeUserRecord(record_at(r), layout).Name.Text()));
  }
  const std::size_t renamed =
      callers.empty() ? records : callers[static_cast<std::size_t>(Below(random, callers.size()))];

  for (std::size_t r = kFirstRankedRecord; r < records; ++r) {
    const std::span<std::uint8_t> record = record_at(r);
    if (UserIsDeleted(record, layout)) continue;
    UserStatistics user = DecodeUserRecord(record, layout);
    bool active = false;
    for (int day = 0; day < days; ++day) active = ADay(random, layout, user, false) || active;
    if (r == renamed) {
      summary->renamed_from = user.Name.Text();
      summary->renamed_to = FreshName(kNewHandles, seed, taken);
      user.Name = MakeStr<36>(summary->renamed_to);
    }
    if (active) ++summary->active_callers;
    EncodeUserRecord(user, FlagsOf(record, layout), record, layout);
  }

  // A new caller, from the new-user template as the BBS makes one, with a day of calls.
  const std::vector<std::uint8_t> template_record(record_at(0).begin(), record_at(0).end());
  bytes->insert(bytes->end(), template_record.begin(), template_record.end());
  UserStatistics caller;
  caller.Name = MakeStr<36>(FreshName(kNewCallers, seed, taken));
  ADay(random, layout, caller, true);
  Add(caller, layout, Counter::kUploadK, 2048);  // a newcomer's upload, for the week's lists
  Add(caller, layout, Counter::kUploadFiles, 1);
  EncodeUserRecord(caller, 0, record_at(records), layout);
  summary->new_caller = caller.Name.Text();
  ++summary->active_callers;
  return true;
}

bool AddDemoActivity(const std::string& directory, const DemoActivityOptions& options,
                     DemoActivitySummary* summary, std::string* error) {
  const std::string prefix =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  std::size_t record_size = options.record_size;
  if (record_size == 0) {
    const std::string system_path = prefix + options.system_file;
    struct stat status {};
    if (::stat(system_path.c_str(), &status) != 0) {
      *error = system_path + ": " + std::strerror(errno);
      return false;
    }
    record_size = UserRecordSizeOfSystemFile(static_cast<std::uint64_t>(status.st_size));
  }
  const UserRecordLayout* layout = UserRecordLayoutOfSize(record_size);
  const std::string user_path = prefix + options.user_file;
  if (layout == nullptr) {
    *error = user_path + ": no layout of " + std::to_string(record_size) + "-byte records";
    return false;
  }
  std::string text;
  std::string reason;
  if (ReadFileStart(user_path, std::numeric_limits<std::size_t>::max(), &text, &reason) !=
      ReadOutcome::kRead) {
    *error = user_path + ": " + reason;
    return false;
  }
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (!AddActivityToUserFile(&bytes, *layout, options.days, options.seed, summary, &reason)) {
    *error = user_path + ": " + reason;
    return false;
  }
  const std::string_view out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (ReplaceFile(user_path, out, false, &reason) == ReplaceOutcome::kFailed) {
    *error = user_path + ": cannot write: " + reason;
    return false;
  }
  return true;
}

}  // namespace zarvine
