// ZARVINE.CFG, the settings record, and ZARVINE.POS beside it, the positions of sub-bulletins F
// and G that the record has no room for.
//
// ZARVINE.CFG, one 425-byte record (arrays count bulletins 1..5 and sub-bulletins A..G):
// | offset | size | field              | meaning                                          |
// |--------|------|--------------------|--------------------------------------------------|
// | 0      | 41   | SystemFilePath     | Str[40]: full path name of RENEGADE.DAT           |
// | 41     | 4    | LineColors[1..4]   | attributes of RANK, NAME, POINT, SCORE            |
// | 45     | 1    | HeaderStyle        | header box style 1..10                            |
// | 46     | 5    | BulletinActive     | 1: the bulletin is written                        |
// | 51     | 45   | BulletinFile       | Str[8] each: output base name, ".ASC" added       |
// | 96     | 5    | BulletinContents   | letter set each: "A" 0x02 ... "G" 0x80            |
// | 101    | 5    | BulletinBackground | 0: header layout ("Hdr"), 1: over a .BIN ("Bin")  |
// | 106    | 50   | SubPlacement       | (X, Y) bytes for bulletin b, sub s = A..E at      |
// |        |      |                    | 106 + 10(b-1) + 2(s-1)                            |
// | 156    | 45   | BackgroundFile     | Str[8] each: background base name, ".BIN" added   |
// | 201    | 217  | SubTitle[1..7]     | Str[30] each                                      |
// | 418    | 7    | SubUserCount[1..7] | users each sub-bulletin lists                     |
//
// ZARVINE.POS, 20 bytes: for bulletin b at 4(b-1): F.X, F.Y, G.X, G.Y. Missing bytes read as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/file_io.h"
#include "base/str.h"
#include "base/top_lists.h"

namespace zarvine {

inline constexpr std::size_t kConfigRecordSize = 425;
inline constexpr std::size_t kPositionsFileSize = 20;
inline constexpr int kBulletinCount = 5;
inline constexpr char kConfigFileName[] = "ZARVINE.CFG";
inline constexpr char kPositionsFileName[] = "ZARVINE.POS";

/// The lists the settings files have room for: seven titles and user counts in the 425-byte
/// record, the places of A..E in the record and of F and G in ZARVINE.POS, and a letter set of
/// one byte whose bit 0 is unused. The files are the BBS's, so their size is fixed: a list beyond
/// these has nowhere to be stored.
inline constexpr int kStoredListCount = 7;
inline constexpr int kPlacedInRecord = 5;     // A..E: SubPlacement
inline constexpr int kPlacedInPositions = 2;  // F, G: ZARVINE.POS
static_assert(kListCount == kStoredListCount,
              "ZARVINE.CFG (425 bytes) and ZARVINE.POS hold exactly seven lists' titles, user "
              "counts and places, and a letter set is one byte: a list beyond them needs a "
              "place in those files first");
static_assert(kPlacedInRecord + kPlacedInPositions == kStoredListCount,
              "every stored list has a place, in ZARVINE.CFG or in ZARVINE.POS");

struct XY {
  std::uint8_t X = 0;
  std::uint8_t Y = 0;
  friend bool operator==(const XY&, const XY&) = default;
};

/// The settings record, field by field. Index 0 of each array is bulletin 1 or sub-bulletin A.
struct ConfigRecord {
  Str<40> SystemFilePath;
  std::array<std::uint8_t, 4> LineColors{};
  std::uint8_t HeaderStyle = 0;
  std::array<std::uint8_t, kBulletinCount> BulletinActive{};
  std::array<Str<8>, kBulletinCount> BulletinFile;
  std::array<std::uint8_t, kBulletinCount> BulletinContents{};
  std::array<std::uint8_t, kBulletinCount> BulletinBackground{};
  std::array<std::array<XY, kPlacedInRecord>, kBulletinCount> SubPlacement{};  // A..E
  std::array<Str<8>, kBulletinCount> BackgroundFile;
  std::array<Str<30>, kListCount> SubTitle;
  std::array<std::uint8_t, kListCount> SubUserCount{};
  friend bool operator==(const ConfigRecord&, const ConfigRecord&) = default;
};

/// ZARVINE.POS: the positions of F and G in each bulletin.
struct PositionsRecord {
  // [b - 1][0] is F, [b - 1][1] is G
  std::array<std::array<XY, kPlacedInPositions>, kBulletinCount> FG{};
  friend bool operator==(const PositionsRecord&, const PositionsRecord&) = default;
};

/// Everything the settings files hold.
struct Settings {
  ConfigRecord config;
  PositionsRecord positions;
  friend bool operator==(const Settings&, const Settings&) = default;
};

/// The letter set bit of sub-bulletin s (1..7): "A" 0x02 ... "G" 0x80.
constexpr std::uint8_t LetterBit(int s) { return static_cast<std::uint8_t>(1u << s); }
static_assert(LetterBit(kListCount) != 0, "a letter set is one byte: bit s is list s, 1..7");

/// The position of sub-bulletin s (1..7) in bulletin b (1..5), from SubPlacement for A..E and
/// from the positions record for F and G.
XY SubPosition(const Settings& settings, int b, int s);
void SetSubPosition(Settings& settings, int b, int s, XY position);

/// The first-run values; bytes no field sets (SubPlacement, the tail of each Str) are zero.
Settings FirstRunSettings();

/// `bytes` holds at least kConfigRecordSize bytes; only the first record is read.
ConfigRecord DecodeConfigRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kConfigRecordSize> EncodeConfigRecord(const ConfigRecord& record);
/// Any length: bytes beyond the 20 are ignored, missing ones read as 0.
PositionsRecord DecodePositionsRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kPositionsFileSize> EncodePositionsRecord(const PositionsRecord& record);

/// Loads ZARVINE.CFG and ZARVINE.POS from `directory` ("" for the current one). kMissing when
/// no entry of any kind is named ZARVINE.CFG; kFailed, with the one-line reason in `error`
/// naming the file, when it cannot be read or is shorter than 425 bytes (or ZARVINE.POS cannot
/// be read).
ReadOutcome LoadSettings(const std::string& directory, Settings* settings, std::string* error,
                         const FileSystem& files = {});

/// Writes both files into `directory`, each replaced atomically. On failure `error` holds the
/// one-line reason naming the file.
bool SaveSettings(const std::string& directory, const Settings& settings, std::string* error);

}  // namespace zarvine
