/*
 * Converts the settings between memory and two fixed-layout files: a 425-byte record and a 20-byte
 * companion with the placements of lists F and G, for which the record has no room. Loading reads
 * both files before it decodes either; saving encodes both and checks both targets before it
 * writes. The record's decoder and encoder share one set of offsets, so they agree on the layout.
 * Callers number bulletins and lists from 1, and the position accessors hide which record holds a
 * placement.
 */
#include "settings/config_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "base/file_io.h"
#include "base/message_text.h"

namespace zarvine {
namespace {

// Offsets of the settings record's fields.
constexpr std::size_t kSystemFilePathOffset = 0;
// A Str<N> field takes N + 1 bytes, so the 40-character path fills bytes 0 to 40 and the next
// field starts at 41.
constexpr std::size_t kLineColorsOffset = 41;
constexpr std::size_t kHeaderStyleOffset = 45;
constexpr std::size_t kBulletinActiveOffset = 46;
constexpr std::size_t kBulletinFileOffset = 51;
constexpr std::size_t kBulletinContentsOffset = 96;
constexpr std::size_t kBulletinBackgroundOffset = 101;
constexpr std::size_t kSubPlacementOffset = 106;
constexpr std::size_t kBackgroundFileOffset = 156;
constexpr std::size_t kSubTitleOffset = 201;
constexpr std::size_t kSubUserCountOffset = 418;

constexpr std::size_t kPlacementsPerBulletin = kPlacedInRecord;  // A..E

// The fields lie one after the other and fill the record: a field that grew (more bulletins or
// lists than the record holds) fails here rather than writing over the next one.
static_assert(kLineColorsOffset == kSystemFilePathOffset + Str<40>::kSize);
static_assert(kHeaderStyleOffset == kLineColorsOffset + 4);
static_assert(kBulletinActiveOffset == kHeaderStyleOffset + 1);
static_assert(kBulletinFileOffset == kBulletinActiveOffset + kBulletinCount);
static_assert(kBulletinContentsOffset == kBulletinFileOffset + kBulletinCount * Str<8>::kSize);
static_assert(kBulletinBackgroundOffset == kBulletinContentsOffset + kBulletinCount);
static_assert(kSubPlacementOffset == kBulletinBackgroundOffset + kBulletinCount);
static_assert(kBackgroundFileOffset ==
              kSubPlacementOffset + kBulletinCount * 2 * kPlacementsPerBulletin);
static_assert(kSubTitleOffset == kBackgroundFileOffset + kBulletinCount * Str<8>::kSize);
static_assert(kSubUserCountOffset == kSubTitleOffset + kListCount * Str<30>::kSize,
              "the lists' titles fill SubTitle and end where SubUserCount begins");
static_assert(kConfigRecordSize == kSubUserCountOffset + kListCount,
              "the lists' user counts end the 425-byte record");
static_assert(kPositionsFileSize == kBulletinCount * kPlacedInPositions * 2,
              "ZARVINE.POS holds F and G of each bulletin");
constexpr std::uint8_t kFirstRunLineColors[4] = {2, 10, 8, 15};
constexpr std::uint8_t kFirstRunUserCount = 10;

// Turns a number counted from 1 into an array index. The number must be at least 1: 0 would become
// -1 and then a huge std::size_t, so callers check the range or loop from 1.
std::size_t Index(int number) { return static_cast<std::size_t>(number - 1); }

std::string PathIn(const std::string& directory, const char* name) {
  // An empty directory means the current one; joining it with a slash would give "/ZARVINE.CFG", a
  // file in the root.
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// "ZARVINE.CFG" when the file is in the current directory, else "ZARVINE.CFG (dir/ZARVINE.CFG)".
std::string FileLabel(const std::string& directory, const char* name) {
  if (directory.empty()) return name;
  return std::string(name) + " (" + ShowInMessage(PathIn(directory, name)) + ")";
}

// Like a directory search: an entry of any kind counts, a dangling link included.
bool EntryExists(const std::string& path, const FileSystem& files) {
  FileStatus status;
  return LinkStatusOf(files, path, &status) == 0;
}

}  // namespace

// Lists 1 to 5 (A to E) are in the settings record, 6 and 7 (F and G) in the positions record,
// renumbered from 1: list 6 gives Index(6 - 5) = 0 there. A number out of range gives a default XY
// instead of an access past the arrays.
XY SubPosition(const Settings& settings, int b, int s) {
  if (b < 1 || b > kBulletinCount || s < 1 || s > kListCount) return XY{};
  if (s <= kPlacedInRecord) return settings.config.SubPlacement[Index(b)][Index(s)];
  return settings.positions.FG[Index(b)][Index(s - kPlacedInRecord)];
}

// Has to split the lists exactly as SubPosition does, or a value set here would not be the one
// read back. A number out of range changes nothing, and the caller is not told.
void SetSubPosition(Settings& settings, int b, int s, XY position) {
  if (b < 1 || b > kBulletinCount || s < 1 || s > kListCount) return;
  if (s <= kPlacedInRecord) {
    settings.config.SubPlacement[Index(b)][Index(s)] = position;
  } else {
    settings.positions.FG[Index(b)][Index(s - kPlacedInRecord)] = position;
  }
}

// Fills a Settings in memory; nothing reaches the disk until SaveSettings is called with it.
// Placements are not assigned here, so they keep the values a new Settings starts with.
Settings FirstRunSettings() {
  Settings settings;
  ConfigRecord& config = settings.config;
  for (int b = 1; b <= kBulletinCount; ++b) {
    config.BulletinActive[Index(b)] = 0;
    config.BulletinFile[Index(b)] = MakeStr<8>("N/A");
    config.BulletinContents[Index(b)] = 0;
    config.BulletinBackground[Index(b)] = 0;
    config.BackgroundFile[Index(b)] = MakeStr<8>("N/A");
  }
  for (int s = 1; s <= kListCount; ++s) {
    config.SubTitle[Index(s)] = MakeStr<30>(TopListOf(s).default_title);
    config.SubUserCount[Index(s)] = kFirstRunUserCount;
  }
  std::copy(std::begin(kFirstRunLineColors), std::end(kFirstRunLineColors),
            config.LineColors.begin());
  config.HeaderStyle = 1;
  config.SystemFilePath = Str<40>{};
  return settings;
}

// The span must hold at least 425 bytes: plain indexing checks nothing, and LoadSettings refuses a
// shorter file before it gets here. Single bytes are taken as they are, so a header style of 200
// stays 200.
ConfigRecord DecodeConfigRecord(std::span<const std::uint8_t> bytes) {
  ConfigRecord record;
  record.SystemFilePath = Str<40>::Decode(bytes, kSystemFilePathOffset);
  for (std::size_t i = 0; i < record.LineColors.size(); ++i) {
    record.LineColors[i] = bytes[kLineColorsOffset + i];
  }
  record.HeaderStyle = bytes[kHeaderStyleOffset];
  for (std::size_t b = 0; b < kBulletinCount; ++b) {
    record.BulletinActive[b] = bytes[kBulletinActiveOffset + b];
    record.BulletinFile[b] = Str<8>::Decode(bytes, kBulletinFileOffset + b * Str<8>::kSize);
    record.BulletinContents[b] = bytes[kBulletinContentsOffset + b];
    record.BulletinBackground[b] = bytes[kBulletinBackgroundOffset + b];
    for (std::size_t s = 0; s < kPlacementsPerBulletin; ++s) {
      // Each bulletin has a block of ten bytes, two per list. Bulletin 2, list C is b = 1, s = 2:
      // 106 + 10 + 4 = 120, so X is byte 120 and Y byte 121.
      const std::size_t offset = kSubPlacementOffset + 2 * kPlacementsPerBulletin * b + 2 * s;
      record.SubPlacement[b][s] = XY{bytes[offset], bytes[offset + 1]};
    }
    record.BackgroundFile[b] = Str<8>::Decode(bytes, kBackgroundFileOffset + b * Str<8>::kSize);
  }
  for (std::size_t s = 0; s < kListCount; ++s) {
    record.SubTitle[s] = Str<30>::Decode(bytes, kSubTitleOffset + s * Str<30>::kSize);
    record.SubUserCount[s] = bytes[kSubUserCountOffset + s];
  }
  return record;
}

// The mirror of DecodeConfigRecord: a field added or moved in one has to change in the other, or
// saved settings load back wrong. The array starts zeroed, so a byte that no field writes is 0.
std::array<std::uint8_t, kConfigRecordSize> EncodeConfigRecord(const ConfigRecord& record) {
  std::array<std::uint8_t, kConfigRecordSize> bytes{};
  record.SystemFilePath.Encode(bytes, kSystemFilePathOffset);
  for (std::size_t i = 0; i < record.LineColors.size(); ++i) {
    bytes[kLineColorsOffset + i] = record.LineColors[i];
  }
  bytes[kHeaderStyleOffset] = record.HeaderStyle;
  for (std::size_t b = 0; b < kBulletinCount; ++b) {
    bytes[kBulletinActiveOffset + b] = record.BulletinActive[b];
    record.BulletinFile[b].Encode(bytes, kBulletinFileOffset + b * Str<8>::kSize);
    bytes[kBulletinContentsOffset + b] = record.BulletinContents[b];
    bytes[kBulletinBackgroundOffset + b] = record.BulletinBackground[b];
    for (std::size_t s = 0; s < kPlacementsPerBulletin; ++s) {
      const std::size_t offset = kSubPlacementOffset + 2 * kPlacementsPerBulletin * b + 2 * s;
      bytes[offset] = record.SubPlacement[b][s].X;
      bytes[offset + 1] = record.SubPlacement[b][s].Y;
    }
    record.BackgroundFile[b].Encode(bytes, kBackgroundFileOffset + b * Str<8>::kSize);
  }
  for (std::size_t s = 0; s < kListCount; ++s) {
    record.SubTitle[s].Encode(bytes, kSubTitleOffset + s * Str<30>::kSize);
    bytes[kSubUserCountOffset + s] = record.SubUserCount[s];
  }
  return bytes;
}

PositionsRecord DecodePositionsRecord(std::span<const std::uint8_t> bytes) {
  // Unlike the settings record, this one may be short or empty, since a byte past the end reads as
  // 0. With 7 bytes, bulletin 2's G takes its X from byte 6 and gets 0 for Y.
  const auto byte_at = [&](std::size_t offset) -> std::uint8_t {
    return offset < bytes.size() ? bytes[offset] : 0;
  };
  PositionsRecord record;
  for (std::size_t b = 0; b < kBulletinCount; ++b) {
    for (std::size_t letter = 0; letter < 2; ++letter) {
      const std::size_t offset = 4 * b + 2 * letter;
      record.FG[b][letter] = XY{byte_at(offset), byte_at(offset + 1)};
    }
  }
  return record;
}

std::array<std::uint8_t, kPositionsFileSize> EncodePositionsRecord(const PositionsRecord& record) {
  std::array<std::uint8_t, kPositionsFileSize> bytes{};
  for (std::size_t b = 0; b < kBulletinCount; ++b) {
    for (std::size_t letter = 0; letter < 2; ++letter) {
      // Four bytes a bulletin, F before G and X before Y; the last pair, bulletin 5's G, starts at
      // 16 + 2 = 18 and ends the 20 bytes.
      const std::size_t offset = 4 * b + 2 * letter;
      bytes[offset] = record.FG[b][letter].X;
      bytes[offset + 1] = record.FG[b][letter].Y;
    }
  }
  return bytes;
}

// Writes *settings only after both files have been read, so on any other outcome the caller's
// settings are unchanged. *error is set for kFailed and kDamaged, but not for kMissing.
ReadOutcome LoadSettings(const std::string& directory, Settings* settings, std::string* error,
                         const FileSystem& files) {
  const std::string config_path = PathIn(directory, kConfigFileName);
  // Looking for the entry first separates two cases: from here on a settings file that cannot be
  // read, a dangling link included, is reported as kFailed and not as missing.
  if (!EntryExists(config_path, files)) return ReadOutcome::kMissing;

  std::string bytes;
  std::string reason;
  if (ReadFileStart(config_path, kConfigRecordSize, &bytes, &reason, files) != ReadOutcome::kRead) {
    *error = FileLabel(directory, kConfigFileName) + ": cannot read: " + reason;
    return ReadOutcome::kFailed;
  }
  // A longer file passes, since only its first 425 bytes are decoded; one of 424 bytes is refused.
  if (bytes.size() < kConfigRecordSize) {
    *error = FileLabel(directory, kConfigFileName) +
             ": too short: " + std::to_string(bytes.size()) + " bytes, the settings record needs " +
             std::to_string(kConfigRecordSize);
    return ReadOutcome::kDamaged;
  }

  std::string position_bytes;
  const std::string positions_path = PathIn(directory, kPositionsFileName);
  switch (ReadFileStart(positions_path, kPositionsFileSize, &position_bytes, &reason, files)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kMissing:
      position_bytes.clear();  // every position reads as 0
      break;
    // A positions file that exists but cannot be read stops the load. Going on with zeros would
    // let a later SaveSettings replace the stored F and G positions with them.
    case ReadOutcome::kFailed:
    case ReadOutcome::kDamaged:
      *error = FileLabel(directory, kPositionsFileName) + ": cannot read: " + reason;
      return ReadOutcome::kFailed;
  }

  const auto as_bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
  };
  settings->config = DecodeConfigRecord(as_bytes(bytes));
  settings->positions = DecodePositionsRecord(as_bytes(position_bytes));
  return ReadOutcome::kRead;
}

bool SaveSettings(const std::string& directory, const Settings& settings, std::string* error) {
  const auto config_bytes = EncodeConfigRecord(settings.config);
  const auto position_bytes = EncodePositionsRecord(settings.positions);
  // The views point into the two arrays above, which have to stay alive until both files are
  // written.
  const struct {
    const char* name;
    std::string_view bytes;
  } files[] = {
      {kConfigFileName, {reinterpret_cast<const char*>(config_bytes.data()), config_bytes.size()}},
      {kPositionsFileName,
       {reinterpret_cast<const char*>(position_bytes.data()), position_bytes.size()}},
  };
  // Both names are judged before either file is written, so a refused one (a FIFO, a directory)
  // leaves the pair as it was.
  for (const auto& file : files) {
    std::string reason;
    ReplaceTarget target;
    if (!FindReplaceTarget(PathIn(directory, file.name), &target, &reason)) {
      *error = FileLabel(directory, file.name) + ": cannot write: " + reason;
      return false;
    }
  }
  for (const auto& file : files) {
    std::string reason;
    // The settings record goes first, then the positions; the first failure ends the loop with its
    // reason in *error.
    if (ReplaceFile(PathIn(directory, file.name), file.bytes, false, &reason) ==
        ReplaceOutcome::kFailed) {
      *error = FileLabel(directory, file.name) + ": cannot write: " + reason;
      return false;
    }
  }
  return true;
}

}  // namespace zarvine
