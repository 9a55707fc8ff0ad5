/*
 * Tests how bulletins that end in one host file are grouped, how a neighbouring .ANS is found, and
 * the exact wording of the warning lines. The grouping tests on the fixture and the .ANS test use
 * real files, folders and links, because name lookup and link following decide the outcome. The
 * fixture sends its paths through HostFileIdentity into FindSharedFiles, while one further test
 * swaps in a made-up identity to look at the grouping alone. The wording test creates no files: it
 * passes in layouts, counts and paths, with ShowControls as the escaper, and compares whole lines.
 */
#include "run/warnings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/test_directory.h"

namespace zarvine {
namespace {

// Shows bytes below 32 as \xNN, enough to see that every path and name goes through the
// escaper the run hands in.
std::string ShowControls(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char byte : bytes) {
    // char may be signed: without the cast a byte of 0x80 or more would be negative and be taken
    // for a control byte.
    const auto value = static_cast<unsigned char>(byte);
    if (value < 32) {
      shown += "\\x";
      // High digit first: 0x1B gives 1, then 11, and so reads \x1B.
      shown += kHex[value >> 4];
      shown += kHex[value & 15];
    } else {
      shown += byte;
    }
  }
  return shown;
}

// A file that cannot be opened goes unnoticed here, so the folder must exist before the call.
void MakeFile(const std::string& path) { std::ofstream(path) << "x"; }

// Gives a braced list a type to compare with; the call's parentheses also keep its commas from
// splitting the arguments of EXPECT_EQ.
std::vector<int> Bulletins(std::initializer_list<int> numbers) { return numbers; }

// Two sibling folders, "misc" and "www", in a directory that belongs to the running test. A failed
// ASSERT in SetUp keeps the test body from running without them.
class SharedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory.path.empty());
    ASSERT_EQ(::mkdir(directory.PathOf("misc").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(directory.PathOf("www").c_str(), 0755), 0);
  }
  std::string Misc(const std::string& name) const { return directory.PathOf("misc/" + name); }
  std::vector<SharedFile> Shared(std::initializer_list<BulletinTarget> targets) const {
    // HostFileIdentity has a second, defaulted parameter, which a std::function of one argument
    // cannot fill in, hence the lambda.
    return FindSharedFiles(targets, [](const std::string& path) { return HostFileIdentity(path); });
  }
  TestDirectory directory;
};

TEST_F(SharedFilesTest, NamesDifferingInCaseFindOneExistingFile) {
  MakeFile(Misc("TOP.ASC"));
  // The folder's case differs too: "MISC" is found as "misc".
  const std::vector<SharedFile> shared =
      Shared({{1, Misc("top.asc")}, {2, Misc("OTHER.ASC")}, {3, directory.PathOf("MISC/TOP.ASC")}});
  // ASSERT rather than EXPECT, since reading shared[0] of an empty result would be out of range.
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].bulletins, Bulletins({1, 3}));
  EXPECT_EQ(shared[0].writer, 3);
  // The group keeps the writer's path as it was given, not the spelling found on disk.
  EXPECT_EQ(shared[0].path, directory.PathOf("MISC/TOP.ASC"));
  EXPECT_TRUE(WrittenWithAnother(shared, 1));
  // Bulletin 2 shares with nobody and 3 is the writer of its group, so both still write; only 1 is
  // left to another.
  EXPECT_FALSE(WrittenWithAnother(shared, 2));
  EXPECT_FALSE(WrittenWithAnother(shared, 3));
}

TEST_F(SharedFilesTest, LinksToOneFileAreOneFile) {
  MakeFile(directory.PathOf("www/TOP.ASC"));
  // A relative link text counts from the folder the link is in, so this leads from misc to
  // www/TOP.ASC.
  ASSERT_EQ(::symlink("../www/TOP.ASC", Misc("TOP.ASC").c_str()), 0);
  ASSERT_EQ(::symlink("TOP.ASC", Misc("LINK.ASC").c_str()), 0);  // a link to a link
  const std::vector<SharedFile> shared =
      Shared({{1, Misc("TOP.ASC")}, {2, Misc("LINK.ASC")}, {4, directory.PathOf("www/top.asc")}});
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].bulletins, Bulletins({1, 2, 4}));
  EXPECT_EQ(shared[0].writer, 4);
  EXPECT_TRUE(WrittenWithAnother(shared, 1));
  EXPECT_TRUE(WrittenWithAnother(shared, 2));
  EXPECT_FALSE(WrittenWithAnother(shared, 4));
}

// Covers both kinds of identity: existing files differ by real path, even with equal names, and
// new ones by folder and capitalised name. Groups of one are dropped, so the result is empty.
TEST_F(SharedFilesTest, DistinctFilesShareNothing) {
  MakeFile(Misc("A.ASC"));
  MakeFile(Misc("B.ASC"));
  MakeFile(directory.PathOf("www/A.ASC"));  // the same name in another folder
  EXPECT_TRUE(Shared({{1, Misc("A.ASC")},
                      {2, Misc("B.ASC")},
                      {3, directory.PathOf("www/A.ASC")},
                      {4, Misc("NEW.ASC")},
                      {5, Misc("NEW2.ASC")}})
                  .empty());
}

