#include "run/generation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(GenerationTest, EachActiveBulletinInOrderWithItsPathAndBytes) {
  Settings settings = FiveBulletins();
  settings.config.BulletinActive[4] = 0;  // bulletin 5 is off
  const Bytes system = SystemRecord("C:\\BBS\\BULL\\");
  Bytes background(kScreenImageSize + 10, 0);  // longer than an image: the first 4000 count
  for (std::size_t i = 0; i < background.size(); i += 2) background[i] = ' ';
  background[0] = 'X';   // column 1, row 1
  background[1] = 0x0F;  // white on black
  const Bytes short_background(kScreenImageSize - 1, 'Y');
  GenerationInput input;
  input.system_file = system;
  input.backgrounds[1] = background;
  input.backgrounds[2] = short_background;
  GenerationState state;
  std::vector<GeneratedBulletin> bulletins;
  std::string error;
  ASSERT_TRUE(GenerateBulletins(settings, input, state, &bulletins, &error)) << error;
  ASSERT_EQ(bulletins.size(), 4u);
  struct Expected {
    int bulletin;
    const char* path;  // BulletinDir and the name joined with nothing between
    bool skipped;
    const char* bytes;
  };
  const Expected expected[] = {
      {1, "C:\\BBS\\BULL\\B1.ASC", false, "@7"},             // empty contents
      {2, "C:\\BBS\\BULL\\B2.ASC", false, "@7|15|16X\r\n"},  // the background alone
      {3, "C:\\BBS\\BULL\\B3.ASC", true, ""},                // 3999 bytes: skipped
      {4, "C:\\BBS\\BULL\\B4.ASC", false, "@7"},             // no background read
  };
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    EXPECT_EQ(bulletins[i].bulletin, expected[i].bulletin) << i;
    EXPECT_EQ(bulletins[i].path, expected[i].path) << i;
    EXPECT_EQ(bulletins[i].skipped, expected[i].skipped) << i;
    EXPECT_EQ(bulletins[i].bytes, expected[i].bytes) << i;
  }
  EXPECT_EQ(bulletins[2].error, "BACK3.BIN: too short: 3999 bytes, a background needs 4000");
}

TEST(GenerationTest, ShortSystemRecordMakesNoBulletin) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{82}, kSystemRecordSize - 1}) {
    const Bytes system(length, 0);
    GenerationInput input;
    input.system_file = system;
    GenerationState state;
    std::vector<GeneratedBulletin> bulletins;
    std::string error;
    EXPECT_FALSE(GenerateBulletins(FiveBulletins(), input, state, &bulletins, &error))
        << "length=" << length;
    EXPECT_TRUE(bulletins.empty()) << "length=" << length;
    EXPECT_NE(error.find("too short: " + std::to_string(length) + " bytes"), std::string::npos)
        << error;
  }
}

}  // namespace
}  // namespace zarvine
