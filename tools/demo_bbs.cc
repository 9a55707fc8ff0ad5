#include "tools/demo_bbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "base/file_io.h"
#include "base/little_endian.h"
#include "stats/system_file.h"
#include "stats/user_file.h"

namespace zarvine {
namespace {

constexpr std::size_t kUserFileDirOffset = 0;
constexpr std::size_t kBulletinDirOffset = 41;

// Records written per write() of the user file: about 6 MB.
constexpr std::size_t kRecordsPerBlock = 4096;

struct Row {
  std::string_view name;
  std::uint16_t flags;
  std::int32_t upload_k;
  std::int32_t download_k;
  std::uint16_t upload_files;
  std::uint16_t download_files;
  std::uint16_t calls;
  std::uint16_t posts;
};

// The demo's callers in file order, record 0 first. Values are chosen so that each list the demo
// shows is full and ends above the next caller, except where a tie is meant: "Zmodem Zack" and
// "Data Druid" upload the same 20480K (Zack comes first in the file, so he ranks first), and
// "Dot Matrix" (1 post in 8 calls) and "Stop Bit" (5 in 40) have the same exact ratio.
// Every caller outside the top eight ratios posts less than one message in eight calls.
constexpr Row kDemoRows[] = {
    // The new-user template and the sysop: counters that would top every list.
    {"New User Template", 0x0000, 99999, 99999, 9999, 9999, 9999, 9999},
    {"Grimwald the Sysop", 0x0000, 812345, 990210, 4096, 6120, 9999, 5120},
    {"Upload Ulysses", 0x0000, 88412, 9000, 812, 140, 765, 40},
    {"Captain Carrier", 0x0000, 4200, 9800, 35, 120, 310, 22},
    {"Null Modem", 0x0000, 3100, 18944, 20, 290, 402, 31},
    {"Dial Tone", 0x0000, 1500, 7700, 12, 98, 876, 60},
    {"Sector Seven", 0x0000, 11800, 12000, 99, 140, 450, 40},
    {"Phosphor", 0x0000, 800, 2100, 5, 40, 8, 3},
    {"Baud Rage", 0x0000, 2048, 31007, 14, 512, 640, 33},
    {"Hex Rider", 0x0000, 9999, 8000, 80, 150, 520, 50},
    {"Static Cling", 0x0000, 640, 4400, 6, 66, 210, 18},
    {"Pixel Witch", 0x0000, 5500, 40960, 44, 870, 700, 70},
    {"Zmodem Zack", 0x0000, 20480, 11000, 150, 130, 620, 41},
    {"Silicon Sam", 0x0000, 7200, 6100, 61, 77, 333, 30},
    {"Rusty Floppy", 0x0000, 360, 1440, 3, 25, 90, 4},
    {"Mad Hatter", 0x0000, 1200, 3300, 10, 45, 18, 45},
    {"The Quill", 0x0000, 150, 900, 2, 12, 6, 7},
    {"Line Noise", 0x0000, 2600, 5100, 22, 88, 256, 255},
    // Deleted: flag 1 set, so it is in no list however large its counters.
    {"Spectre", kDeletedUserFlag, 2000000000, 1999999999, 65535, 65535, 65535, 65535},
    {"Ansi Andy", 0x0000, 4400, 7300, 38, 101, 30, 20},
    {"Velvet Static", 0x0000, 3800, 2900, 27, 60, 40, 23},
    {"Dot Matrix", 0x0000, 700, 1900, 8, 30, 8, 1},
    {"Old Man Modem", 0x0000, 10240, 14336, 90, 300, 4321, 420},
    {"Carrier Lost", 0x0000, 300, 800, 1, 10, 55, 2},
    {"Kilobyte Kate", 0x0000, 6000, 25600, 50, 400, 480, 44},
    {"Parity Error", 0x0000, 1100, 4000, 9, 70, 1313, 101},
    // Other flags (0, 2 and 8) set but not flag 1: ranked like anybody else.
    {"Night Owl", 0x0105, 9100, 66000, 70, 1203, 1100, 90},
    {"Cyan Viper", 0x0000, 8800, 9100, 70, 130, 410, 28},
    {"Neon Nomad", 0x0000, 2500, 3600, 19, 41, 260, 12},
    {"Gravel Voice", 0x0000, 1900, 5200, 15, 90, 1234, 120},
    {"Stop Bit", 0x0000, 900, 2200, 9, 33, 40, 5},
    {"Lord Lag", 0x0000, 50, 17000, 1, 310, 600, 9},
    {"Ring Detect", 0x0000, 4100, 4100, 33, 33, 150, 11},
    // A counter gone wrong: a negative UploadK.
    {"Crashed Carl", 0x0000, -512, 1200, 0, 10, 30, 1},
    {"Terminal Velocity", 0x0000, 7777, 11111, 66, 99, 300, 21},
    {"Slipstream", 0x0000, 6400, 8200, 51, 111, 222, 17},
    {"Vortex", 0x0000, 3300, 6600, 25, 75, 190, 15},
    {"Iron Lotus", 0x0000, 5120, 10240, 41, 82, 350, 26},
    {"Data Druid", 0x0000, 20480, 16000, 180, 200, 700, 60},
    {"Checksum Charlie", 0x0000, 9000, 12500, 77, 180, 1999, 150},
    // New, never called.
    {"Fresh Meat", 0x0000, 0, 0, 0, 0, 0, 0},
    {"Buffer Overrun", 0x0000, 1024, 2048, 8, 16, 120, 14},
    {"Ascii Annie", 0x0000, 2222, 3333, 18, 28, 140, 17},
    {"Blue Box Billy", 0x0000, 600, 9900, 4, 200, 380, 19},
    {"Tapeworm", 0x0000, 0, 15000, 0, 280, 260, 3},
    {"Frostbyte", 0x0000, 32768, 12288, 250, 160, 690, 55},
    // Posts but no calls (a converted account): its ratio is 0.
    {"Ghost Poster", 0x0000, 0, 0, 0, 0, 0, 12},
    {"Wire Wizard", 0x0000, 61230, 8800, 530, 120, 720, 80},
    {"Scanline", 0x0000, 1800, 2700, 13, 35, 40, 3},
    {"Baron Von Baud", 0x0000, 4800, 9600, 40, 96, 560, 48},
    {"Loopback", 0x0000, 2000, 3000, 15, 25, 200, 3},
    {"Echo Mail Ed", 0x0000, 3900, 8800, 31, 120, 2222, 240},
    {"Netmail Nell", 0x0000, 2700, 6500, 23, 95, 1650, 198},
    {"Shareware Shelly", 0x0000, 11000, 5000, 199, 70, 430, 25},
    // A "%" (the BBS's own display codes) and a BEL in a caller-chosen name.
    {"100%Leet", 0x0000, 12001, 13000, 100, 200, 420, 20},
    {"Bell\aRinger", 0x0000, 2500, 14000, 20, 333, 300, 30},
    {"Door Game Dan", 0x0000, 200, 1000, 2, 20, 740, 30},
    {"Ratio Hog", 0x0000, 3000, 84500, 25, 1500, 500, 10},
    {"Leech Lord", 0x0000, 0, 97210, 0, 1975, 610, 2},
    {"Byte Bandit", 0x0000, 45007, 52040, 402, 640, 987, 77},
    {"Copper Wire", 0x0000, 15360, 7000, 120, 90, 380, 22},
    {"Guest", 0x0000, 0, 0, 0, 0, 0, 0},
};

// For a layout whose counts are Longints: callers with counts no Word holds, and one gone
// negative. Each row replaces the counters of the demo caller of that name.
struct WideRow {
  std::string_view name;
  std::int32_t upload_k;
  std::int32_t download_k;
  std::int32_t upload_files;
  std::int32_t download_files;
  std::int32_t calls;
  std::int32_t posts;
};
constexpr WideRow kWideRows[] = {
    {"Old Man Modem", 10240, 14336, 90, 300, 104321, 70420},
    {"Wire Wizard", 1048576, 8800, 123456, 120, 720, 80},  // a gigabyte up
    {"Leech Lord", 0, 2147483647, 0, 1000000, 610, 2},     // the most a Longint holds
    {"Ghost Poster", 0, 0, 0, 0, -1, 12},                  // a counter gone wrong
};

// The DOS emulator's tree: drive C: is the folder dosbox/c, the BBS in C:\RENEGADE.
constexpr char kDosSystemFile[] = "dosbox/c/RENEGADE/RENEGADE.DAT";
constexpr char kDosUserFileDir[] = "dosbox/c/RENEGADE/DATA/";
constexpr char kDosBulletinDir[] = "dosbox/c/RENEGADE/MISC/";
constexpr char kDosStoredUserFileDir[] = "C:\\RENEGADE\\DATA\\";
constexpr char kDosStoredBulletinDir[] = "C:\\RENEGADE\\MISC\\";

bool CountsAreLongints(const UserRecordLayout& layout) {
  return layout.counters[CounterIndex(Counter::kCalls)].width == CounterWidth::kLongint;
}

UserFields FromRow(const Row& row) {
  UserFields user;
  user.Name = MakeStr<36>(row.name);
  user.UserFlags = row.flags;
  user.UploadK = row.upload_k;
  user.DownloadK = row.download_k;
  user.UploadFiles = row.upload_files;
  user.DownloadFiles = row.download_files;
  user.Calls = row.calls;
  user.Posts = row.posts;
  // The further counters follow from the others, so that the lists of the six stay as they
  // are: 10 to 29 minutes a call, an e-mail for every third post, a feedback every 40 calls,
  // and a file point for every 100K uploaded.
  user.TimeOnline = row.calls * static_cast<std::int32_t>(10 + row.name.size() % 20);
  user.EmailSent = row.posts / 3;
  user.Feedback = row.calls / 40;
  user.FilePoints = std::clamp(row.upload_k / 100, 0, 32767);
  return user;
}

// splitmix64: a stateless mix of the seed and the record number, so any record can be made on
// its own and a generated file never depends on the order it is written in.
std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

constexpr std::string_view kHandleFirst[] = {
    "Neon",  "Iron",   "Silent",  "Crimson", "Midnight", "Turbo",  "Static", "Cosmic",
    "Rusty", "Velvet", "Phantom", "Digital", "Electric", "Frozen", "Golden", "Hyper",
    "Lunar", "Acid",   "Chrome",  "Dark",    "Lost",     "Wild",   "Amber",  "Copper",
};
constexpr std::string_view kHandleSecond[] = {
    "Byte",   "Modem",  "Carrier", "Rider",  "Wizard", "Viper",   "Nomad",  "Druid",
    "Falcon", "Pirate", "Ranger",  "Coder",  "Phreak", "Surfer",  "Ghost",  "Knight",
    "Baron",  "Spark",  "Drifter", "Walker", "Lurker", "Leecher", "Poster", "Caller",
};

std::uint16_t Word(std::uint64_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

bool CreateDirectory(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
    *error = path + ": cannot create directory: " + std::strerror(ENOTDIR);
    return false;
  }
  *error = path + ": cannot create directory: " + std::strerror(errno);
  return false;
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

bool WriteSmallFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string* error) {
  std::string reason;
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (ReplaceFile(path, view, false, &reason) == ReplaceOutcome::kFailed) {
    *error = path + ": cannot write: " + reason;
    return false;
  }
  return true;
}

// The bytes after a Str[capacity]'s characters, up to its end, as the BBS leaves them: whatever
// its memory held. Deterministic: they depend on `seed` alone.
void PutJunkAfterString(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t capacity,
                        std::uint64_t seed) {
  const std::size_t used = std::min<std::size_t>(bytes[offset], capacity);
  std::uint64_t junk = Mix(seed ^ 0x4A554E4Bull);
  for (std::size_t i = used; i < capacity; ++i) {
    if (i % 8 == used % 8) junk = Mix(junk);
    bytes[offset + 1 + i] = static_cast<std::uint8_t>(junk >> (8 * (i % 8)));
  }
}

// Writes `record_count` user records, made by `make_record(number)`, into a temporary file beside
// `path`, block by block, then flushes it and renames it over `path` (base's atomic replace). A
// failure removes the temporary and leaves any old file as it was.
bool WriteRecordsAtomically(const std::string& path, std::uint64_t record_count,
                            const std::function<UserFields(std::uint64_t)>& make_record,
                            const UserFileFormat& format, std::string* error) {
  const UserRecordLayout& layout = *format.layout;
  const std::size_t record_size = layout.record_size;
  std::vector<std::uint8_t> block(kRecordsPerBlock * record_size);
  const auto produce = [&](const ByteSink& sink) {
    for (std::uint64_t first = 0; first < record_count; first += kRecordsPerBlock) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kRecordsPerBlock, record_count - first));
      const std::size_t size = count * record_size;
      std::fill_n(block.begin(), size, std::uint8_t{0});
      for (std::size_t i = 0; i < count; ++i) {
        const std::span<std::uint8_t> record =
            std::span<std::uint8_t>(block).subspan(i * record_size, record_size);
        const UserFields user = make_record(first + i);
        EncodeUserFields(user, record, layout);
        if (format.junk) {
          PutJunkAfterString(record, layout.name_offset, Str<36>::kCapacity, first + i);
        }
      }
      if (!sink(std::string_view(reinterpret_cast<const char*>(block.data()), size))) return false;
    }
    return true;
  };
  std::string reason;
  if (ReplaceFileStreaming(path, produce, &reason) == ReplaceOutcome::kFailed) {
    *error = path + ": cannot write: " + reason;
    return false;
  }
  return true;
}

