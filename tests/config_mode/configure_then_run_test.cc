// From the keyboard to the bulletins: a sysop sets up a BBS in the menus, then a generation run
// writes exactly what was configured.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config_mode_fixture.h"
#include "settings/test_config_bytes.h"
#include "stats/test_user_records.h"

namespace zarvine::testing {
namespace {

std::string Repeat(char character, std::size_t count) { return std::string(count, character); }

// One USERS.DAT record with a name, UploadK and Calls.
std::string UserRecord(std::string_view name, std::uint16_t upload_k, std::uint16_t calls) {
  return UserRecordBytes(name, 0, {upload_k, 0, 0, 0, 0, calls});
}

// The BBS's files, in lower case as a sysop may have them: the menus store the path in capitals.
void WriteBbs(const TempDir& directory) {
  std::filesystem::create_directories(directory.PathOf("bbs/data"));
  std::filesystem::create_directories(directory.PathOf("bbs/misc"));
  std::string system(8461, '\0');
  PutStr(system, 0, "bbs/data/");   // UserFileDir
  PutStr(system, 41, "bbs/misc/");  // BulletinDir
  WriteFileBytes(directory.PathOf("bbs/renegade.dat"), system);
  WriteFileBytes(directory.PathOf("bbs/data/users.dat"),
                 UserRecord("NEW USER", 9000, 900) + UserRecord("SYSOP", 9000, 900) +
                     UserRecord("ALICE", 300, 12) + UserRecord("BOB", 500, 7));
  // A background of spaces on black with a yellow "Z" in the top left corner.
  std::string background;
  for (int cell = 0; cell < 2000; ++cell) background += std::string{' ', '\0'};
  background[0] = 'Z';
  background[1] = 0x0E;
  WriteFileBytes(directory.PathOf("back.bin"), background);
}

constexpr std::string_view kKeys =
    "g"                    // global settings
    "bbs/renegade.dat\r"   //   stored as BBS/RENEGADE.DAT
    "2\r"                  //   header style 2
    "\r\r\r\r"             //   the four colours kept: 2, 10, 8, 15
    "s"                    // sub-bulletins
    "a2\rTop Uploaders\r"  //   A lists 2, retitled
    "f2\r\r"               //   F lists 2, title kept
    "q"
    "1y"  // bulletin 1: A and F under header boxes
    "fa\rh"
    "top1\r"
    "2y"  // bulletin 2: F at column 10, row 5 over back.bin
    "f\rb"
    "10\r5\r"
    "back\r"
    "top2\r"
    "q";

constexpr char kCRLF[] = "\r\n";

// Style 2 around a title: top in 0x0F, edges and pads in 0x07, the title in 0x1F, bottom in
// 0x08. Every row starts with both colour codes.
std::string Box(std::string_view title) {
  const std::size_t fill = title.size() + 2;
  std::string box = "|15|16\xDA" + Repeat('\xC4', fill) + "\xBF" + kCRLF;
  box += "|07|16\xB3 |15|17" + std::string(title) + "|07|16 \xB3" + kCRLF;
  box += "|08|16\xC0" + Repeat('\xC4', fill) + "\xD9" + kCRLF;
  return box;
}

// A ranked line in the colours 2, 10, 8, 15: the dots fill the name to 40 columns.
// A line that starts its row carries the background code too.
std::string Line(int position, std::string_view name, std::string_view value,
                 bool starts_row = true) {
  return std::string(starts_row ? "|02|16 " : "|02 ") + std::to_string(position) + ". |10" +
         std::string(name) + "|08" + Repeat('.', 40 - name.size()) + "|15 " + std::string(value);
}

TEST(ConfigureThenRunTest, TheBulletinsHoldWhatWasTyped) {
  const TempDir directory;
  WriteBbs(directory);
  const ProgramResult configured = RunZarvine(directory.path, {}, std::string(kKeys));
  ASSERT_EQ(configured.exit_code, 0) << configured.err;  // a first run opens the menus

  const ProgramResult run = RunZarvine(directory.path, {}, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // A (BOB 500K before ALICE 300K) above F (ALICE's 12 calls before BOB's 7), one empty row
  // between them.
  const std::string top1 = "@7" + Box("Top Uploaders") + kCRLF + Line(1, "BOB", "500K") + kCRLF +
                           Line(2, "ALICE", "300K") + kCRLF + kCRLF + Box("Top Callers") + kCRLF +
                           Line(1, "ALICE", "12") + kCRLF + Line(2, "BOB", "7") + kCRLF;
  EXPECT_EQ(ReadFileBytes(directory.PathOf("bbs/misc/TOP1.ASC")), top1);

  // F's lines from column 10 of rows 5 and 6; the background's "Z" on row 1.
  const std::string top2 = "@7|14|16Z" + std::string(kCRLF) + kCRLF + kCRLF + kCRLF + "|00|16" +
                           Repeat(' ', 9) + Line(1, "ALICE", "12", false) + kCRLF + "|00|16" +
                           Repeat(' ', 9) + Line(2, "BOB", "7", false) + kCRLF;
  EXPECT_EQ(ReadFileBytes(directory.PathOf("bbs/misc/TOP2.ASC")), top2);
}

}  // namespace
}  // namespace zarvine::testing
