#include "run/generation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/test_directory.h"
#include "console/memory_console.h"
#include "screen/builtin_screens.h"

namespace zarvine {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutStr(Bytes& bytes, std::size_t offset, std::string_view text) {
  bytes[offset] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + 1 + i] = text[i];
}

// RENEGADE.DAT's first record: UserFileDir at 0, BulletinDir at 41.
Bytes SystemRecord(std::string_view bulletin_dir) {
  Bytes bytes(kSystemRecordSize, 0);
  PutStr(bytes, 41, bulletin_dir);
  return bytes;
}

// Five active bulletins, all with empty contents: 1 header layout, 2 over a background, 3 over a
// background that is too short, 4 with layout byte 2 (placed like 1, no background read), 5
// header layout.
Settings FiveBulletins() {
  Settings settings = FirstRunSettings();
  for (int b = 1; b <= kBulletinCount; ++b) {
    settings.config.BulletinActive[b - 1] = 1;
    settings.config.BulletinFile[b - 1].Assign("B" + std::to_string(b));
  }
  settings.config.BulletinBackground[1] = 1;
  settings.config.BackgroundFile[1].Assign("BACK2");
  settings.config.BulletinBackground[2] = 1;
  settings.config.BackgroundFile[2].Assign("BACK3");
  settings.config.BulletinBackground[3] = 2;
  return settings;
}

// A run over files held in memory: the same run as the program's, with nothing on disk. The
// tree's current directory is "/", which holds RENEGADE.DAT.
struct MemoryRun {
  MemoryBbs bbs;
  Console console = MakeMemoryConsole("");
  GenerationState state;
  GenerationContext context;
  ExitCode Run(Settings settings) {
    settings.config.SystemFilePath.Assign("RENEGADE.DAT");
    context.console = &console;
    context.files = bbs.Files();
    return RunGeneration(settings, state, context);
  }
};

TEST(GenerationTest, EachActiveBulletinWithItsPathAndBytes) {
  Settings settings = FiveBulletins();
  settings.config.BulletinActive[4] = 0;       // bulletin 5 is off
  Bytes background(kScreenImageSize + 10, 0);  // longer than an image: the first 4000 count
  for (std::size_t i = 0; i < background.size(); i += 2) background[i] = ' ';
  background[0] = 'X';   // column 1, row 1
  background[1] = 0x0F;  // white on black
  MemoryRun run;
  run.bbs.files["RENEGADE.DAT"] = SystemRecord("C:\\BBS\\BULL\\");
  run.bbs.directories.insert("BBS/BULL");
  run.bbs.files["USERS.DAT"] = Bytes(2 * 1567, 0);  // UserFileDir is empty; no caller ranked
  run.bbs.files["BACK2.BIN"] = background;
  run.bbs.files["BACK3.BIN"] = Bytes(kScreenImageSize - 1, 'Y');
  // A bulletin that is skipped makes the run fail, after the others are written.
  EXPECT_EQ(run.Run(settings), ExitCode::kFileError);
  struct Expected {
    // BulletinDir on drive C:, whose folder is the nearest one that holds BBS/BULL from
    // RENEGADE.DAT's folder ("/") up: "/BBS/BULL/", and the name joined to it.
    const char* path;
    const char* bytes;
  };
  const Expected expected[] = {
      {"BBS/BULL/B1.ASC", "@7"},             // empty contents
      {"BBS/BULL/B2.ASC", "@7|15|16X\r\n"},  // the background alone
      {"BBS/BULL/B4.ASC", "@7"},             // no background read
  };
  EXPECT_EQ(run.bbs.Written().size(), 3u);  // bulletin 3's 3999 bytes skip it, 5 is off
  for (const Expected& e : expected) {
    EXPECT_EQ(run.bbs.Written()[e.path], e.bytes) << e.path;
  }
  ASSERT_EQ(run.context.errors.size(), 1u);
  EXPECT_EQ(run.context.errors[0],
            "zarvine: BACK3.BIN (background of bulletin 3): too short: 3999 bytes, a background "
            "needs 4000");
}

