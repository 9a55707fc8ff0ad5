/*
 * Runs the stored-path lookup over sample BBS trees and checks the path and route found, or the
 * exact error line. One table of runs feeds two tests: the first builds the tree in a temporary
 * folder and moves the process's current directory into it, the second builds it as a MemoryTree
 * and passes that to the same lookup. Within a run the lookups share one DriveFolders and the last
 * system file found, so their order is part of the case. Smaller tests cover the system file
 * setting, joining a file name onto a directory and taking a path's folder.
 */
#include "stats/dos_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "base/file_system.h"
#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

using Kind = StoredPathKind;
using Route = StoredPathRoute;

// Control bytes and DEL as \xNN, the rest as it is: enough to read the lines below.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte of 0x80 or above is negative and would pass the test for below
    // 32; the unsigned value keeps such bytes as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      // Room for the backslash, "x", two hex digits and the closing NUL: a line feed, byte 10,
      // becomes \x0A. A byte is at most FF, so two digits are enough.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown;
}

// Replaces from left to right and goes on after the inserted text, so a replacement that itself
// holds `from` is not replaced again. `from` must not be empty: an empty text is found at each
// position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// A temporary tree, the current directory inside it for the test's length. In paths,
// "{root}" is the tree's folder as made and "{real}" the same with links resolved.
class DosPathsTest : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so it is saved before StartTree, which
  // begins by going back to it.
  void SetUp() override {
    previous_ = fs::current_path();
    StartTree();
  }
  // Runs before the fixture's members are destroyed, so the process has left the tree by the time
  // `tree_` goes.
  void TearDown() override { fs::current_path(previous_); }

  // A fresh, empty tree; the one before is removed.
  void StartTree() {
    // A run leaves the current directory inside its tree; stepping out first means the old tree is
    // not removed from under the process. On the first call this changes nothing.
    fs::current_path(previous_);
    // The new folder is made before the assignment destroys the old one, so the two exist side by
    // side for a moment.
    tree_ = std::make_unique<TestDirectory>();
    // An ASSERT_ macro returns from the function it stands in, which has to return void for that;
    // it ends StartTree, not the test that called it.
    ASSERT_FALSE(tree_->path.empty());
    char buffer[PATH_MAX];
    // Folders found by climbing start from a resolved path, so their expected text needs the
    // tree's resolved name too. The two names differ when the temporary folder is itself reached
    // through a link.
    ASSERT_NE(::realpath(tree_->path.c_str(), buffer), nullptr);
    real_ = buffer;
  }

  // Text without a marker comes back unchanged, so host-relative paths and plain DOS paths can go
  // through here as well. Which marker an expected path needs depends on the lookup: a configured
  // drive folder keeps the spelling it was given ("{root}"), while one found by climbing is a real
  // path ("{real}").
  std::string Expand(const std::string& text) const {
    return Replaced(Replaced(text, "{root}", tree_->path), "{real}", real_);
  }

  // "a/b/" makes a folder, "a/b -> target" a link, anything else a file (folders on the way made).
  void MakeTree(const std::vector<std::string>& entries) const {
    for (const std::string& entry : entries) {
      // The arrow is looked for before the trailing "/", so an entry with an arrow is a link
      // whatever its target ends with.
      const std::size_t arrow = entry.find(" -> ");
      if (arrow != std::string::npos) {
        const fs::path link = tree_->PathOf(entry.substr(0, arrow));
        fs::create_directories(link.parent_path());
        // The target comes first and the link second; 4 is the length of " -> ". The targets in
        // the table start with "{root}", which keeps them independent of the folder the link is
        // in.
        fs::create_symlink(Expand(entry.substr(arrow + 4)), link);
      } else if (entry.back() == '/') {
        // On the host a backslash is an ordinary character in a name, so "C:\RENEGADE\MISC\/"
        // makes a single folder whose name is the whole DOS path.
        fs::create_directories(tree_->PathOf(entry));
      } else {
        const fs::path file = tree_->PathOf(entry);
        fs::create_directories(file.parent_path());
        // Lookups look at whether a name exists and what type it has, so one byte of content will
        // do. The temporary stream closes the file at the end of the statement.
        std::ofstream(file) << "x";
      }
    }
  }

  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    // Links to directories are listed but not entered by default, so a linked BBS folder does not
    // show its contents a second time.
    for (const auto& entry : fs::recursive_directory_iterator(tree_->path)) {
      names.push_back(entry.path().string());
    }
    // The iterator gives entries in no specified order; sorting lets two listings be compared
    // directly. Only names are compared, not contents.
    std::sort(names.begin(), names.end());
    return names;
  }

  // An empty `folder` stands for the top of the tree, as an empty `cwd` does in a RunCase.
  void EnterFolder(const std::string& folder) const {
    fs::current_path(folder.empty() ? tree_->path : tree_->PathOf(folder));
  }

  // Where the process was before the test; both StartTree and TearDown return to it.
  fs::path previous_;
  // Replaced for each run of the table, so no files from one case can satisfy a lookup in the
  // next.
  std::unique_ptr<TestDirectory> tree_;
  std::string real_;
};