TEST_F(SharedFilesTest, NewNamesEqualButForCaseAreOneFile) {
  // Neither exists yet; the second write would find the file the first one made.
  const std::vector<SharedFile> shared =
      Shared({{2, Misc("new.asc")}, {5, directory.PathOf("MISC/NEW.ASC")}});
  // Both identities are "new:", the real path of misc and NEW.ASC, because the name is capitalised
  // and MISC is found as misc.
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].bulletins, Bulletins({2, 5}));
  EXPECT_EQ(shared[0].writer, 5);
}

// The real path of a dangling link cannot be resolved, so its text is followed instead: misc/ plus
// ../www/NEW.ASC. The folder part then resolves to www, where bulletin 3 names the same new file.
TEST_F(SharedFilesTest, DanglingLinkSharesTheFileItWouldCreate) {
  ASSERT_EQ(::symlink("../www/NEW.ASC", Misc("LINK.ASC").c_str()), 0);
  const std::vector<SharedFile> shared =
      Shared({{1, Misc("LINK.ASC")}, {3, directory.PathOf("www/new.asc")}});
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].bulletins, Bulletins({1, 3}));
}

TEST(FindSharedFiles, GroupsInTheOrderOfTheirFirstBulletin) {
  // An identity of the first letter: 1 and 4 share "a", 2, 3 and 5 share "b".
  const auto first_letter = [](const std::string& path) { return path.substr(0, 1); };
  const std::vector<SharedFile> shared =
      FindSharedFiles({{1, "a1"}, {2, "b2"}, {3, "b3"}, {4, "a4"}, {5, "b5"}}, first_letter);
  // Bulletin 1 opens group 0 and 2 opens group 1; 3 joins group 1, 4 joins group 0 and 5 joins
  // group 1. The last to join becomes the writer, so the paths are a4 and b5.
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].bulletins, Bulletins({1, 4}));
  EXPECT_EQ(shared[0].writer, 4);
  EXPECT_EQ(shared[0].path, "a4");
  EXPECT_EQ(shared[1].bulletins, Bulletins({2, 3, 5}));
  EXPECT_EQ(shared[1].path, "b5");
}