TEST(GenerationTest, ShortSystemRecordMakesNoBulletin) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{82}, kSystemRecordSize - 1}) {
    MemoryRun run;
    run.bbs.files["RENEGADE.DAT"] = Bytes(length, 0);
    run.bbs.files["USERS.DAT"] = {};
    EXPECT_EQ(run.Run(FiveBulletins()), ExitCode::kFileError) << "length=" << length;
    EXPECT_TRUE(run.bbs.Written().empty()) << "length=" << length;
    ASSERT_EQ(run.context.errors.size(), 1u) << "length=" << length;
    EXPECT_NE(run.context.errors[0].find("too short: " + std::to_string(length) + " bytes"),
              std::string::npos)
        << run.context.errors[0];
  }
}

// The stops come in a fixed order: with every fault present the first is reported, and each
// mended in turn shows the next. Each stop is one line and writes nothing.
TEST(GenerationTest, StopsComeInTheirOrder) {
  struct Stop {
    const char* label;
    const char* line_start;
  };
  const Stop stops[] = {
      {"bad ZARVINE.INI", "zarvine: ZARVINE.INI: line 2: no \"=\""},
      {"missing RENEGADE.DAT", "zarvine: RENEGADE.DAT: cannot open: "},
      {"missing USERS.DAT", "zarvine: USERS.DAT (data/USERS.DAT): cannot open: "},
      {"one record", "zarvine: USERS.DAT (data/USERS.DAT): holds no user records: 562 bytes"},
      {"no sysop name",
       "zarvine: USERS.DAT (data/USERS.DAT): the sysop record (record 1) has no plausible name at "
       "the 562-byte layout picked from RENEGADE.DAT's size, 11392 bytes"},
      {"missing bulletin directory", "zarvine: bulletin directory bull/ (from RENEGADE.DAT): "},
  };
  // A current generation's RENEGADE.DAT: the directories at 275 and 316, records of 562 bytes.
  Bytes system(11392, 0);
  PutStr(system, 275, "data/");
  PutStr(system, 316, "bull/");
  for (std::size_t first = 0; first < std::size(stops); ++first) {
    MemoryRun run;
    // Faults before `first` are mended; the ones from it on are present.
    const std::string ini = first == 0 ? "# settings\njunk\n" : "layout = auto\n";
    run.bbs.files["ZARVINE.INI"] = Bytes(ini.begin(), ini.end());
    if (first > 1) run.bbs.files["RENEGADE.DAT"] = system;
    if (first > 2) {
      Bytes users(first == 3 ? 562 : 2 * 562, 0);
      if (first > 4) PutStr(users, 562, "SYSOP");
      run.bbs.files["data/USERS.DAT"] = users;
    }
    EXPECT_EQ(run.Run(FiveBulletins()), ExitCode::kFileError) << stops[first].label;
    EXPECT_TRUE(run.bbs.Written().empty()) << stops[first].label;
    ASSERT_EQ(run.context.errors.size(), 1u) << stops[first].label;
    EXPECT_EQ(run.context.errors[0].rfind(stops[first].line_start, 0), 0u)
        << stops[first].label << ": " << run.context.errors[0];
  }
}

// Three bulletins, 1 and 3 named alike, all in the header layout with empty contents.
Settings TwoNamesOneFile() {
  Settings settings = FirstRunSettings();
  const char* names[] = {"A", "B", "A"};
  for (int b = 1; b <= 3; ++b) {
    settings.config.BulletinActive[b - 1] = 1;
    settings.config.BulletinFile[b - 1].Assign(names[b - 1]);
  }
  settings.config.BulletinContents[2] = 0x02;  // bulletin 3 holds list A: other bytes than 1's
  return settings;
}

TEST(GenerationTest, BulletinsSharingAFileWriteItOnceWithTheLastAndWarn) {
  MemoryRun run;
  run.bbs.files["RENEGADE.DAT"] = SystemRecord("");
  run.bbs.files["USERS.DAT"] = Bytes(2 * 1567, 0);  // the template and the sysop
  run.bbs.files["B.ANS"] = {};
  EXPECT_EQ(run.Run(TwoNamesOneFile()), ExitCode::kSuccess);
  EXPECT_TRUE(run.context.errors.empty());
  ASSERT_EQ(run.bbs.Written().size(), 2u);
  EXPECT_EQ(run.bbs.Written()["B.ASC"], "@7");
  EXPECT_NE(run.bbs.Written()["A.ASC"], "@7") << "bulletin 3's bytes, not 1's";
  EXPECT_EQ(run.state.written, (std::vector<int>{2, 3}));
  EXPECT_EQ(run.context.warnings,
            (std::vector<std::string>{
                "zarvine: warning: bulletin 2 (B.ASC): the BBS shows B.ANS beside it to callers "
                "with ANSI, so they never see this bulletin; delete or rename B.ANS",
                "zarvine: warning: bulletins 1 and 3 both write A.ASC; it is written once, with "
                "bulletin 3; give each bulletin a file name of its own"}));
}