// One call of FindStoredPath and its outcome. Both `stored` and `expected` may hold the tree
// markers and are expanded before use; `route` decides how `expected` is read.
struct Lookup {
  Kind kind;
  std::string stored;
  std::optional<Route> route;  // found this way; none: it fails
  std::string expected;        // the path found, or the whole error line
};

// A tree, its drive settings and the lookups made in it. A later lookup can depend on an earlier
// one: the system file sets the drive letter that a leading "\" stands for, and a folder found for
// a letter is used again. Moving or removing a lookup can therefore change what the ones after it
// should give.
struct RunCase {
  const char* label;
  std::vector<std::string> tree;
  std::map<char, std::string> drives;  // as ZARVINE.INI would set them
  std::string cwd;                     // folder in the tree the run starts in
  std::vector<Lookup> lookups;         // in the order of a run: the system file first
};

// Each case is one run: the lookups share one DriveFolders, and a directory is looked up with
// the system file found last.
const RunCase kRunCases[] = {
    {"DOSBox tree, upper case, run in the BBS's folder",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/DATA/USERS.DAT",
      "dosbox/c/RENEGADE/MISC/"},
     {},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/DATA/"},
      {Kind::kBulletinDir, "C:\\RENEGADE\\MISC\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/MISC/"},
      // A leading "\" is RENEGADE.DAT's drive, C: here.
      {Kind::kBulletinDir, "\\RENEGADE\\MISC\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/MISC/"}}},
    {"DOSBox tree, lower case, RENEGADE.DAT named by a host path",
     {"dosbox/c/renegade/renegade.dat", "dosbox/c/renegade/data/users.dat",
      "dosbox/c/renegade/misc/"},
     {},
     "",
     {{Kind::kSystemFile, "dosbox/c/RENEGADE/RENEGADE.DAT", Route::kHostPath,
       "dosbox/c/renegade/renegade.dat"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{real}/dosbox/c/renegade/data/"},
      {Kind::kBulletinDir, "C:\\RENEGADE\\MISC\\", Route::kOnDrive,
       "{real}/dosbox/c/renegade/misc/"}}},
    {"dosemu's drive_c, mixed case",
     {".dosemu/drive_c/Renegade/RENEGADE.DAT", ".dosemu/drive_c/Renegade/Data/USERS.DAT",
      ".dosemu/drive_c/Renegade/misc/"},
     {},
     ".dosemu/drive_c/Renegade",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/.dosemu/drive_c/Renegade/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{real}/.dosemu/drive_c/Renegade/Data/"},
      {Kind::kBulletinDir, "C:\\RENEGADE\\MISC\\", Route::kOnDrive,
       "{real}/.dosemu/drive_c/Renegade/misc/"}}},
    {"the system file on no folder above the current directory",
     {"bbs/RENEGADE.DAT"},
     {},
     "",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", std::nullopt,
       "zarvine: system file C:\\RENEGADE\\RENEGADE.DAT (from ZARVINE.CFG): not found on this "
       "machine; set \"drive C = FOLDER\" (the host folder used as drive C:) or \"system file = "
       "PATH\" in ZARVINE.INI"}}},
    {"a bulletin directory on no folder above RENEGADE.DAT (a file of that name does not count)",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/MISC"},
     {},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "RENEGADE.DAT", Route::kHostPath, "RENEGADE.DAT"},
      {Kind::kBulletinDir, "C:\\RENEGADE\\MISC\\", std::nullopt,
       "zarvine: bulletin directory C:\\RENEGADE\\MISC\\ (from RENEGADE.DAT): not found on this "
       "machine; set \"drive C = FOLDER\" (the host folder used as drive C:) in ZARVINE.INI"}}},
    {"a drive mapped in ZARVINE.INI wins over the folders above",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/DATA/USERS.DAT",
      "srv/c/renegade/RENEGADE.DAT", "srv/c/renegade/data/USERS.DAT"},
     {{'C', "{root}/srv/c"}},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{root}/srv/c/renegade/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{root}/srv/c/renegade/data/"}}},
    {"a path that exists as written wins over the mapping",
     {"C:\\RENEGADE\\RENEGADE.DAT", "C:\\RENEGADE\\MISC\\/",
      // Named as written but without USERS.DAT: not the user file directory.
      "C:\\RENEGADE\\DATA\\/", "srv/c/RENEGADE/DATA/USERS.DAT", "srv/c/RENEGADE/MISC/"},
     {{'C', "{root}/srv/c"}},
     "",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kAsWritten,
       "C:\\RENEGADE\\RENEGADE.DAT"},
      {Kind::kBulletinDir, "C:\\RENEGADE\\MISC\\", Route::kAsWritten, "C:\\RENEGADE\\MISC\\/"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{root}/srv/c/RENEGADE/DATA/"}}},
    {"files an earlier version left under DOS names do not count",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/MISC/",
      "dosbox/c/C:\\RENEGADE\\RENEGADE.DAT/", "dosbox/c/C:\\RENEGADE\\MISC\\",
      "dosbox/c/C:\\RENEGADE\\MISC\\TOPKB.ASC"},
     {},
     "dosbox/c",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/RENEGADE.DAT"},
      {Kind::kBulletinDir, "C:\\RENEGADE\\MISC\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/MISC/"}}},
    {"another drive without a mapping",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/d/RG/TEMP/"},
     {},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/RENEGADE.DAT"},
      {Kind::kBulletinDir, "D:\\RG\\TEMP\\", std::nullopt,
       "zarvine: bulletin directory D:\\RG\\TEMP\\ (from RENEGADE.DAT): not found on this "
       "machine; set \"drive D = FOLDER\" (the host folder used as drive D:) in ZARVINE.INI"}}},
    {"another drive with a mapping",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/d/rg/temp/"},
     {{'D', "{root}/dosbox/d"}},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/RENEGADE.DAT"},
      {Kind::kBulletinDir, "d:\\RG\\TEMP\\", Route::kOnDrive, "{root}/dosbox/d/rg/temp/"}}},
    {"relative directories from RENEGADE.DAT's folder",
     {"bbs/RENEGADE.DAT", "bbs/DATA/USERS.DAT", "bbs/misc/", "DATA/"},
     {},
     "",
     {{Kind::kSystemFile, "bbs/RENEGADE.DAT", Route::kHostPath, "bbs/RENEGADE.DAT"},
      // DATA/ in the current directory is neither "DATA\" as written nor the BBS's.
      {Kind::kUserFileDir, "DATA\\", Route::kFromBbsFolder, "bbs/DATA/"},
      {Kind::kBulletinDir, ".\\MISC\\", Route::kFromBbsFolder, "bbs/misc/"},
      {Kind::kBulletinDir, "NEWS\\", std::nullopt,
       "zarvine: bulletin directory NEWS\\ (from RENEGADE.DAT): not found in bbs, RENEGADE.DAT's "
       "folder, where the BBS's relative paths start; correct it in the BBS's own configuration"},
      // A host path's leading "/" stays the root.
      {Kind::kBulletinDir, "{root}/bbs\\MISC\\", Route::kFromBbsFolder, "{root}/bbs/misc/"}}},
    {"a relative system file from the current directory",
     {"bbs/RENEGADE.DAT", "bbs/DATA/USERS.DAT"},
     {},
     "",
     {{Kind::kSystemFile, "BBS\\RENEGADE.DAT", Route::kFromBbsFolder, "bbs/RENEGADE.DAT"},
      {Kind::kUserFileDir, "DATA\\", Route::kFromBbsFolder, "bbs/DATA/"},
      {Kind::kSystemFile, "BBS\\NONE.DAT", std::nullopt,
       "zarvine: system file BBS\\NONE.DAT (from ZARVINE.CFG): not found in the current "
       "directory; run Zarvine in the folder the BBS starts in, or set \"system file = PATH\" in "
       "ZARVINE.INI"}}},
    {"a BBS at a drive's root, doubled backslashes, RENEGADE.DAT by a host path",
     {"dosbox/c/RENEGADE.DAT", "dosbox/c/DATA/USERS.DAT", "dosbox/c/MISC/"},
     {},
     "",
     {{Kind::kSystemFile, "dosbox/c/RENEGADE.DAT", Route::kHostPath, "dosbox/c/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\\\DATA\\", Route::kOnDrive, "{real}/dosbox/c/DATA/"},
      {Kind::kBulletinDir, "C:\\\\MISC\\", Route::kOnDrive, "{real}/dosbox/c/MISC/"}}},
    {"a BBS at a drive's root, run there",
     {"dosbox/c/RENEGADE.DAT", "dosbox/c/DATA/USERS.DAT"},
     {},
     "dosbox/c",
     {{Kind::kSystemFile, "C:\\\\RENEGADE.DAT", Route::kOnDrive, "{real}/dosbox/c/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\DATA", Route::kOnDrive, "{real}/dosbox/c/DATA/"}}},
    {"a linked BBS folder: the drive is found above the real one",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/DATA/USERS.DAT",
      "bbs -> {root}/dosbox/c/RENEGADE"},
     {},
     "",
     {{Kind::kSystemFile, "bbs/RENEGADE.DAT", Route::kHostPath, "bbs/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/DATA/"}}},
    {"a linked RENEGADE.DAT: the drive is found above the real file",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/DATA/USERS.DAT",
      "RENEGADE.DAT -> {root}/dosbox/c/RENEGADE/RENEGADE.DAT"},
     {},
     "",
     {{Kind::kSystemFile, "RENEGADE.DAT", Route::kHostPath, "RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/DATA/"}}},
    {"the folder found for a letter holds for the whole run",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/SPOOL/"},
     {},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/RENEGADE.DAT"},
      // dosbox/SPOOL would fit from the folders above, but C: is dosbox/c now.
      {Kind::kBulletinDir, "C:\\SPOOL\\", std::nullopt,
       "zarvine: bulletin directory C:\\SPOOL\\ (from RENEGADE.DAT): not found under "
       "{real}/dosbox/c, taken as drive C: for the system file; set \"drive C = FOLDER\" (the "
       "host folder used as drive C:) in ZARVINE.INI"}}},
    {"a configured folder without the path, and one that is missing",
     {"srv/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/DATA/USERS.DAT"},
     {{'C', "{root}/srv/c"}, {'D', "{root}/nowhere"}},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\RENEGADE.DAT", Route::kOnDrive,
       "{root}/srv/c/RENEGADE/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RENEGADE\\DATA\\", std::nullopt,
       "zarvine: user file directory C:\\RENEGADE\\DATA\\ (from RENEGADE.DAT): not found under "
       "{root}/srv/c, the folder \"drive C\" names in ZARVINE.INI; correct that setting"},
      {Kind::kBulletinDir, "D:\\MISC\\", std::nullopt,
       "zarvine: bulletin directory D:\\MISC\\ (from RENEGADE.DAT): the folder \"drive D\" names "
       "in ZARVINE.INI, {root}/nowhere, is not a folder on this machine; correct that setting"}}},
    {"dot and dot-dot parts",
     {"dosbox/c/RENEGADE/RENEGADE.DAT", "dosbox/c/RENEGADE/MISC/"},
     {},
     "dosbox/c/RENEGADE",
     {{Kind::kSystemFile, "C:\\RENEGADE\\.\\RENEGADE.DAT", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/RENEGADE.DAT"},
      // ".." at the drive's root stays there, as under DOS.
      {Kind::kBulletinDir, "C:\\..\\RENEGADE\\X\\..\\MISC\\", Route::kOnDrive,
       "{real}/dosbox/c/RENEGADE/MISC/"}}},
    {"a leading backslash, RENEGADE.DAT's letter unknown: its drive from the folders above",
     {"dosbox/c/BBS/RENEGADE.DAT", "dosbox/c/BBS/DATA/USERS.DAT"},
     {},
     "",
     {{Kind::kSystemFile, "dosbox/c/BBS/RENEGADE.DAT", Route::kHostPath,
       "dosbox/c/BBS/RENEGADE.DAT"},
      {Kind::kUserFileDir, "\\BBS\\DATA\\", Route::kOnDrive, "{real}/dosbox/c/BBS/DATA/"},
      {Kind::kBulletinDir, "\\BBS\\MISC\\", std::nullopt,
       "zarvine: bulletin directory \\BBS\\MISC\\ (from RENEGADE.DAT): not found under "
       "{real}/dosbox/c, taken as RENEGADE.DAT's drive for the user file directory; set \"drive "
       "LETTER = FOLDER\" (the host folder used as the drive that holds RENEGADE.DAT) in "
       "ZARVINE.INI"}}},
    {"a leading backslash, RENEGADE.DAT's letter unknown: the configured drive holding it",
     {"srv/c/BBS/RENEGADE.DAT", "srv/c/BBS/DATA/USERS.DAT", "srv/c/BBS/BBS/DATA/"},
     {{'C', "{root}/srv/c"}},
     "",
     {{Kind::kSystemFile, "srv/c/BBS/RENEGADE.DAT", Route::kHostPath, "srv/c/BBS/RENEGADE.DAT"},
      // Not srv/c/BBS/BBS/DATA, which the folders above would give first.
      {Kind::kUserFileDir, "\\BBS\\DATA\\", Route::kOnDrive, "{root}/srv/c/BBS/DATA/"}}},
    {"host paths are used as they are",
     {"BBS/RENEGADE.DAT", "BBS/DATA/USERS.DAT"},
     {},
     "",
     {{Kind::kSystemFile, "bbs/renegade.dat", Route::kHostPath, "BBS/RENEGADE.DAT"},
      {Kind::kUserFileDir, "bbs/data", Route::kHostPath, "bbs/data"},
      {Kind::kBulletinDir, "", Route::kHostPath, ""},
      {Kind::kBulletinDir, "no such/", Route::kHostPath, "no such/"}}},
    {"control bytes in stored paths",
     {"bbs/RENEGADE.DAT"},
     {},
     "",
     {{Kind::kSystemFile, "bbs/RENEGADE.DAT", Route::kHostPath, "bbs/RENEGADE.DAT"},
      {Kind::kUserFileDir, "C:\\RG\nDATA\\", std::nullopt,
       "zarvine: user file directory C:\\RG\\x0ADATA\\ (from RENEGADE.DAT): holds a control "
       "byte; correct it in the BBS's own configuration"},
      {Kind::kBulletinDir, std::string("MISC\0\\", 6), std::nullopt,
       "zarvine: bulletin directory MISC\\x00\\ (from RENEGADE.DAT): holds a control byte; "
       "correct it in the BBS's own configuration"},
      {Kind::kBulletinDir, "misc\x1F", std::nullopt,
       "zarvine: bulletin directory misc\\x1F (from RENEGADE.DAT): holds a control byte; "
       "correct it in the BBS's own configuration"},
      {Kind::kSystemFile, "bbs/\tRENEGADE.DAT", std::nullopt,
       "zarvine: system file bbs/\\x09RENEGADE.DAT (from ZARVINE.CFG): holds a control byte; "
       "correct it in 'ZARVINE /C', [G] Global Config."}}},
};

