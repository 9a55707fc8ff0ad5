// ZARVINE.CFG and ZARVINE.POS that are not plain files, saved by the menus on "Q": links keep
// pointing at the saved settings, a FIFO is refused before either file is read or written, and the
// owner of a replaced file stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config_mode_fixture.h"
#include "settings/test_config_bytes.h"

namespace zarvine::testing {
namespace {

namespace fs = std::filesystem;

std::string FirstRunRecord() {
  const std::array<std::uint8_t, 425> bytes = FirstRunConfigBytes();
  return std::string(bytes.begin(), bytes.end());
}

const std::string kNoPositions(20, '\0');

// Bulletin 1 on, with A and B under a header, into BUL1.ASC, then "Q".
constexpr char kEditAndSave[] = "1yab\rhbul1\rq";

// The fields the edit sets, from the record's table: BulletinActive[1] at 46, BulletinFile[1]
// (Str[8]) at 51, BulletinContents[1] at 96 ("A" 0x02 + "B" 0x04), BulletinBackground[1] at 101.
void ExpectTheEditSaved(const std::string& record, const std::string& label) {
  ASSERT_EQ(record.size(), 425u) << label;
  EXPECT_EQ(record[46], '\x01') << label;
  EXPECT_EQ(record.substr(51, 5),
            "\x04"
            "BUL1")
      << label;
  EXPECT_EQ(record[96], '\x06') << label;
  EXPECT_EQ(record[101], '\x00') << label;
}

TEST(SettingsFileKindsTest, LinkedSettingsKeepTheirLinksAndTheTargetsGetTheSave) {
  const TempDir directory;
  fs::create_directories(directory.PathOf("etc"));
  WriteFileBytes(directory.PathOf("etc/zarvine.cfg"), FirstRunRecord());
  fs::create_symlink("etc/zarvine.cfg", directory.PathOf("ZARVINE.CFG"));
  fs::create_symlink(directory.PathOf("etc/zarvine.pos"),
                     directory.PathOf("ZARVINE.POS"));  // dangling
  const ProgramResult result = RunZarvine(directory.path, {"/C"}, kEditAndSave);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(fs::read_symlink(directory.PathOf("ZARVINE.CFG")), "etc/zarvine.cfg");
  EXPECT_EQ(fs::read_symlink(directory.PathOf("ZARVINE.POS")), directory.PathOf("etc/zarvine.pos"));
  ExpectTheEditSaved(ReadFileBytes(directory.PathOf("etc/zarvine.cfg")), "through the link");
  EXPECT_EQ(ReadFileBytes(directory.PathOf("etc/zarvine.pos")), kNoPositions);
  for (const std::string& folder : {directory.path, directory.PathOf("etc")}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".zarvine-"), std::string::npos)
          << "a temporary left behind: " << entry.path();
    }
  }
}

// ZARVINE.POS a FIFO: refused unread when the settings are loaded, so the menus do not open; on a
// first run (no ZARVINE.CFG to load) the save refuses it, and ZARVINE.CFG is not created either.
TEST(SettingsFileKindsTest, ASettingsFileThatIsNotAPlainFileStopsTheSaveOfBoth) {
  for (const bool first_run : {false, true}) {
    const std::string label = first_run ? "first run" : "save on Q";
    const TempDir directory;
    if (!first_run) WriteFileBytes(directory.PathOf("ZARVINE.CFG"), FirstRunRecord());
    ASSERT_EQ(::mkfifo(directory.PathOf("ZARVINE.POS").c_str(), 0600), 0) << label;
    const ProgramResult result = RunZarvine(directory.path, {"/C"}, kEditAndSave);
    EXPECT_EQ(result.exit_code, 2) << label << ": " << result.err;
    const std::string line = std::string("zarvine: ZARVINE.POS: ") +
                             (first_run ? "cannot write" : "cannot read") +
                             ": not a regular file\n";
    EXPECT_NE(result.err.find(line), std::string::npos) << label << ": " << result.err;
    EXPECT_EQ(result.err.find("ZARVINE.CFG"), std::string::npos) << label << ": " << result.err;
    EXPECT_EQ(fs::symlink_status(directory.PathOf("ZARVINE.POS")).type(), fs::file_type::fifo)
        << label;
    if (first_run) {
      EXPECT_FALSE(FileExists(directory.PathOf("ZARVINE.CFG"))) << label;
    } else {
      EXPECT_EQ(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), FirstRunRecord()) << label;
    }
  }
}

TEST(SettingsFileKindsTest, ASavedSettingsFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const TempDir directory;
  WriteFileBytes(directory.PathOf("ZARVINE.CFG"), FirstRunRecord());
  WriteFileBytes(directory.PathOf("ZARVINE.POS"), kNoPositions);
  for (const char* name : {"ZARVINE.CFG", "ZARVINE.POS"}) {
    ASSERT_EQ(::chown(directory.PathOf(name).c_str(), 1234, 5678), 0) << name;
    ASSERT_EQ(::chmod(directory.PathOf(name).c_str(), 0660), 0) << name;
  }
  const ProgramResult result = RunZarvine(directory.path, {"/C"}, kEditAndSave);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ExpectTheEditSaved(ReadFileBytes(directory.PathOf("ZARVINE.CFG")), "owned by another");
  for (const char* name : {"ZARVINE.CFG", "ZARVINE.POS"}) {
    struct stat status {};
    ASSERT_EQ(::stat(directory.PathOf(name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_uid, 1234u) << name;
    EXPECT_EQ(status.st_gid, 5678u) << name;
    EXPECT_EQ(status.st_mode & 07777, 0660u) << name;
  }
}

}  // namespace
}  // namespace zarvine::testing
