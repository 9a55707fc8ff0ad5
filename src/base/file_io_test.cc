#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temporary_.path.empty()); }
  std::string PathOf(const std::string& name) const { return temporary_.PathOf(name); }
  std::vector<std::string> Entries() const { return temporary_.Entries(); }
  TestDirectory temporary_;
  fs::path directory_ = temporary_.path;
};

TEST_F(FileIoTest, ReplacesAndReadsBack) {
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "old", false, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "new bytes", false, &error), ReplaceOutcome::kWritten);
  std::string bytes;
  ASSERT_EQ(ReadFileStart(PathOf("A.ASC"), 100, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes, "new bytes");
  EXPECT_EQ(Entries(), std::vector<std::string>{"A.ASC"});  // no temporary left behind
}

TEST_F(FileIoTest, IdenticalBytesLeaveTheFileUntouched) {
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "same", false, &error), ReplaceOutcome::kWritten);
  struct stat before {};
  ASSERT_EQ(::stat(PathOf("A.ASC").c_str(), &before), 0);
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "same", true, &error), ReplaceOutcome::kUnchanged);
  struct stat after {};
  ASSERT_EQ(::stat(PathOf("A.ASC").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not renamed over
  // A prefix or an extension of the old bytes is a change.
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "sam", true, &error), ReplaceOutcome::kWritten);
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "same!", true, &error), ReplaceOutcome::kWritten);
}

TEST_F(FileIoTest, KeepsThePermissionsOfTheOldFile) {
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "x", false, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(::chmod(PathOf("A.ASC").c_str(), 0640), 0);
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "y", false, &error), ReplaceOutcome::kWritten);
  struct stat after {};
  ASSERT_EQ(::stat(PathOf("A.ASC").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST_F(FileIoTest, FailuresLeaveTheOldFileAndNoTemporary) {
  std::string error;
  EXPECT_EQ(ReplaceFile(PathOf("missing-dir/A.ASC"), "x", false, &error), ReplaceOutcome::kFailed);
  EXPECT_EQ(error, "No such file or directory");
  fs::create_directory(PathOf("D.ASC"));
  EXPECT_EQ(ReplaceFile(PathOf("D.ASC"), "x", false, &error), ReplaceOutcome::kFailed);
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(Entries(), std::vector<std::string>{"D.ASC"});
}

TEST_F(FileIoTest, ReadTellsMissingFromBroken) {
  std::string bytes;
  std::string error;
  EXPECT_EQ(ReadFileStart(PathOf("none"), 10, &bytes, &error), ReadOutcome::kMissing);
  fs::create_directory(PathOf("dir"));
  EXPECT_EQ(ReadFileStart(PathOf("dir"), 10, &bytes, &error), ReadOutcome::kFailed);
  EXPECT_EQ(error, "Is a directory");
  std::string ignored;
  ASSERT_EQ(ReplaceFile(PathOf("long"), std::string(5000, 'z'), false, &ignored),
            ReplaceOutcome::kWritten);
  ASSERT_EQ(ReadFileStart(PathOf("long"), 4000, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes.size(), 4000u);  // only the start is read
}

TEST_F(FileIoTest, AFifoNeverHoldsTheProgramUp) {
  // A FIFO without a writer, where a settings file, a background or a bulletin should be.
  ASSERT_EQ(::mkfifo(PathOf("ZARVINE.CFG").c_str(), 0600), 0);
  std::string bytes = "stale";
  std::string error;
  EXPECT_EQ(ReadFileStart(PathOf("ZARVINE.CFG"), 425, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes, "");  // reads as empty: too short for any of the program's files
  EXPECT_EQ(ReplaceFile(PathOf("ZARVINE.CFG"), "new", true, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(ReadFileStart(PathOf("ZARVINE.CFG"), 425, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes, "new");
}

TEST_F(FileIoTest, FindsNamesAsDosDoesWithoutRegardToCase) {
  fs::create_directories(PathOf("Bbs/Data"));
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("Bbs/Data/users.dat"), "u", false, &error),
            ReplaceOutcome::kWritten);
  ASSERT_EQ(ReplaceFile(PathOf("Bbs/renegade.dat"), "r", false, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(ReplaceFile(PathOf("Bbs/RENEGADE.dat"), "R", false, &error), ReplaceOutcome::kWritten);
  struct Case {
    std::string asked;
    std::string found;
  };
  const Case cases[] = {
      {"Bbs/Data/users.dat", "Bbs/Data/users.dat"},  // exists as written
      {"BBS/DATA/USERS.DAT", "Bbs/Data/users.dat"},  // each component matched without case
      {"bbs/data/", "Bbs/Data/"},                    // a directory keeps its separator
      {"BBS/RENEGADE.DAT", "Bbs/RENEGADE.dat"},      // of two matches, the first in byte order
      {"bbs/renegade.dat", "Bbs/renegade.dat"},      // the one that matches exactly wins
      {"BBS/MISSING/USERS.DAT", "Bbs/MISSING/USERS.DAT"},  // the rest kept from the first miss
      {"BBS/DATA/NEW.ASC", "Bbs/Data/NEW.ASC"},            // a file to be created
      {"NONE/DATA/USERS.DAT", "NONE/DATA/USERS.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPathIgnoringCase(PathOf(c.asked)), PathOf(c.found)) << c.asked;
  }
  // Relative names are looked up from the current directory.
  const fs::path previous = fs::current_path();
  fs::current_path(directory_);
  EXPECT_EQ(FindPathIgnoringCase("BBS/DATA/USERS.DAT"), "Bbs/Data/users.dat");
  EXPECT_EQ(FindPathIgnoringCase("./bbs/RENEGADE.DAT"), "./Bbs/RENEGADE.dat");
  EXPECT_EQ(FindPathIgnoringCase(""), "");
  fs::current_path(previous);
}

}  // namespace
}  // namespace zarvine
