#include "stats/snapshot_temporaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

void Put(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Of the names beside ZARVINE.SNP only the two kinds of temporary that are regular files go; any
// other name, any other kind of file and any other folder stay. The warning names what went, in
// byte order.
TEST(SnapshotTemporariesTest, OnlyTheRunsOwnTemporariesBesideZarvineSnpGo) {
  const TestDirectory directory;
  const auto at = [&](const std::string& name) { return directory.PathOf(name); };
  Put(at("ZARVINE.SNP"));
  Put(at("ZARVINE.SNP.OLD"));
  Put(at(".ZARVINE.SNP-a1B2c3"));       // a new file, cut short by a kill
  Put(at(".ZARVINE.SNP.OLD-4242-0"));   // the old file's second name
  Put(at(".ZARVINE.SNP.OLD-4242-17"));  // and another run's
  Put(at(".ZARVINE.SNP-"));             // the bare prefix is a temporary's name too
  const std::vector<std::string> kept = {
      "ZARVINE.SNP-a1B2c3",   // no leading dot
      ".zarvine.snp-a1B2c3",  // another case: not a name the run makes
      ".ZARVINE.SNPa1B2c3",   // no hyphen
      ".ZARVINE.SNP.OLDa",    // no hyphen
      ".zarvine-XyZ123",      // a bulletin's or a setting's temporary
      "ZARVINE.CFG",
  };
  for (const std::string& name : kept) Put(at(name));
  fs::create_directory(at(".ZARVINE.SNP-folder"));             // a directory
  fs::create_symlink("ZARVINE.SNP", at(".ZARVINE.SNP-link"));  // a link (its target stays too)
  ASSERT_EQ(::mkfifo(at(".ZARVINE.SNP-fifo").c_str(), 0600), 0);
  fs::create_directory(at("bull"));
  Put(at("bull/.ZARVINE.SNP-a1B2c3"));  // another folder

  std::vector<std::string> warnings = {"an earlier warning"};
  RemoveSnapshotTemporaries(directory.path + "/", &warnings);
  const std::string shown = directory.path + "/";
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "an earlier warning",
                "zarvine: warning: removed what a run that was stopped left beside ZARVINE.SNP: " +
                    shown + ".ZARVINE.SNP-, " + shown + ".ZARVINE.SNP-a1B2c3, " + shown +
                    ".ZARVINE.SNP.OLD-4242-0, " + shown + ".ZARVINE.SNP.OLD-4242-17"}));
  std::vector<std::string> expected = kept;
  for (const char* name : {"ZARVINE.SNP", "ZARVINE.SNP.OLD", ".ZARVINE.SNP-folder",
                           ".ZARVINE.SNP-link", ".ZARVINE.SNP-fifo", "bull"}) {
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(directory.Entries(), expected);
  EXPECT_TRUE(fs::exists(at("bull/.ZARVINE.SNP-a1B2c3")));

  // Nothing left to remove: no warning.
  warnings.clear();
  RemoveSnapshotTemporaries(directory.path, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// ZARVINE.SNP and ZARVINE.SNP.OLD links into other folders: the run makes its temporaries beside
// the files the links end at, and removes them there too.
TEST(SnapshotTemporariesTest, TheFoldersOfLinkedFilesAreLookedInToo) {
  const TestDirectory directory;
  const auto at = [&](const std::string& name) { return directory.PathOf(name); };
  fs::create_directory(at("settings"));
  fs::create_directory(at("new"));
  fs::create_directory(at("old"));
  Put(at("new/real.snp"));
  Put(at("old/real.old"));
  fs::create_symlink("../new/real.snp", at("settings/ZARVINE.SNP"));
  fs::create_symlink(at("old/real.old"), at("settings/ZARVINE.SNP.OLD"));
  Put(at("settings/.ZARVINE.SNP-aaaaaa"));
  Put(at("new/.ZARVINE.SNP-bbbbbb"));
  Put(at("old/.ZARVINE.SNP.OLD-1-0"));
  std::vector<std::string> warnings;
  RemoveSnapshotTemporaries(at("settings"), &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "zarvine: warning: removed what a run that was stopped left beside ZARVINE.SNP: " +
                at("settings") + "/../new/.ZARVINE.SNP-bbbbbb, " + at("old") +
                "/.ZARVINE.SNP.OLD-1-0");
  EXPECT_TRUE(fs::exists(at("settings/.ZARVINE.SNP-aaaaaa")));  // no temporary is made there
  EXPECT_FALSE(fs::exists(at("new/.ZARVINE.SNP-bbbbbb")));
  EXPECT_FALSE(fs::exists(at("old/.ZARVINE.SNP.OLD-1-0")));
}

}  // namespace
}  // namespace zarvine