// Drawing the background.
constexpr std::uint8_t kFrameAttribute = 0x09;   // light blue
constexpr std::uint8_t kShadeAttribute = 0x01;   // blue
constexpr std::uint8_t kTitleAttribute = 0x0E;   // yellow
constexpr std::uint8_t kLabelAttribute = 0x0F;   // white
constexpr std::uint8_t kMarkAttribute = 0x0C;    // light red
constexpr std::uint8_t kFooterAttribute = 0x03;  // cyan
constexpr int kFrameRight = 79;                  // the pipe-code writer never writes column 80
constexpr int kListColumn = 15;
constexpr int kListWidth = 51;

void PutText(ScreenImage& image, int column, int row, std::string_view text,
             std::uint8_t attribute) {
  for (const char character : text) {
    if (ScreenImage::Contains(column, row)) {
      image.Set(column, row, Cell{static_cast<std::uint8_t>(character), attribute});
    }
    ++column;
  }
}

void FrameRow(ScreenImage& image, int row, std::uint8_t left, std::uint8_t fill,
              std::uint8_t right) {
  image.Set(1, row, Cell{left, kFrameAttribute});
  for (int column = 2; column < kFrameRight; ++column) {
    image.Set(column, row, Cell{fill, kFrameAttribute});
  }
  image.Set(kFrameRight, row, Cell{right, kFrameAttribute});
}