TEST(FindAnsBeside, FindsTheAnsInTheFolderTheBulletinIsNamedIn) {
  TestDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  ASSERT_EQ(::mkdir(directory.PathOf("upper").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(directory.PathOf("lower").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(directory.PathOf("none").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(directory.PathOf("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(directory.PathOf("link").c_str(), 0755), 0);
  MakeFile(directory.PathOf("upper/TOPKBYTE.ANS"));
  MakeFile(directory.PathOf("lower/topkbyte.ans"));
  MakeFile(directory.PathOf("none/TOPKBYT.ANS"));    // another name
  MakeFile(directory.PathOf("none/TOPKBYTE.ANSI"));  // another extension
  ASSERT_EQ(::mkdir(directory.PathOf("folder/TOPKBYTE.ANS").c_str(), 0755), 0);
  // The bulletin is a link into "upper", whose .ANS the BBS, looking in "link", never shows.
  ASSERT_EQ(::symlink("../upper/TOPKBYTE.ASC", directory.PathOf("link/TOPKBYTE.ASC").c_str()), 0);
  struct Case {
    std::string asc;
    std::optional<std::string> ans;
  };
  // The .ASC files are not created: the search builds the .ANS name from the path's text alone.
  // Expected names carry the spelling on disk, so topkbyte.asc must yield TOPKBYTE.ANS in "upper".
  const Case cases[] = {
      {"upper/TOPKBYTE.ASC", "upper/TOPKBYTE.ANS"},
      {"upper/topkbyte.asc", "upper/TOPKBYTE.ANS"},
      {"lower/TOPKBYTE.ASC", "lower/topkbyte.ans"},
      {"lower/TopKByte.Asc", "lower/topkbyte.ans"},
      {"none/TOPKBYTE.ASC", std::nullopt},
      {"folder/TOPKBYTE.ASC", std::nullopt},  // a directory is no .ANS the BBS can show
      {"link/TOPKBYTE.ASC", std::nullopt},
      {"upper/TOPKBYTE.TXT", std::nullopt},  // not a bulletin
  };
  for (const Case& c : cases) {
    const std::optional<std::string> expected =
        c.ans ? std::optional<std::string>(directory.PathOf(*c.ans)) : std::nullopt;
    EXPECT_EQ(FindAnsBeside(directory.PathOf(c.asc)), expected) << c.asc;
  }
}

// In contents, bit n stands for list n, so 0x02 is A and 0x80 is G. A background of 0 means
// stacked lists; with another value the placements count, and they start out at column 1, row 1.
BulletinLayout Layout(std::uint8_t contents, std::uint8_t background) {
  BulletinLayout layout;
  layout.contents = contents;
  layout.background = background;
  for (Placement& placement : layout.placements) placement = Placement{1, 1};
  return layout;
}

TEST(WarningLines, SayWhatIsWrongAndWhatToDo) {
  BulletinLayout placed = Layout(0x20 | 0x80, 1);  // E and G, both reaching column 80
  // Placements are indexed by list number minus one, so 4 is E and 6 is G; the values are column,
  // then row.
  placed.placements[4] = Placement{30, 1};
  placed.placements[6] = Placement{31, 2};
  BulletinLayout one_placed = Layout(0x02 | 0x04, 1);  // A fits; B of 7 from row 20 ends on row 26
  one_placed.placements[1] = Placement{1, 20};
  struct Case {
    const char* label;
    std::string line;
    std::string expected;
  };
  // The user counts go by the same index, and those left out are 0. "everything fits" is the
  // boundary of "stacked list": with 6 users instead of 7, B takes rows 16..25 and no warning is
  // due. The NUL in "escaped share" needs the explicit length 8, or the string would end at "m/".
  const Case cases[] = {
      {"placed lists",
       CutOffWarning(2, "bbs/misc/TOPCALLS.ASC", placed, {0, 0, 0, 0, 10, 0, 5}, ShowControls),
       "zarvine: warning: bulletin 2 (bbs/misc/TOPCALLS.ASC): lists E and G do not fit on the "
       "screen and are cut off; show fewer users or move them"},
      {"one placed list", CutOffWarning(4, "T.ASC", one_placed, {10, 7}, ShowControls),
       "zarvine: warning: bulletin 4 (T.ASC): list B does not fit on the screen and is cut off; "
       "show fewer users or move it"},
      // A of 10 takes rows 1..14, B of 7 rows 16..26.
      {"stacked list", CutOffWarning(1, "TOP.ASC", Layout(0x06, 0), {10, 7}, ShowControls),
       "zarvine: warning: bulletin 1 (TOP.ASC): list B does not fit on the screen and is cut off; "
       "show fewer users or fewer lists"},
      // A of 22 loses its 22nd user; B and C start below row 25.
      {"too many users", CutOffWarning(1, "TOP.ASC", Layout(0x0E, 0), {22, 1, 1}, ShowControls),
       "zarvine: warning: bulletin 1 (TOP.ASC): lists A, B and C do not fit on the screen and are "
       "cut off; show fewer users (at most 21 fit in a list) or fewer lists"},
      {"everything fits", CutOffWarning(1, "TOP.ASC", Layout(0x06, 0), {10, 6}, ShowControls), ""},
      {"two share", SharedFileWarning({{1, 3}, 3, "bbs/misc/TOP.ASC"}, ShowControls),
       "zarvine: warning: bulletins 1 and 3 both write bbs/misc/TOP.ASC; it is written once, with "
       "bulletin 3; give each bulletin a file name of its own"},
      {"three share", SharedFileWarning({{1, 2, 5}, 5, "bbs/misc/top.asc"}, ShowControls),
       "zarvine: warning: bulletins 1, 2 and 5 all write bbs/misc/top.asc; it is written once, "
       "with bulletin 5; give each bulletin a file name of its own"},
      {"ans beside", AnsWarning(1, "bbs/misc/TOPKBYTE.ASC", "bbs/misc/topkbyte.ans", ShowControls),
       "zarvine: warning: bulletin 1 (bbs/misc/TOPKBYTE.ASC): the BBS shows topkbyte.ans beside "
       "it to callers with ANSI, so they never see this bulletin; delete or rename topkbyte.ans"},
      // Every path and name is shown through the escaper.
      {"escaped cut off", CutOffWarning(3, "a\x1b[2J.ASC", one_placed, {10, 7}, ShowControls),
       "zarvine: warning: bulletin 3 (a\\x1B[2J.ASC): list B does not fit on the screen and is "
       "cut off; show fewer users or move it"},
      {"escaped share", SharedFileWarning({{1, 2}, 2, std::string("m/\0T.ASC", 8)}, ShowControls),
       "zarvine: warning: bulletins 1 and 2 both write m/\\x00T.ASC; it is written once, with "
       "bulletin 2; give each bulletin a file name of its own"},
      {"escaped ans", AnsWarning(1, "m/\tT.ASC", "m/\tT.ANS", ShowControls),
       "zarvine: warning: bulletin 1 (m/\\x09T.ASC): the BBS shows \\x09T.ANS beside it to callers "
       "with ANSI, so they never see this bulletin; delete or rename \\x09T.ANS"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected) << c.label;
}

}  // namespace
}  // namespace zarvine