// A signal after bulletin 2's write: bulletin 1, written with 3, is not written either, and the
// file they share is named once.
TEST(GenerationTest, AnInterruptedRunNamesWhatItWrote) {
  MemoryRun run;
  run.bbs.files["RENEGADE.DAT"] = SystemRecord("");
  run.bbs.files["USERS.DAT"] = Bytes(2 * 1567, 0);  // the template and the sysop
  run.context.interrupted = [&run] { return !run.bbs.Written().empty(); };
  EXPECT_EQ(run.Run(TwoNamesOneFile()), ExitCode::kInterrupted);
  EXPECT_EQ(run.bbs.Written().size(), 1u);
  EXPECT_EQ(run.context.errors,
            (std::vector<std::string>{"zarvine: interrupted; bulletins written: B.ASC; not "
                                      "written: A.ASC"}));
  EXPECT_TRUE(run.context.warnings.empty());

  MemoryRun early;
  early.bbs.files["RENEGADE.DAT"] = SystemRecord("");
  early.bbs.files["USERS.DAT"] = Bytes(2 * 1567, 0);  // the template and the sysop
  early.context.interrupted = [] { return true; };
  EXPECT_EQ(early.Run(TwoNamesOneFile()), ExitCode::kInterrupted);
  EXPECT_TRUE(early.bbs.Written().empty());
  EXPECT_EQ(early.context.errors,
            (std::vector<std::string>{"zarvine: interrupted before any bulletin was written"}));
}

// A run with no active bulletin, from real files: the banner stays, the completion line covers
// the waiting message on row 17, and the cursor ends two rows below it.
TEST(RunGenerationTest, NoActiveBulletinEndsWithTheCompletionLineOverTheBanner) {
  const TestDirectory temporary;
  ASSERT_FALSE(temporary.path.empty());
  const std::string directory = temporary.path + "/";
  Bytes system(kSystemRecordSize, 0);
  PutStr(system, 0, directory);   // UserFileDir
  PutStr(system, 41, directory);  // BulletinDir
  std::string error;
  ASSERT_NE(
      ReplaceFile(directory + "RENEGADE.DAT",
                  std::string_view(reinterpret_cast<const char*>(system.data()), system.size()),
                  false, &error),
      ReplaceOutcome::kFailed)
      << error;
  // The new-user template and the sysop: nobody to rank.
  ASSERT_NE(ReplaceFile(directory + "USERS.DAT", std::string(2 * 1567, '\0'), false, &error),
            ReplaceOutcome::kFailed)
      << error;
  Settings settings = FirstRunSettings();
  settings.config.SystemFilePath.Assign(directory + "RENEGADE.DAT");
  ASSERT_EQ(settings.config.SystemFilePath.Text(), directory + "RENEGADE.DAT");

  Console console = MakeMemoryConsole("");
  GenerationState state;
  GenerationContext context;
  context.console = &console;
  EXPECT_EQ(RunGeneration(settings, state, context), ExitCode::kSuccess);
  EXPECT_TRUE(context.errors.empty());

  // 27 spaces, "■ OutPut Completed ■" (■ is 254), 6 spaces, all blinking light blue (137).
  const std::string line =
      std::string(27, ' ') + "\xFE OutPut Completed \xFE" + std::string(6, ' ');
  const ScreenImage& banner = BannerScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell expected =
          row == 17 && column <= 53
              ? Cell{static_cast<std::uint8_t>(line[static_cast<std::size_t>(column - 1)]), 137}
              : banner.At(column, row);
      EXPECT_EQ(console.screen.cells.At(column, row), expected)
          << "row=" << row << " column=" << column;
    }
  }
  EXPECT_EQ(console.screen.cursor_column, 1);
  EXPECT_EQ(console.screen.cursor_row, 19);
  EXPECT_EQ(console.screen.attribute, 137);
  EXPECT_EQ(console.bells, 1);

  // No bulletin file: the directory holds only the BBS's two files.
  EXPECT_EQ(temporary.Entries(), (std::vector<std::string>{"RENEGADE.DAT", "USERS.DAT"}))
      << "a file was left in " << temporary.path;
}

}  // namespace
}  // namespace zarvine