// A row inside the frame: shading on both sides of the ranked lines' columns, which stay blank.
void BandRow(ScreenImage& image, int row) {
  FrameRow(image, row, 0xBA, 0x20, 0xBA);
  for (int column = 2; column < kFrameRight; ++column) {
    const bool shaded = column < kListColumn || column >= kListColumn + kListWidth;
    image.Set(column, row, shaded ? Cell{0xB0, kShadeAttribute} : Cell{0x20, 0x00});
  }
}

void LabelRow(ScreenImage& image, int row, std::string_view label) {
  BandRow(image, row);
  PutText(image, kListColumn, row, "\xAF ", kMarkAttribute);
  PutText(image, kListColumn + 2, row, label, kLabelAttribute);
  PutText(image, kListColumn + 2 + static_cast<int>(label.size()), row, " \xAE", kMarkAttribute);
}

}  // namespace

void EncodeUserFields(const UserFields& user, std::span<std::uint8_t> record,
                      const UserRecordLayout& layout) {
  UserStatistics statistics;
  statistics.Name = user.Name;
  CounterOf(statistics, Counter::kUploadK) = user.UploadK;
  CounterOf(statistics, Counter::kDownloadK) = user.DownloadK;
  CounterOf(statistics, Counter::kUploadFiles) = user.UploadFiles;
  CounterOf(statistics, Counter::kDownloadFiles) = user.DownloadFiles;
  CounterOf(statistics, Counter::kCalls) = user.Calls;
  CounterOf(statistics, Counter::kPosts) = user.Posts;
  CounterOf(statistics, Counter::kTimeOnline) = user.TimeOnline;
  CounterOf(statistics, Counter::kEmailSent) = user.EmailSent;
  CounterOf(statistics, Counter::kFeedback) = user.Feedback;
  CounterOf(statistics, Counter::kFilePoints) = user.FilePoints;
  EncodeUserRecord(statistics, user.UserFlags, record, layout);
}