TEST_F(DosPathsTest, FindsStoredPathsOnTheHost) {
  for (const RunCase& run : kRunCases) {
    SCOPED_TRACE(run.label);
    StartTree();
    MakeTree(run.tree);
    // Taken once the tree is complete and before the first lookup, so any difference at the end
    // comes from the lookups.
    const std::vector<std::string> before = Listing();
    // No FileSystem is passed in this test, so relative paths and the climb for a system file
    // start at the process's current directory.
    EnterFolder(run.cwd);

    DriveFolders drives;
    // The folder is stored as spelled, not resolved, and a hit under it keeps that spelling. Links
    // are resolved only to see which drive holds RENEGADE.DAT: "\BBS\DATA\" with the file in
    // srv/c/BBS picks C, whose folder is srv/c, and gives "{root}/srv/c/BBS/DATA/".
    for (const auto& [letter, folder] : run.drives) drives.configured[letter] = Expand(folder);
    // Empty until a system file is found. The directory lookups take it as the start for relative
    // DOS paths and for the climb.
    std::string system_file;
    for (const Lookup& lookup : run.lookups) {
      // Expanding first matters for a stored path such as "{root}/bbs\MISC\": it has to begin with
      // "/" to be taken from the host's root instead of from RENEGADE.DAT's folder.
      const std::string stored = Expand(lookup.stored);
      // Stored text may hold a NUL or a line feed, which would garble the trace, so it is shown
      // escaped.
      SCOPED_TRACE("stored=" + Shown(stored));
      // New for each lookup, so a path or problem left by the one before cannot make a check pass.
      FoundPath found;
      PathProblem problem;
      const bool ok = FindStoredPath(lookup.kind, stored, system_file, drives, &found, &problem);
      // Ends the test on a mismatch instead of going on: `*lookup.route` below must not be read
      // when it is empty, and later lookups build on this one. The message shows what was
      // returned, the path or the error line. TearDown still restores the current directory.
      ASSERT_EQ(ok, lookup.route.has_value())
          << (ok ? found.path : StoredPathErrorLine(lookup.kind, stored, problem, Shown));
      if (ok) {
        EXPECT_EQ(found.path, Expand(lookup.expected));
        EXPECT_EQ(found.route, *lookup.route);
        // Updated only on success, so a failed lookup leaves the earlier file in use: after
        // BBS\NONE.DAT fails, bbs/RENEGADE.DAT would still be the start. The path is kept as
        // returned, relative or through a link, so resolving it is left to the lookup.
        if (lookup.kind == Kind::kSystemFile) system_file = found.path;
      } else {
        // Compares the whole line, which checks the pieces of `problem` together: its kind,
        // source, drive letter, folder, and what the folder was found for.
        EXPECT_EQ(StoredPathErrorLine(lookup.kind, stored, problem, Shown),
                  Expand(lookup.expected));
      }
    }
    fs::current_path(previous_);
    EXPECT_EQ(Listing(), before);  // nothing created
  }
}