std::array<std::uint8_t, kDemoUserRecordSize> EncodeUserRecord(const UserFields& user) {
  std::array<std::uint8_t, kDemoUserRecordSize> record{};
  EncodeUserFields(user, record);
  return record;
}

std::vector<UserFields> DemoUsers() {
  std::vector<UserFields> users;
  for (const Row& row : kDemoRows) users.push_back(FromRow(row));
  return users;
}

std::vector<UserFields> DemoUsers(const UserRecordLayout& layout) {
  std::vector<UserFields> users = DemoUsers();
  if (!CountsAreLongints(layout)) return users;
  for (UserFields& user : users) {
    for (const WideRow& row : kWideRows) {
      if (user.Name.Text() != row.name) continue;
      user.UploadK = row.upload_k;
      user.DownloadK = row.download_k;
      user.UploadFiles = row.upload_files;
      user.DownloadFiles = row.download_files;
      user.Calls = row.calls;
      user.Posts = row.posts;
    }
  }
  return users;
}

UserFields GeneratedUser(std::uint64_t seed, std::uint64_t record_number) {
  if (record_number < 2) return FromRow(kDemoRows[record_number]);
  const std::uint64_t a = Mix(seed ^ Mix(record_number));
  const std::uint64_t b = Mix(a);
  const std::uint64_t c = Mix(b);

  std::string name(kHandleFirst[a % std::size(kHandleFirst)]);
  name += ' ';
  name += kHandleSecond[(a >> 8) % std::size(kHandleSecond)];
  if ((a >> 16) % 3 == 0) name += std::to_string((a >> 20) % 1000);

  UserFields user;
  user.Name = MakeStr<36>(name);
  if ((a >> 32) % 40 == 0) user.UserFlags = kDeletedUserFlag;
  // Most callers do little and a few do a lot: squares of uniform numbers.
  const std::uint64_t activity = (b & 0x3FF) * (b & 0x3FF);   // 0 .. ~1 million
  user.Calls = Word(activity / 64);                           // 0 .. ~16000
  user.Posts = Word(((b >> 10) % 1000) * user.Calls / 4000);  // under a quarter of the calls
  // Under 100000K, so that a bulletin still shows the "K" after the top values.
  user.UploadK = static_cast<std::int32_t>(((c & 0xFFFF) * ((c >> 16) & 0xFF)) / 200);
  user.DownloadK = static_cast<std::int32_t>((((c >> 24) & 0xFFFF) * ((c >> 40) & 0xFF)) / 200);
  user.UploadFiles = Word(static_cast<std::uint64_t>(user.UploadK) / 150);
  user.DownloadFiles = Word(static_cast<std::uint64_t>(user.DownloadK) / 120);
  // 5 to 44 minutes a call, some private mail and feedback, a file point a 100K uploaded.
  user.TimeOnline = user.Calls * static_cast<std::int32_t>(5 + (c >> 48) % 40);
  user.EmailSent = Word(static_cast<std::uint64_t>(user.Posts) * ((c >> 54) % 4) / 2);
  user.Feedback = Word(static_cast<std::uint64_t>(user.Calls) / (20 + (c >> 58) % 40));
  user.FilePoints = std::min(user.UploadK / 100, 32767);
  return user;
}

std::array<std::uint8_t, kDemoSystemRecordSize> DemoSystemRecord() {
  std::array<std::uint8_t, kDemoSystemRecordSize> record{};
  MakeStr<40>(kDemoUserFileDir).Encode(record, kUserFileDirOffset);
  MakeStr<40>(kDemoBulletinDir).Encode(record, kBulletinDirOffset);
  return record;
}

DemoPaths DemoPathsFor(const DemoOptions& options) {
  if (options.dos_tree) {
    return {kDosSystemFile,
            kDosUserFileDir,
            kDosBulletinDir,
            kDosStoredUserFileDir,
            kDosStoredBulletinDir,
            {"dosbox", "dosbox/c", "dosbox/c/RENEGADE", "dosbox/c/RENEGADE/DATA",
             "dosbox/c/RENEGADE/MISC"}};
  }
  return {kDemoSystemFile,  kDemoUserFileDir, kDemoBulletinDir,
          kDemoUserFileDir, kDemoBulletinDir, {"bbs", "bbs/data", "bbs/misc"}};
}

const UserRecordLayout& DemoLayout(const DemoOptions& options) {
  const UserRecordLayout* layout = UserRecordLayoutOfSize(options.layout);
  return layout != nullptr ? *layout : kUserRecordLayout;
}