// The same runs over a tree in memory, its folder "/zt" (no link above it: "{real}" is
// "{root}"), as the tests and the fuzzer find the BBS's paths.
TEST(DosPathsInMemoryTest, FindsStoredPathsInATreeAsOnTheHost) {
  const std::string root = "/zt";
  // Both markers become the same text here, so the table's expected paths can be used unchanged.
  const auto expand = [&root](const std::string& text) {
    return Replaced(Replaced(text, "{root}", root), "{real}", root);
  };
  for (const RunCase& run : kRunCases) {
    SCOPED_TRACE(run.label);
    // A new tree for each run, which does what StartTree does in the host test.
    MemoryTree tree;
    PutMemoryFolder(tree, root);
    for (const std::string& entry : run.tree) {
      const std::size_t arrow = entry.find(" -> ");
      // Without an arrow `arrow` is npos, and substr(0, npos) takes the whole entry, so the same
      // line serves links, folders and files.
      const std::string path = root + "/" + entry.substr(0, arrow);
      if (arrow != std::string::npos) {
        // Here the link comes first and its target second, the reverse of create_symlink in
        // MakeTree.
        PutMemoryLink(tree, path, expand(entry.substr(arrow + 4)));
      } else if (entry.back() == '/') {
        PutMemoryFolder(tree, path);
      } else {
        PutMemoryFile(tree, path, std::string_view("x"));
      }
    }
    // Takes the place of the process's current directory, which this test leaves alone; that is
    // why it needs no fixture to restore it.
    tree.current = run.cwd.empty() ? root : root + "/" + run.cwd;
    std::vector<std::string> before;
    // Node names only, as in Listing: a node added or removed by a lookup would show, changed
    // contents would not.
    for (const auto& node : tree.nodes) before.push_back(node.first);
    // Holds a pointer to `tree`, so the tree has to outlive it; both last for one pass of the
    // loop.
    const FileSystem files{&tree};

    DriveFolders drives;
    for (const auto& [letter, folder] : run.drives) drives.configured[letter] = expand(folder);
    std::string system_file;
    for (const Lookup& lookup : run.lookups) {
      const std::string stored = expand(lookup.stored);
      SCOPED_TRACE("stored=" + Shown(stored));
      FoundPath found;
      PathProblem problem;
      // `files` must be passed: the parameter has a default, and without it the lookup would go to
      // the host's files instead of this tree.
      const bool ok =
          FindStoredPath(lookup.kind, stored, system_file, drives, &found, &problem, files);
      ASSERT_EQ(ok, lookup.route.has_value())
          << (ok ? found.path : StoredPathErrorLine(lookup.kind, stored, problem, Shown));
      if (ok) {
        EXPECT_EQ(found.path, expand(lookup.expected));
        EXPECT_EQ(found.route, *lookup.route);
        // The same rule as in the host test: directories start from the last system file that was
        // found.
        if (lookup.kind == Kind::kSystemFile) system_file = found.path;
      } else {
        EXPECT_EQ(StoredPathErrorLine(lookup.kind, stored, problem, Shown),
                  expand(lookup.expected));
      }
    }
    std::vector<std::string> after;
    for (const auto& node : tree.nodes) after.push_back(node.first);
    EXPECT_EQ(after, before);  // nothing created
  }
}