std::vector<std::uint8_t> DemoSystemFile(const DemoOptions& options) {
  if (options.layout == 0 && !options.dos_tree) {
    const auto record = DemoSystemRecord();
    return std::vector<std::uint8_t>(record.begin(), record.end());
  }
  const SystemFileLayout* layout = SystemFileLayoutOf(DemoLayout(options).record_size);
  if (layout == nullptr) layout = &kSystemFileLayouts[0];
  const DemoPaths paths = DemoPathsFor(options);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout->sizes[0]), 0);
  const std::pair<std::size_t, const std::string*> fields[] = {
      {layout->user_file_dir_offset, &paths.stored_user_file_dir},
      {layout->bulletin_dir_offset, &paths.stored_bulletin_dir},
  };
  for (const auto& [offset, text] : fields) {
    MakeStr<40>(*text).Encode(bytes, offset);
    PutJunkAfterString(bytes, offset, Str<40>::kCapacity, offset);
  }
  return bytes;
}

Settings DemoSettings() { return DemoSettings(DemoOptions{}); }

Settings DemoSettings(const DemoOptions& options) {
  Settings settings = FirstRunSettings();
  ConfigRecord& config = settings.config;
  config.SystemFilePath = MakeStr<40>(DemoPathsFor(options).system_file);
  // One style for every header box; the demo shows a boxed one with a coloured title bar.
  config.HeaderStyle = 4;

  const struct {
    const char* file;
    std::uint8_t contents;
    std::uint8_t background;
  } bulletins[] = {
      {"TOPKBYTE", static_cast<std::uint8_t>(LetterBit(1) | LetterBit(2)), 0},
      {"TOPCALLS", static_cast<std::uint8_t>(LetterBit(5) | LetterBit(6)), 1},
      {"TOPFILES", static_cast<std::uint8_t>(LetterBit(3) | LetterBit(4)), 0},
      {"TOPPOSTS", static_cast<std::uint8_t>(LetterBit(5) | LetterBit(7)), 0},
  };
  for (std::size_t i = 0; i < std::size(bulletins); ++i) {
    config.BulletinActive[i] = 1;
    config.BulletinFile[i] = MakeStr<8>(bulletins[i].file);
    config.BulletinContents[i] = bulletins[i].contents;
    config.BulletinBackground[i] = bulletins[i].background;
  }
  config.BackgroundFile[1] = MakeStr<8>(kDemoBackgroundName);
  // Bulletin 2: the callers (F, from ZARVINE.POS) in the upper band, the posters (E, from
  // SubPlacement) in the lower one.
  SetSubPosition(settings, 2, 6, XY{kListColumn, 5});
  SetSubPosition(settings, 2, 5, XY{kListColumn, 17});

  // Two lists of 8 fill the 25 rows of a header-layout bulletin: 8 + 4, a blank row, 8 + 4.
  // F fills the ten rows of the background's upper band.
  config.SubUserCount = {8, 8, 8, 8, 8, 10, 8};
  if (options.weekly) {
    // The titles say which period each list on one ranks (kDemoWeeklyIni).
    config.SubTitle[0] = MakeStr<30>("Top Uploaders This Week");
    config.SubTitle[1] = MakeStr<30>("Top Downloaders Last Week");
    config.SubTitle[2] = MakeStr<30>("Most Minutes Online");
    config.SubTitle[3] = MakeStr<30>("Most Minutes Online This Week");
    config.SubTitle[4] = MakeStr<30>("Top Posters This Week");
  }
  return settings;
}

ScreenImage DemoBackground() { return DemoBackground(DemoOptions{}); }

ScreenImage DemoBackground(const DemoOptions& options) {
  ScreenImage image = FilledImage(Cell{0x20, 0x00});
  FrameRow(image, 1, 0xC9, 0xCD, 0xBB);
  FrameRow(image, 2, 0xBA, 0x20, 0xBA);
  const std::string_view title = "Copper Coast BBS  \xFE  Hall of Fame";
  const int title_column = 1 + (kFrameRight - static_cast<int>(title.size())) / 2;
  PutText(image, title_column, 2, title, kTitleAttribute);
  image.Set(title_column + 18, 2, Cell{0xFE, kMarkAttribute});
  FrameRow(image, 3, 0xC7, 0xC4, 0xB6);
  LabelRow(image, 4, "Top Callers");
  for (int row = 5; row <= 14; ++row) BandRow(image, row);
  FrameRow(image, 15, 0xC7, 0xC4, 0xB6);
  // List E: this week's posters in the weekly demo.
  LabelRow(image, 16, options.weekly ? "Top Posters This Week" : "Top Posters");
  for (int row = 17; row <= 24; ++row) BandRow(image, row);
  FrameRow(image, 25, 0xC8, 0xCD, 0xBC);
  PutText(image, kFrameRight - 22, 25, " updated every night ", kFooterAttribute);
  return image;
}

std::vector<DemoBulletin> DemoBulletins() { return DemoBulletins(DemoOptions{}); }