// UseSystemFileSetting is given no FileSystem and checks only the bytes of the path, so the file
// named here does not have to exist.
TEST_F(DosPathsTest, SystemFileSettingIsUsedAsWritten) {
  EnterFolder("");
  DriveFolders drives;
  FoundPath found;
  PathProblem problem;
  // Longer than the 40 characters SystemFilePath holds, and a DOS path is not mapped.
  const std::string path = "/srv/dosbox/drives/c/RENEGADE/..\\RENEGADE/RENEGADE.DAT";
  // Set to a letter first because kUnknownDrive is the default; otherwise the check below would
  // hold even if the call did not reset it.
  drives.system_drive = 'C';
  ASSERT_TRUE(UseSystemFileSetting(path, drives, &found, &problem));
  // The "..", the backslash and the letter case all come back untouched: nothing is split, folded
  // or matched against the disk.
  EXPECT_EQ(found.path, path);
  EXPECT_EQ(found.route, Route::kHostPath);
  // With the letter unknown, a later path with a leading "\" has to find its drive from the
  // configured folders or by climbing.
  EXPECT_EQ(drives.system_drive, kUnknownDrive);

  // The line feed is byte 10, below the limit of 32. The problem names ZARVINE.INI as its source
  // in place of the ZARVINE.CFG usual for a system file, and that choice selects the advice at the
  // end of the line.
  EXPECT_FALSE(UseSystemFileSetting("/srv/bbs/RENEGADE.DAT\n", drives, &found, &problem));
  EXPECT_EQ(StoredPathErrorLine(Kind::kSystemFile, "/srv/bbs/RENEGADE.DAT\n", problem, Shown),
            "zarvine: system file /srv/bbs/RENEGADE.DAT\\x0A (from ZARVINE.INI): holds a control "
            "byte; correct it in the \"system file\" setting of ZARVINE.INI");
}