std::vector<DemoBulletin> DemoBulletins(const DemoOptions& options) {
  const std::string folder = DemoPathsFor(options).bulletin_dir;
  return {
      {1, folder + "TOPKBYTE.ASC",
       "Bulletin 1, TOPKBYTE.ASC: kilobytes up and down (A, B), header layout"},
      {2, folder + "TOPCALLS.ASC",
       options.weekly
           ? "Bulletin 2, TOPCALLS.ASC: callers, this week's posters (F, E), HALLFAME.BIN"
           : "Bulletin 2, TOPCALLS.ASC: callers and posters (F, E) over HALLFAME.BIN"},
      {3, folder + "TOPFILES.ASC",
       options.weekly ? "Bulletin 3, TOPFILES.ASC: minutes online, all time and this week (C, D)"
                      : "Bulletin 3, TOPFILES.ASC: files up and down (C, D), header layout"},
      {4, folder + "TOPPOSTS.ASC",
       "Bulletin 4, TOPPOSTS.ASC: posters and post/call ratios (E, G), header layout"},
  };
}

bool WriteUserFile(const std::string& path, const std::vector<UserFields>& users,
                   std::string* error) {
  return WriteUserFile(path, users, UserFileFormat{}, error);
}

bool WriteUserFile(const std::string& path, const std::vector<UserFields>& users,
                   const UserFileFormat& format, std::string* error) {
  return WriteRecordsAtomically(
      path, users.size(), [&](std::uint64_t number) { return users[number]; }, format, error);
}

bool WriteGeneratedUserFile(const std::string& path, std::int64_t user_records, std::uint64_t seed,
                            std::string* error) {
  return WriteGeneratedUserFile(path, user_records, seed, UserFileFormat{}, error);
}

bool WriteGeneratedUserFile(const std::string& path, std::int64_t user_records, std::uint64_t seed,
                            const UserFileFormat& format, std::string* error) {
  if (user_records < 0) user_records = 0;
  return WriteRecordsAtomically(
      path, static_cast<std::uint64_t>(user_records),
      [seed](std::uint64_t number) { return GeneratedUser(seed, number); }, format, error);
}

std::vector<std::string> DemoFiles(const DemoOptions& options) {
  const DemoPaths paths = DemoPathsFor(options);
  std::vector<std::string> files = {paths.system_file, paths.user_file_dir + "USERS.DAT",
                                    std::string(kDemoBackgroundName) + ".BIN", "ZARVINE.CFG",
                                    "ZARVINE.POS"};
  if (options.weekly) files.push_back("ZARVINE.INI");
  return files;
}

std::string ExistingDemoFile(const std::string& directory, const DemoOptions& options) {
  for (const std::string& file : DemoFiles(options)) {
    const std::string path = Join(directory, file);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return path;
  }
  return std::string();
}

bool WriteDemoBbs(const std::string& directory, const DemoOptions& options, std::string* error) {
  const DemoPaths paths = DemoPathsFor(options);
  if (!directory.empty() && !CreateDirectory(directory, error)) return false;
  for (const std::string& folder : paths.folders) {
    if (!CreateDirectory(Join(directory, folder), error)) return false;
  }
  if (!WriteSmallFile(Join(directory, paths.system_file), DemoSystemFile(options), error)) {
    return false;
  }

  const UserFileFormat format{&DemoLayout(options), options.layout != 0 || options.dos_tree};
  const std::string user_file = Join(directory, paths.user_file_dir + "USERS.DAT");
  const bool users_written =
      options.user_records < 0
          ? WriteUserFile(user_file, DemoUsers(*format.layout), format, error)
          : WriteGeneratedUserFile(user_file, options.user_records, options.seed, format, error);
  if (!users_written) return false;

  const ScreenImage background = DemoBackground(options);
  if (!WriteSmallFile(Join(directory, std::string(kDemoBackgroundName) + ".BIN"), background.bytes,
                      error)) {
    return false;
  }
  if (options.weekly) {
    const std::string_view ini = kDemoWeeklyIni;
    const std::vector<std::uint8_t> bytes(ini.begin(), ini.end());
    if (!WriteSmallFile(Join(directory, "ZARVINE.INI"), bytes, error)) return false;
  }
  return SaveSettings(directory, DemoSettings(options), error);
}

}  // namespace zarvine