TEST_F(DosPathsTest, JoinsFileNamesOntoDirectories) {
  // "bbs/miscLASTCALL.ASC" is a decoy: appending the name to "bbs/misc" without a "/" would hit
  // it, so the case shows that an existing directory gets its separator first. The last entry is
  // one folder named by a whole DOS path.
  MakeTree({"out/", "file", "bbs/misc/topkb.asc", "bbs/miscLASTCALL.ASC", "C:\\RENEGADE\\MISC\\/"});
  EnterFolder("");
  // `directory` and `expected` may hold the tree markers; `name` is passed as it stands.
  struct JoinCase {
    const char* directory;
    const char* name;
    const char* expected;
  };
  // "OUT" shows the order of steps: it matches the directory "out", so "/" is added to the text as
  // given, making "OUT/TOPKB.ASC", and the joined path is matched again, giving "out/TOPKB.ASC".
  // The file does not exist, so its name stays as passed; in bbs/misc it does exist and takes the
  // disk's "topkb.asc".
  const JoinCase cases[] = {
      {"", "TOPKB.ASC", "TOPKB.ASC"},                   // the current directory
      {"out", "TOPKB.ASC", "out/TOPKB.ASC"},            // an existing directory without "/"
      {"OUT", "TOPKB.ASC", "out/TOPKB.ASC"},            // ... found without regard to case
      {"out/", "TOPKB.ASC", "out/TOPKB.ASC"},           // with its separator
      {"out\\", "TOPKB.ASC", "out\\TOPKB.ASC"},         // a backslash ends it too: appended
      {"pre", "TOPKB.ASC", "preTOPKB.ASC"},             // no such directory: a prefix, as the BBS
      {"file", "TOPKB.ASC", "fileTOPKB.ASC"},           // a file is no directory
      {"bbs/misc", "TOPKB.ASC", "bbs/misc/topkb.asc"},  // the existing file's own case
      {"bbs/misc", "LASTCALL.ASC", "bbs/misc/LASTCALL.ASC"},  // not bbs/miscLASTCALL.ASC
      {"{root}/out/", "TOPKB.ASC", "{root}/out/TOPKB.ASC"},
      {"C:\\RENEGADE\\MISC\\/", "TOPKB.ASC", "C:\\RENEGADE\\MISC\\/TOPKB.ASC"},  // inside it
  };
  for (const JoinCase& join : cases) {
    // EXPECT_ lets the remaining rows run after a mismatch, and the message names the row by its
    // unexpanded text, as it is written in the table.
    EXPECT_EQ(JoinFileName(Expand(join.directory), join.name), Expand(join.expected))
        << "directory=" << join.directory << " name=" << join.name;
  }
}

TEST(FolderOfTest, TakesTheFolderOfAFilesPath) {
  EXPECT_EQ(FolderOf("bbs/RENEGADE.DAT"), "bbs");
  // With no slash the folder is "", which the lookup reads as the current directory.
  EXPECT_EQ(FolderOf("RENEGADE.DAT"), "");
  // The slash at position 0 is its own case: cutting before it would leave "", turning the root
  // into the current directory.
  EXPECT_EQ(FolderOf("/RENEGADE.DAT"), "/");
  // Only the last slash counts, and it is not part of the result.
  EXPECT_EQ(FolderOf("/srv/c/RENEGADE/RENEGADE.DAT"), "/srv/c/RENEGADE");
}

}  // namespace
}  // namespace zarvine
